// The board's touch area: reports a finger going down on it, dragging and lifting as board cells
// (row, column) to three script callbacks.
#pragma once

#include <cmath>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace puzzle {

class SquareContainer : public engine::Behaviour {
 public:
  SquareContainer() : engine::Behaviour(UpdateHook) {}

  engine::CallablePtr onMouseDown;  // (row, column)
  engine::CallablePtr onMouseUp;    // (row, column)
  engine::CallablePtr onMouseDrag;  // (row, column, |local y|, |local x|)

  // Whether a press that began on the container is still held.
  bool pressed() const { return pressed_; }
  // A screen point (pixels) in the container's local space, through the board camera; false without
  // a camera.
  bool toLocal(glm::vec2 screen, glm::vec3& local) const;
  // Nearest whole number, halves to even.
  static int roundCell(float v) { return static_cast<int>(std::abs(std::nearbyint(v))); }

  void Update() override;
  void OnDisable() override { pressed_ = false; }
  static void bind(engine::TypeRegistry::Builder<SquareContainer>& c);

 private:
  bool hitsMe(glm::vec2 screen) const;
  void report(const engine::CallablePtr& f, glm::vec3 local, bool withFloats) const;
  bool pressed_ = false;
  glm::vec2 last_{0};
};

}  // namespace puzzle
