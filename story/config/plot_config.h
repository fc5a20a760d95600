// The older, event-driven cutscene: a plot root with a PlotConfig whose own animation clips carry
// events. The events call trigger(name) (or a callback operation) at given frames; the config
// broadcasts each name to every receiver gathered from the objects the plot brought in, and each
// receiver plays a clip, fires an animator trigger or moves objects onto hanging points.
#pragma once

#include <string>
#include <vector>

#include "engine/animation/animation.h"
#include "engine/animation/animation_state_machine.h"
#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace story {

class PlotEvent;

// One entry of a broadcast list: a receiver's receive, or a script function (name, isTween).
struct PlayDeleagte {
  engine::Ref<PlotEvent> receiver;
  engine::CallablePtr function;
  bool empty() const;
  void operator()(const std::string& name, bool isTween) const;
};

// A receiver of plot events; `executor` is the config that broadcasts.
class PlotEvent : public engine::Behaviour {
 public:
  PlotEvent() : Behaviour(NoFrameHooks) {}
  engine::Ref<PlotEvent> executor;

  // Sends the name to the executor, which broadcasts it to every receiver.
  virtual void trigger(const std::string& name);
  virtual void receive(const std::string& name, bool isTween) = 0;

  PlotEvent* getExecutor() const { return executor.get(); }
  void setExecutor(PlotEvent* e) { executor = e; }
  static void bind(engine::TypeRegistry::Builder<PlotEvent>& c);
};

// Plays the clip named by the event on its object's clip animation component; the scripts'
// PlotLoader.path maps names the component does not hold.
class PlotAnimation : public PlotEvent {
 public:
  engine::Ref<engine::Animation> _anim;
  engine::CallablePtr onPlayEnd;  // (int)

  void receive(const std::string& name, bool isTween) override;
  // 1 plays at once, 0 cross-fades; any other value only stops the clips.
  void receive(const std::string& name, int isTween);
  void playEnd(int ty);

  void Awake() override;
  static void bind(engine::TypeRegistry::Builder<PlotAnimation>& c);

 protected:
  // The clip name for an event name: held by `_anim`, or what the scripts map it to; empty for none.
  std::string clipFor(const std::string& name);
};

// Fires the animator trigger named by the event.
class PlotAnimator : public PlotEvent {
 public:
  engine::Ref<engine::Animator> _anim;
  void receive(const std::string& name, bool isTween) override;
  static void bind(engine::TypeRegistry::Builder<PlotAnimator>& c);
};

class PlotConfig : public PlotAnimation {
 public:
  std::vector<std::string> _objectPaths;
  std::vector<engine::Ref<engine::GameObject>> _objects;
  std::vector<engine::Ref<engine::Transform>> _parents;
  engine::Ref<engine::Animation> _behaviour;
  std::vector<PlayDeleagte> _playList;
  engine::CallablePtr _storyDialogueBack, _bubbleBack;  // (name, isTween)
  engine::CallablePtr _buildingFinishBack, _compBack, _endBack, _initBack;
  bool _open = false;
  // Why the plot refused to start (empty while it is fine); the scripts read it.
  std::string refusal;

  // Gathers the plot's objects and their receivers, then starts the plot's own animation. A plot
  // whose clips call an operation nothing on it answers, or name a hanging point it does not have,
  // gives the objects back and does not start (logged; `_endBack` tells the scripts).
  void Play();
  void trigger(const std::string& name) override;
  void setOpenState(bool isOpen) { _open = isOpen; }
  void stopAni();
  void jumpTargetFrame(int frames);
  void pauseAni(int param);
  void resumeAni();
  void DelayAddPrefab(engine::GameObject* addPrefab);
  void toBack(engine::CallablePtr fun);
  void triggerStoryDialogue(const std::string& id);
  void triggerBubble(const std::string& id);
  void triggerBuildingFinish();
  void triggerComplete();
  void triggerEnd();
  void toStoryDialogueBack(engine::CallablePtr f) { _storyDialogueBack = std::move(f); }
  void toBubbleBack(engine::CallablePtr f) { _bubbleBack = std::move(f); }
  void toBuildingFinishBack(engine::CallablePtr f) { _buildingFinishBack = std::move(f); }
  void toCompleteBack(engine::CallablePtr f) { _compBack = std::move(f); }
  void toEndBack(engine::CallablePtr f) { _endBack = std::move(f); }
  void toInitBack(engine::CallablePtr f) { _initBack = std::move(f); }
  // Stops the animation and gives every gathered object back (destroying those made for the plot).
  void End();
  void Destory();
  void Edit();
  static bool isEdit() { return false; }

  void Start() override;
  static void bind(engine::TypeRegistry::Builder<PlotConfig>& c);

 private:
  engine::AnimationState* ownState() const;
  // The first problem of the plot's clips, or empty.
  std::string check() const;
  void giveBack();
};

// Hanging points of a plot: events "<this object>/<point>/<key>" bring the object `key` in onto the
// point (through the scripts' PlotLoader.loadObject), or, with "<name>@rem", "<name>@to" and
// "<name>@go", remove one it brought, move one onto this object, or move one onto the point.
class PlotHangingPoint : public PlotEvent {
 public:
  std::vector<engine::Ref<engine::Transform>> _parents;
  std::vector<PlayDeleagte> _playList;
  std::vector<engine::Ref<engine::GameObject>> _gos;

  void receive(const std::string& name, bool isTween) override;
  void pushPlotEvent(engine::GameObject* go);
  void removePlotEvent(engine::GameObject* go);
  // The point an event name addresses: the last of `_parents` framed "/<point>/" in it; null for none.
  engine::Transform* targetOf(const std::string& name) const;

  static void bind(engine::TypeRegistry::Builder<PlotHangingPoint>& c);
};

}  // namespace story
