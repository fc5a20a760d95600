// A small state-machine animator: a controller of named states (each playing one clip), transitions
// taken on triggers or boolean parameters, and a state to go on to when a clip ends. It restarts in
// its default state each time it is enabled, and fires its clips' events like the clip animation
// component does. Stands in for the engine's animator as far as the town and the UI use it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/animation/animation.h"
#include "engine/animation/animation_clip.h"
#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"

namespace engine {

class AnimatorController : public Object, public std::enable_shared_from_this<AnimatorController> {
  struct Token {};

 public:
  explicit AnimatorController(Token) {}
  static std::shared_ptr<AnimatorController> create(std::string name = {});

  struct State {
    std::string name;
    std::shared_ptr<AnimationClip> clip;
    float speed = 1;
    // Entered when a clip that does not loop reaches its end; empty: the state holds its last frame.
    std::string next;
  };
  struct Transition {
    std::string from;  // empty: from any state
    std::string to;
    std::string trigger;        // taken when this trigger is set (and consumes it), or
    std::string boolParameter;  // taken while this parameter has `boolValue`
    bool boolValue = true;
  };

  std::string name;
  std::vector<State> states;
  std::vector<Transition> transitions;
  std::string defaultState;  // empty: the first state

  const State* findState(std::string_view state) const;
  // The clips of the states, each once, in state order.
  std::vector<std::shared_ptr<AnimationClip>> animationClips() const;

  // Reads a controller from a table: {"defaultState": .., "states": [{"name", "clip" (a built-in
  // resource path of a clip), "speed", "next"}], "transitions": [{"from", "to", "trigger",
  // "bool", "value"}]}. Nothing, with `error` set, when it is malformed or a clip is missing.
  static std::shared_ptr<AnimatorController> fromValue(const Value& description, std::string* error);

  static void bind(TypeRegistry::Builder<AnimatorController>& c);
};

class Animator : public Behaviour, public AnimationSampled {
 public:
  Animator() : Behaviour(NoFrameHooks) {}
  ~Animator() override;

  const std::shared_ptr<AnimatorController>& runtimeAnimatorController() const { return controller_; }
  void setRuntimeAnimatorController(std::shared_ptr<AnimatorController> controller);
  float speed = 1;

  // Enters `state` at the given normalized time; nothing for an unknown state.
  void Play(std::string_view state, float normalizedTime = 0);
  void SetTrigger(const std::string& name) { triggers_[name] = true; }
  void ResetTrigger(const std::string& name) { triggers_.erase(name); }
  void SetBool(const std::string& name, bool value) { bools_[name] = value; }
  bool GetBool(const std::string& name) const;
  void SetFloat(const std::string& name, float value) { floats_[name] = value; }
  float GetFloat(const std::string& name) const;
  void SetInteger(const std::string& name, int value) { ints_[name] = value; }
  int GetInteger(const std::string& name) const;

  const std::string& currentState() const { return state_; }
  bool IsInState(std::string_view state) const { return state_ == state; }
  // Of the current state's clip: 0 at the start, 1 at the end, beyond 1 while it loops.
  float normalizedTime() const;

  void sample(float deltaTime) override;
  void OnEnable() override;
  void OnDisable() override;
  static void bind(TypeRegistry::Builder<Animator>& c);

 private:
  void enter(const std::string& state, float normalizedTime);
  void setControllerValue(const Value& description);
  Value controllerValue() const { return description_; }

  std::shared_ptr<AnimatorController> controller_;
  Value description_;
  std::string state_;
  double time_ = 0;
  bool fresh_ = false;
  std::uint64_t serial_ = 0;
  std::unordered_map<std::string, bool> triggers_, bools_;
  std::unordered_map<std::string, float> floats_;
  std::unordered_map<std::string, int> ints_;
};

}  // namespace engine
