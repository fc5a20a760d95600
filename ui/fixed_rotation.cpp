/*
 * Captures the world rotation once in Awake and writes it back in LateUpdate, overwriting rotation
 * changes made in between.
 */
#include "ui/fixed_rotation.h"

namespace ui {

void FixedRotation::Awake() { _rota = transform()->rotation(); }

void FixedRotation::LateUpdate() { transform()->setRotation(_rota); }

void FixedRotation::bind(engine::TypeRegistry::Builder<FixedRotation>& c) {
  c.base<engine::Behaviour>();
  c.field("_role", &FixedRotation::_role, engine::Serialized);
}

}  // namespace ui
