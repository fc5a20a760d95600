// Components that connect animation to code: clip events relayed to script callbacks
// (BuildingsAnimEventListener), and decorations that run their own animation loops
// (spineAnim on a skeletal animation, longAnimation and playanimend on an animator).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/animation/animation_event.h"
#include "engine/animation/animation_skeleton.h"
#include "engine/animation/animation_state_machine.h"
#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace town {

class BuildingsAnimEventListener : public engine::Behaviour {
 public:
  BuildingsAnimEventListener() : Behaviour(NoFrameHooks) {}

  // The listeners of one clip event; `arg0` (the event as a table) is what they are called with.
  class AnimEvent : public engine::Object {
   public:
    engine::Value arg0;
    std::vector<engine::CallablePtr> m_animEvent;
    void AddListener(engine::CallablePtr listener);
    void RemoveListener(const engine::CallablePtr& listener);
    void RemoveAllListeners() { m_animEvent.clear(); }
    void Invoke() { Invoke(arg0); }
    void Invoke(const engine::Value& arg);
    static void bind(engine::TypeRegistry::Builder<AnimEvent>& c);
  };

  engine::Ref<engine::Animator> animator;
  std::map<std::string, std::unique_ptr<AnimEvent>> eventsMap;

  // The object's listener, added when it has none; null for a missing object.
  static BuildingsAnimEventListener* Get(engine::GameObject* go);
  // Calls `callback(event)` each time the animator's clip `animName` passes `time`; false when the
  // animator's controller has no such clip.
  bool AddEvent(const std::string& animName, float time, engine::CallablePtr callback);
  void RemoveEvent() {}
  // What the relayed clip events call.
  void OnAnimEvent(const engine::Value& animEvent);
  // "<animName>_<time as text>".
  static std::string eventKey(const std::string& animName, float time);

  void Awake() override;
  static void bind(engine::TypeRegistry::Builder<BuildingsAnimEventListener>& c);
};

// AnimationEvent, the relay of a clip's end and effect events, is the engine's
// (engine/animation/animation_event.h); the decorations below use it.
using engine::AnimationEvent;

// A decoration whose skeletal animations "idle_<pose>" and "idle_<pose>_<next pose>" alternate:
// it holds a pose (a random variant), then moves to a different pose.
class spineAnim : public engine::Behaviour {
 public:
  spineAnim() : Behaviour(NoFrameHooks) {}
  ~spineAnim() override;
  engine::Ref<engine::SkeletonAnimation> _skinanim;
  std::string animname = "kanwanjia1";
  std::string currAnim = "kanwanjia1";
  std::vector<std::string> allAnim{"kanshang", "kanyou", "sikao", "kanwanjia"};

  void playNextAnim(engine::TrackEntry& trackEntry);
  void PlayAnim(const std::string& animName);
  std::string GetNext();

  void Start() override;
  static void bind(engine::TypeRegistry::Builder<spineAnim>& c);

 private:
  std::uint64_t subscription_ = 0;
};

// An animator that plays its long animation now and then: after 3 s idle, each frame with
// probability 2 in 9; the animation's end event switches it off again.
class longAnimation : public engine::Behaviour {
 public:
  longAnimation() : Behaviour(UpdateHook) {}
  float wait = 0;
  bool isplay = false;
  engine::Ref<engine::Animator> anim;
  engine::Ref<AnimationEvent> animevent;

  void Start() override;
  void Update() override;
  static void bind(engine::TypeRegistry::Builder<longAnimation>& c);
};

// Stops the object's animator after one pass of its animation (at the animation's end event).
class playanimend : public engine::Behaviour {
 public:
  playanimend() : Behaviour(NoFrameHooks) {}
  engine::Ref<engine::Animator> anim;
  engine::Ref<AnimationEvent> aeven;
  void Start() override;
  static void bind(engine::TypeRegistry::Builder<playanimend>& c);
};

}  // namespace town
