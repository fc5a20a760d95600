/*
 * Each frame Update reads one touch and turns it into a press, drag or release. A press has to
 * land on this object's collider, and it sets the flag that later phases depend on, so a finger
 * that began elsewhere is ignored even when it slides onto the board. Positions go from screen to
 * world to local space before they are rounded to cells.
 */
#include "puzzle/square_container.h"

#include <array>

#include "engine/core/world.h"
#include "engine/input/touch_input.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "puzzle/game_value.h"

namespace puzzle {

bool SquareContainer::toLocal(glm::vec2 screen, glm::vec3& local) const {
  engine::Camera* cam = GameValue::pebbleCamera();
  if (!cam) return false;
  const glm::vec3 world = cam->ScreenToWorldPoint(glm::vec3(screen, 0.0f));
  local = transform()->InverseTransformPoint(world);
  return true;
}

bool SquareContainer::hitsMe(glm::vec2 screen) const {
  engine::Camera* cam = GameValue::pebbleCamera();
  if (!cam) return false;
  const glm::vec3 world = cam->ScreenToWorldPoint(glm::vec3(screen, 0.0f));
  engine::Collider2D* hit = engine::physics2d::OverlapPoint(glm::vec2(world));
  // A collider on a child or on another object does not count, even if it lies over the board.
  return hit && hit->gameObject() == gameObject();
}

void SquareContainer::report(const engine::CallablePtr& f, glm::vec3 local, bool withFloats) const {
  if (!f) return;
  if (withFloats) {
    // The row comes from y and the column from x, and signs are dropped. A local point of x 2.4, y
    // -3.6 gives row 4, column 2, then 3.6 and 2.4.
    const std::array<engine::Value, 4> args{roundCell(local.y), roundCell(local.x), std::abs(local.y), std::abs(local.x)};
    f->call(args);
  } else {
    const std::array<engine::Value, 2> args{roundCell(local.y), roundCell(local.x)};
    f->call(args);
  }
}

void SquareContainer::Update() {
  engine::World* w = engine::World::currentOrNull();
  if (!w) return;
  const auto touches = engine::TouchInput::touches(*w);
  if (touches.empty()) return;
  // The most recent finger drives the board.
  const engine::Touch& t = touches.back();
  glm::vec3 local;
  switch (t.phase) {
    case engine::TouchPhase::Began:
      // Nothing changes unless both the hit test and the conversion succeed, so a press without a
      // camera never starts.
      if (!hitsMe(t.position) || !toLocal(t.position, local)) return;
      pressed_ = true;
      last_ = t.position;
      report(onMouseDown, local, false);
      return;
    case engine::TouchPhase::Moved:
    case engine::TouchPhase::Stationary:
      if (!pressed_) return;
      // Stored before the conversion, so a later cancel has a position even if this drag could not
      // be reported.
      last_ = t.position;
      if (toLocal(t.position, local)) report(onMouseDrag, local, true);
      return;
    case engine::TouchPhase::Ended:
    case engine::TouchPhase::Canceled: {
      if (!pressed_) return;
      // Cleared before the callback, so a script that reads "pressed" there sees false, and the
      // press ends even when no camera is available to report it.
      pressed_ = false;
      // A cancelled finger has no position of its own; the press ends where it was last seen.
      const glm::vec2 at = t.phase == engine::TouchPhase::Canceled ? last_ : t.position;
      if (toLocal(at, local)) report(onMouseUp, local, false);
      return;
    }
  }
}

void SquareContainer::bind(engine::TypeRegistry::Builder<SquareContainer>& c) {
  c.base<engine::Behaviour>().script();
  c.field("onMouseDown", &SquareContainer::onMouseDown, engine::Script);
  c.field("onMouseUp", &SquareContainer::onMouseUp, engine::Script);
  c.field("onMouseDrag", &SquareContainer::onMouseDrag, engine::Script);
  c.property("pressed", &SquareContainer::pressed);
}

}  // namespace puzzle
