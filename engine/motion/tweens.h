// Making tweens, and controlling the tweens of an object. Each function returns the new tween (null for
// a missing target or without a world), already playing from the next tween phase on; its settings
// (Tween::SetEase and the others) can be chained on it. Scripts reach the same functions as `Tweens`.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/motion/tween.h"

namespace engine {

class RectTransform;

struct Tweens {
  // The transform's world or local position, to `to`.
  static Tween* Move(Transform* t, glm::vec3 to, double duration);
  static Tween* LocalMove(Transform* t, glm::vec3 to, double duration);
  // A UI rectangle's position in its parent (anchoredPosition).
  static Tween* AnchorPos(RectTransform* t, glm::vec2 to, double duration);
  // World or local rotation to the Euler angles `to` (degrees), turning as `mode` says.
  static Tween* Rotate(Transform* t, glm::vec3 to, double duration, RotateMode mode = RotateMode::Fast);
  static Tween* LocalRotate(Transform* t, glm::vec3 to, double duration, RotateMode mode = RotateMode::Fast);
  static Tween* Scale(Transform* t, glm::vec3 to, double duration);
  // The alpha of a sprite renderer, an image or text (any UI graphic) or a canvas group; a game object
  // stands for the first of those it carries (a canvas group first).
  static Tween* Fade(Object* target, float to, double duration);
  // The colour of a sprite renderer or a UI graphic (or a game object carrying one).
  static Tween* Color(Object* target, engine::Color to, double duration);
  // A number read through `get` when the tween starts and written through `set` every step.
  static Tween* To(std::function<float()> get, std::function<void(float)> set, float to, double duration);
  static Tween* To(CallablePtr get, CallablePtr set, float to, double duration);
  // Through `points` (after the current position): straight segments or a smooth curve sampled
  // `resolution` times a segment, at one speed along the way.
  static Tween* Path(Transform* t, std::vector<glm::vec3> points, double duration, PathType type = PathType::Linear,
                     int resolution = 10);
  static Tween* LocalPath(Transform* t, std::vector<glm::vec3> points, double duration,
                          PathType type = PathType::Linear, int resolution = 10);
  // Shakes around the start value and back to it: `vibrato` shakes a second, each up to `strength`
  // (per axis), turning by up to `randomness` degrees (0 to 180) from the last; `fadeOut` calms it
  // toward the end.
  static Tween* ShakePosition(Transform* t, double duration, glm::vec3 strength, int vibrato = 10,
                              float randomness = 90, bool fadeOut = true);
  static Tween* ShakeRotation(Transform* t, double duration, glm::vec3 strength, int vibrato = 10,
                              float randomness = 90, bool fadeOut = true);
  static Tween* ShakeScale(Transform* t, double duration, glm::vec3 strength, int vibrato = 10,
                           float randomness = 90, bool fadeOut = true);
  // A push toward `punch` that swings back `vibrato` times, `elasticity` (0 to 1) of the way past
  // the start, and settles on it.
  static Tween* PunchPosition(Transform* t, glm::vec3 punch, double duration, int vibrato = 10, float elasticity = 1);
  static Tween* PunchRotation(Transform* t, glm::vec3 punch, double duration, int vibrato = 10, float elasticity = 1);
  static Tween* PunchScale(Transform* t, glm::vec3 punch, double duration, int vibrato = 10, float elasticity = 1);
  static Sequence* MakeSequence();

  // The tweens of `target` (those it is the target of; for a game object also those of its
  // components). Each returns how many it reached.
  static int Kill(Object* target, bool complete = false);
  static int KillAll(bool complete = false);
  static int Pause(Object* target);
  static int Play(Object* target);
  static int Restart(Object* target, bool includeDelay = true);
  static int Complete(Object* target);
  static std::vector<Tween*> TweensOf(Object* target);
  static bool IsTweening(Object* target);
  // Tweens alive in the current world (sequences count once).
  static std::size_t ActiveCount();

  // A bare tween of `target` (null: none) writing `channel`, owned by the current world; the functions
  // above fill in what their motion needs.
  static Tween* create(Object* target, Tween::Channel channel, Tween::Motion motion, double duration);

  static void bind(TypeRegistry::Builder<Tweens>& c);

 private:
  template <class T>
  static T* make(Object* target, Tween::Channel channel, Tween::Motion motion, double duration);
};

// Registers the tween classes and enums (called by registerMediaTypes).
void registerMotionTypes();

}  // namespace engine
