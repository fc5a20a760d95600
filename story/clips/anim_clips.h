// The clips that animate roles: animation lists put on bound roles for a clip's span, idle loops and
// looping clips asked of the plot, turning a role, visitor animations, and the event clip of an
// equipment's own timeline.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "story/clips/plot_clip.h"
#include "town/equipment_time_line.h"
#include "town/play_animation_list.h"
#include "town/role.h"

namespace story {

// Clips in settings are named: found in the loaded packages, then the built-in resources.
class PlayAnimList : public PTLBehaviourBase {
 public:
  std::string _name;
  std::vector<std::string> _list;
  town::PlayAnimationListType _type = town::PlayAnimationListType::Once;
  bool _iscross = true;
  float _fade = 0.25f;
  engine::Ref<town::PlayAnimationList> _play;
  bool _isOn = false;

  void OnClipStart(const Context& c) override;
  void OnGraphStop(const Context& c) override;
  void OnClipDestroyed(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<PlayAnimList>& c);
};

class MultiRolePlayAniList : public PTLBehaviourBase {
 public:
  struct Entry {
    std::vector<std::string> _acList;
    bool read(const engine::ValueMap& m);
    engine::ValueMap write() const;
  };
  std::vector<std::string> _names;
  town::PlayAnimationListType _type = town::PlayAnimationListType::Once;
  std::vector<Entry> _list;
  std::optional<std::vector<engine::Ref<town::PlayAnimationList>>> _plays;
  bool _isOn = false;

  void OnClipStart(const Context& c) override;
  void OnGraphStop(const Context& c) override;
  void OnClipDestroyed(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<MultiRolePlayAniList>& c);
};

// At every pause, the named walker's idle loop plays `anim`.
class PlayAnimLoop : public PTLBehaviourBase {
 public:
  std::vector<std::string> anim;
  std::string player;
  void OnClipPause(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<PlayAnimLoop>& c);
};

class PlayAnimation : public PTLBehaviourBase {
 public:
  std::string _name;
  std::string _loopClip;
  void OnClipStart(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<PlayAnimation>& c);
};

// Plays a clip on a bound object and pauses the plot there, until the scripts resume it.
class LoopAnimation : public PTLBehaviourBase {
 public:
  std::string _player;
  std::string _clip;
  void OnClipStart(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<LoopAnimation>& c);
};

// Turns the bound role's skin to `_angle` at the end of the frame, after the frame's animation.
class RoleRotation : public PTLBehaviourBase {
 public:
  std::string _streamName;
  int _angle = 0;
  engine::Ref<town::Role> _role;
  void OnClipStart(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<RoleRotation>& c);
};

// A clip of an equipment's own timeline: tells the equipment's scripts about event `_index`.
class TimeLineEvent : public PTLBehaviourBase {
 public:
  int _index = 0;
  bool _isIn = false;
  engine::Ref<town::EquipmentTimeLine> _etl;
  void OnClipStart(const Context& c) override;
  void OnClipPause(const Context& c) override;
  void OnGraphStop(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<TimeLineEvent>& c);
};

// Visitor animations on the bound role: loaded at graph start, played at clip start.
class PlayRoleAnim : public PTLBehaviourBase {
 public:
  std::string _streamName;
  std::string _animName;
  bool _IsRandom = false;
  std::vector<std::string> _RandomAnim;
  bool _isin = false;
  void OnGraphStart(const Context& c) override;
  void OnClipStart(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<PlayRoleAnim>& c);

 private:
  template <class F>
  void forRoles(F&& f);
};

}  // namespace story
