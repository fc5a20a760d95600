// Keeps its object's world rotation as it was when the component was created, whatever its parents
// do: the rotation is put back after every other per-frame work.
#pragma once

#include <glm/gtc/quaternion.hpp>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"

namespace ui {

class FixedRotation : public engine::Behaviour {
 public:
  FixedRotation() : engine::Behaviour(LateUpdateHook) {}
  glm::quat _rota{1.0f, 0.0f, 0.0f, 0.0f};
  // Assigned by scenes; not used.
  engine::Ref<engine::GameObject> _role;

  void Awake() override;
  void LateUpdate() override;
  static void bind(engine::TypeRegistry::Builder<FixedRotation>& c);
};

}  // namespace ui
