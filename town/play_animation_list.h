// Clip lists on an object's clip animation component: AnimEvent plays one clip and reports its end
// once; PlayAnimationList chains the clips of its list (once, in a loop, or at random) on those
// reports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/animation/animation.h"
#include "engine/animation/animation_clip.h"
#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace town {

// Plays a clip and reports its end: `onPlayEnd(name)` once, when the clip has played past
// 1 - `_fade` of its length (or stopped itself at its end). A request it cannot serve reports at
// once with no name. Clip events calling `playEnd(n)` reach `onPlayFrame(n)`.
class AnimEvent : public engine::Behaviour {
 public:
  AnimEvent() : Behaviour(LateUpdateHook) {}

  engine::CallablePtr onPlayFrame;  // (int)
  engine::CallablePtr onPlayEnd;    // (string or nil)
  std::string _name;
  bool _isPlay = false;
  float _fade = 0;
  std::int64_t prePlayTime = 0;  // milliseconds
  engine::Ref<engine::Animation> _anim;

  void Play(const std::string& name, engine::CallablePtr playEnd);
  void Play(const std::shared_ptr<engine::AnimationClip>& clip, engine::CallablePtr playEnd);
  void CrossFade(const std::shared_ptr<engine::AnimationClip>& clip, float fade, engine::CallablePtr playEnd);
  void copyToAddClip(const std::string& before, const std::string& to, int beginFrame, int lastFrame);
  void playEnd(int ty);

  void Awake() override;
  void LateUpdate() override;
  static void bind(engine::TypeRegistry::Builder<AnimEvent>& c);

 private:
  bool armed_ = false;  // an end is still to be reported for the clip started last
};

enum class PlayAnimationListType : int { Once = 0, Loop = 1, Random = 2 };

class PlayAnimationList : public engine::Behaviour {
 public:
  PlayAnimationList() : Behaviour(NoFrameHooks) {}

  std::int32_t _currentIndex = 0;
  engine::Ref<AnimEvent> _event;
  bool _isStop = false;
  bool _iscross = false;
  float _fade = 0.25f;
  std::int64_t prePlayTime = 0;
  PlayAnimationListType type = PlayAnimationListType::Once;
  std::vector<std::shared_ptr<engine::AnimationClip>> list;

  void play();
  void onPlayEnd(const engine::Value& name);
  void Stop();
  // The next clip by `type`; null when a Once list has ended.
  std::shared_ptr<engine::AnimationClip> getNext();

  void Awake() override;
  void Start() override;
  static void bind(engine::TypeRegistry::Builder<PlayAnimationList>& c);

 private:
  bool drawn_ = false;  // a Random list has picked a clip before
  engine::CallablePtr endHandler_;
};

}  // namespace town
