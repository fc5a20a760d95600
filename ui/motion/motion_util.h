// Tween helpers for scripts: move, rotate, scale and fade objects and tween the scripts' own numbers,
// each with an optional completion function, on the engine's tweens. Every operation returns the tween
// (nothing for a missing target), which scripts may hold and control.
#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace engine {
class RectTransform;
class Tween;
}  // namespace engine

namespace ui {

struct MotionUtil {
  // Local position to `to` on scaled game time; `snapping` rounds to whole units, `ignorTimeScale`
  // runs on unscaled time.
  static engine::Tween* DOMove(engine::Transform* t, engine::CallablePtr onComplete, glm::vec3 to, double duration,
                               bool snapping = false, bool ignorTimeScale = false);
  // A UI rectangle to (to.x, to.y) in its parent (its anchored position), on scaled time.
  static engine::Tween* DOMove(engine::RectTransform* t, engine::CallablePtr onComplete, glm::vec2 to, double duration);
  // Local position through the points, straight segments at one speed, on scaled time.
  static engine::Tween* DOMovePath(engine::Transform* t, engine::CallablePtr onComplete, std::vector<glm::vec3> to,
                                   double duration);
  // Rotation to the Euler angles `to`; `type` is the rotate mode (0: the shortest way).
  static engine::Tween* DORotate(engine::Transform* t, engine::CallablePtr onComplete, glm::vec3 to, double duration,
                                 int type = 0);
  // Local scale to `to`, on unscaled time.
  static engine::Tween* DOScale(engine::Transform* t, engine::CallablePtr onComplete, glm::vec3 to, double duration);
  // A number read through `gf` and written through `sf`.
  static engine::Tween* DOToFloat(engine::CallablePtr gf, engine::CallablePtr sf, float to, double duration,
                                  engine::CallablePtr onComplete);

  // Every tween of `t` (completing it first when `complete`); counts what it reached.
  static int DOKill(engine::Object* t, bool complete = false);
  static int DOKillAll(bool complete);
  // Stops one tween without completing it.
  static void KillTween(engine::Tween* tween);
  static int DOPause(engine::Object* t);
  // From the start again, with the delay.
  static int DORestart(engine::Object* t);
  static int DOPlay(engine::Object* t);

  static void bind(engine::TypeRegistry::Builder<MotionUtil>& c);
};

}  // namespace ui
