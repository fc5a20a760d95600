// Timed changes of a value on a scene object (positions along a path, colour and group alphas),
// advanced once a frame by scaled game time. A tween is a handle scripts can pause, resume, finish or
// kill; it goes away (its handle reads as missing) once it has finished or its target is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace puzzle {

class Tween : public engine::Object {
 public:
  // Applies the change at `progress` (0 when the delay is over, 1 at the end); it may capture the
  // start value on its first call.
  using Apply = std::function<void(float progress)>;

  // Starts a tween of `target` that waits `delay` seconds, then runs `duration` seconds. A running
  // tween of the same target and `channel` (a name such as "alpha") is killed first, so two fades
  // never fight over one value. Needs a current world.
  static Tween* start(engine::Object* target, std::string channel, double duration, double delay, Apply apply);

  // Ends it now; with `complete` it first jumps to the end and runs its completion callbacks.
  void Kill(std::optional<bool> complete);
  // Jumps to the end and runs the completion callbacks.
  void Complete() { Kill(true); }
  void Pause() { paused_ = true; }
  void Play() { paused_ = false; }
  bool IsPlaying() const { return !paused_ && !done_; }
  double Duration() const { return duration_; }
  double Elapsed() const { return elapsed_; }
  // Replaces the script completion callback (nil removes it).
  void OnComplete(engine::CallablePtr fun) { scriptComplete_ = std::move(fun); }
  // Adds a script callback that runs after the replaceable one.
  void addOnComplete(engine::CallablePtr fun);
  void addOnComplete(std::function<void()> fun);

  // Advances every tween of the current world by `dt` seconds (the driver calls it each frame).
  static void advanceAll(double dt);
  // Tweens running now.
  static std::size_t activeCount();
  // Kills every tween of `target` without completing them.
  static void killTweensOf(engine::ObjectId target);

  static void bind(engine::TypeRegistry::Builder<Tween>& c);

  Tween() = default;

 private:
  friend class TweenDriver;
  // One step; true when it is over.
  bool step(double dt);
  void finish();

  engine::Ref<engine::Object> target_;
  std::string channel_;
  double duration_ = 0;
  double delay_ = 0;
  double elapsed_ = 0;
  bool paused_ = false;
  bool done_ = false;
  Apply apply_;
  engine::CallablePtr scriptComplete_;
  std::vector<engine::CallablePtr> scriptExtra_;
  std::vector<std::function<void()>> hostComplete_;
};

// The per-world owner of the tweens: a behaviour on a hidden object kept across scene loads, made on
// the first tween. Its per-frame hook advances them.
class TweenDriver : public engine::Behaviour {
 public:
  TweenDriver() : engine::Behaviour(UpdateHook) {}
  ~TweenDriver() override;
  void Update() override;
  static TweenDriver* instance(bool create);
  static void bind(engine::TypeRegistry::Builder<TweenDriver>& c);

 private:
  friend class Tween;
  std::vector<std::unique_ptr<Tween>> tweens_;
  int running_ = 0;  // nesting of advance passes
};

}  // namespace puzzle
