// The controller of a story cutscene: it binds the tracks of the plot's timeline to objects of the
// live town scene, takes the walkers bound to it out of their town behaviour while it runs, holds the
// timeline at dialogues until the scripts release it, skips, and hands everything back at the end.
// The clips of the timeline reach it through the operations below; the scripts through the same and
// through its callbacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/animation/animation_clip.h"
#include "engine/animation/timeline.h"
#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "town/equipment_time_line.h"
#include "town/random_loop_play.h"
#include "town/role.h"

namespace story {

class PlotTimeline : public engine::Behaviour {
 public:
  PlotTimeline() : Behaviour(UpdateHook) {}
  ~PlotTimeline() override;

  // Authored settings.
  bool _isEdit = false;
  std::vector<std::string> _pbKeys;     // streams that get bound ...
  std::vector<std::string> _objPaths;   // ... to the scene object at the same index
  std::vector<std::string> _dialogueIDS;
  std::vector<double> _dialogueTime;
  std::vector<double> _dialogueEndTime;
  double SkipToEndTime = 0;             // 0 or less: a skip ends the plot at once
  bool _iskip = false;
  std::vector<engine::Ref<engine::GameObject>> _childs;
  engine::Ref<engine::TimelinePlayer> _pd;
  bool _isSaveTime = false;
  std::vector<std::string> _ignoreStreamList;
  bool isCloseCollider2D = true;
  bool isskipend = false;
  std::string _equipStreamName;

  // Run-time state.
  bool clickskip = false;   // dialogue ends are ignored from the skip on
  bool Iseffend = false;    // a skip waits for effects: the complete and end callbacks wait too
  std::optional<std::vector<engine::Ref<town::RandomLoopPlay>>> _rlps;
  engine::CallablePtr _storyDialogueBack, _bubbleBack, _playSoundBack, _temporaryShowBack, _clearBack,
      _buildingFinishBack, _compBack, _unlockScene, _endBack, _playEndBack, _playAndNext, _nextRecordBack,
      _hideskip, _showskip;
  bool isResetPos = false;
  bool isStoryTimeline = false;
  double _loopTime = 0;
  int _isFixed = 0;         // the dialogue hold state: 0 free, 1 fixed, 2 released
  std::string _currentDialogueID;
  int efftl = 0;
  bool IsEffPlay = false;
  int random = 0;
  // Each role under the plot root with the parent it had on the first frame.
  std::vector<std::pair<engine::Ref<engine::Transform>, engine::Ref<engine::Transform>>> tempList;
  engine::Ref<town::EquipmentTimeLine> _dynamicEquip;
  // Path substitutions (key substring → replacement), tried in this order.
  std::vector<std::pair<std::string, std::string>> _selectedPath;
  std::optional<std::vector<engine::Ref<town::Role>>> _roles;
  // Why the template was refused (empty while it is fine): no readable timeline, or a bound stream
  // without an object path or naming a slot the template lacks. A refused plot binds and plays
  // nothing; its Play reports the end at once. The scripts read it.
  std::string refusal;

  // ---- the scripts' commands ----
  void Play();
  void End();
  void trigger(const std::string& name);
  void skipAll();
  bool Canskip() const { return _iskip; }
  void injectionEquip(town::EquipmentTimeLine* etl) { _dynamicEquip = etl; }
  void injectionPath(const engine::ValueMap& map);
  void injectionObject(const engine::ValueList& objects);
  void createPlotObject(const engine::ValueList& table);
  std::string GetSelectedPath(const std::string& path) const;
  engine::Transform* GetParent(const std::string& obj, const std::string& name);
  void recordDialogueTime(const std::string& did, bool isFixed);
  void ShowSkipbtn();
  void HideSkipbtn();
  void EffTLStart();
  void EffTLDelete();
  void setIsStoryTimeline(bool bo) { isStoryTimeline = bo; }
  std::string GetShowNpc() const;
  bool isFixed() const { return _isFixed == 1; }

  // The callback registrations; each field holds one function.
  void toStoryDialogueBack(engine::CallablePtr f) { _storyDialogueBack = std::move(f); }
  void toBubbleBack(engine::CallablePtr f) { _bubbleBack = std::move(f); }
  void ToPlaySound(engine::CallablePtr f) { _playSoundBack = std::move(f); }
  void TemporaryShowBack(engine::CallablePtr f) { _temporaryShowBack = std::move(f); }
  void toClearBack(engine::CallablePtr f) { _clearBack = std::move(f); }
  void toBuildingFinishBack(engine::CallablePtr f) { _buildingFinishBack = std::move(f); }
  void toCompleteBack(engine::CallablePtr f) { _compBack = std::move(f); }
  void toUnLockScene(engine::CallablePtr f) { _unlockScene = std::move(f); }
  void toEndBack(engine::CallablePtr f) { _endBack = std::move(f); }
  void toPlayEndBack(engine::CallablePtr f) { _playEndBack = std::move(f); }
  void toendPlayNext(engine::CallablePtr f) { _playAndNext = std::move(f); }
  void toRecordEndBack(engine::CallablePtr f) { _nextRecordBack = std::move(f); }
  void toHideSkipbtn(engine::CallablePtr f) { _hideskip = std::move(f); }
  void toShowSkipbtn(engine::CallablePtr f) { _showskip = std::move(f); }

  // ---- what the clips call ----
  void triggerFixedStoryDialogueEnd(const std::string& DialogueID, bool isplayanim);
  void triggerComplete();
  void triggerPlayEnd();
  void ClearGB(engine::Object* obj);
  void PlayAniLoop(const std::vector<std::string>& anim, const std::string& player);
  void loopAnimation(const std::string& name, const std::shared_ptr<engine::AnimationClip>& ac);
  town::Role* GetRoleByName(const std::string& name);
  engine::GameObject* getEquipGD(const std::string& name) const;
  // Fires a callback field when it is set.
  static void fire(const engine::CallablePtr& f, std::initializer_list<engine::Value> args = {});

  // ---- the steps the plot runs itself (public for the slots and for tests) ----
  void resetObject();
  void searchRole();
  void playerState(bool state);
  void idleS_P(bool isP, bool isend);
  bool isInIgnore(const std::string& streamName) const;
  int getKeyIndex(const std::string& streamName) const;
  bool ended() const { return ended_; }

  void Awake() override;
  void Start() override;
  void Update() override;
  static void bind(engine::TypeRegistry::Builder<PlotTimeline>& c);

 private:
  engine::GameObject* GetRole(engine::GameObject* go, const std::string& path, bool& isRole);
  void firstFrame();
  std::string check() const;
  void resetEquipState();
  void reset();

  bool setUp_ = false;   // the first-frame binding pass has run
  bool ended_ = false;
};

}  // namespace story
