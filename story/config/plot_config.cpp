/*
 * Runs a cutscene from events placed in animation clips. Play takes the listed objects under the
 * plot, enters their receivers in a broadcast list and checks the clips' events before the
 * animation is enabled. From then on trigger hands each event name to the list, and a hanging
 * point passes it on to a second list for the objects it brought in itself. Receivers reach the
 * config through `executor`, so a trigger raised on one of them is broadcast as well. End empties
 * the list and returns or destroys the objects.
 */
#include "story/config/plot_config.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "engine/content/scene_loader.h"
#include "engine/core/host_function.h"
#include "engine/core/log.h"
#include "frame/script_bridge.h"
#include "story/plot_util.h"

namespace story {

namespace {

using engine::GameObject;
using engine::Transform;

// The first result of a script call when it is a scene object.
GameObject* objectResult(const engine::ValueList& r) {
  if (r.empty() || r.front().kind() != engine::ValueKind::Object) return nullptr;
  return PlotUtil::objectOf(engine::ObjectTable::find(r.front().asObject()));
}

// Whether a clip event calling `function` reaches a component of `target`: one of its classes has an
// operation of that name taking nothing or one number, text or table.
bool answers(const GameObject* target, const std::string& function) {
  // One fitting overload is enough. An operation with two parameters, such as receive with its
  // name and isTween, does not count, while trigger with its single text does.
  for (const auto& c : target->components()) {
    if (!c->type()) continue;
    for (const engine::MethodInfo* m : c->type()->findMethods(function)) {
      if (m->isStatic || m->params.size() > 1) continue;
      if (m->params.empty()) return true;
      const engine::TypeRef& p = m->params[0];
      if (p.any || p.kind == engine::ValueKind::Map || p.kind == engine::ValueKind::Int ||
          p.kind == engine::ValueKind::Number || p.kind == engine::ValueKind::String)
        return true;
    }
  }
  return false;
}

// Receivers are compared by reference, so gathering the same object twice does not make it react
// twice to one event.
void addOnce(std::vector<PlayDeleagte>& list, PlotEvent* receiver) {
  const engine::Ref<PlotEvent> ref(receiver);
  for (const PlayDeleagte& d : list)
    if (d.receiver == ref) return;
  list.push_back({ref, nullptr});
}

void removeReceiver(std::vector<PlayDeleagte>& list, PlotEvent* receiver) {
  const engine::Ref<PlotEvent> ref(receiver);
  std::erase_if(list, [&](const PlayDeleagte& d) { return d.receiver == ref; });
}

// Calls every entry that is not empty; entries added meanwhile are called too.
void broadcast(const std::vector<PlayDeleagte>& list, const std::string& name) {
  // The size is read again on each pass because a call may add entries or, through End, clear the
  // list.
  for (std::size_t i = 0; i < list.size(); ++i) {
    // A copy, since the list can reallocate or be emptied while this entry is being called.
    const PlayDeleagte d = list[i];
    if (!d.empty()) d(name, false);
  }
}

// The last object of `gos` with that name.
std::vector<engine::Ref<GameObject>>::iterator lastNamed(std::vector<engine::Ref<GameObject>>& gos, std::string_view name) {
  // Walks from the back so the object added latest wins: with two named "lamp", the second is
  // found first. References whose object is gone are passed over.
  for (auto it = gos.end(); it != gos.begin();) {
    --it;
    if (GameObject* go = it->get(); go && go->name() == name) return it;
  }
  return gos.end();
}

}  // namespace

// ---- receivers ----

bool PlayDeleagte::empty() const { return !receiver && !(function && function->alive()); }

// The function is used only when the entry has no receiver id. An entry whose receiver no longer
// resolves but still has an id does nothing.
void PlayDeleagte::operator()(const std::string& name, bool isTween) const {
  if (PlotEvent* r = receiver.get()) r->receive(name, isTween);
  else if (!receiver.id()) engine::invoke(function, {engine::Value(name), engine::Value(isTween)});
}

// Forwards only, and the test against `this` stops an object that is its own executor from calling
// itself without end. The chain ends at PlotConfig, whose override broadcasts.
void PlotEvent::trigger(const std::string& name) {
  if (PlotEvent* e = executor.get(); e && e != this) e->trigger(name);
}

void PlotEvent::bind(engine::TypeRegistry::Builder<PlotEvent>& c) {
  c.base<engine::Behaviour>().script();
  c.method("trigger", &PlotEvent::trigger);
  c.method("receive", &PlotEvent::receive);
  c.property("executor", &PlotEvent::getExecutor, &PlotEvent::setExecutor);
}

void PlotAnimation::Awake() { _anim = gameObject()->GetComponent<engine::Animation>(); }

// The component's own clips come first, and the scripts are asked only for a name it does not
// hold. A missing component, an empty name or a result that is not text gives an empty string, on
// which both receive overloads return without touching the animation.
std::string PlotAnimation::clipFor(const std::string& name) {
  engine::Animation* a = _anim.get();
  if (!a || name.empty()) return {};
  if (a->GetClip(name)) return name;
  const std::array<engine::Value, 2> args{engine::Value(a->id()), engine::Value(name)};
  const engine::ValueList r = frame::ScriptBridge::call("PlotLoader", "path", args);
  if (r.empty() || r.front().kind() != engine::ValueKind::String) return {};
  return r.front().asString();
}

void PlotAnimation::receive(const std::string& name, bool isTween) {
  const std::string clip = clipFor(name);
  // Fetched after clipFor, because the script call in there may have destroyed the component.
  engine::Animation* a = _anim.get();
  if (clip.empty() || !a) return;
  // Broadcasts pass false, so an event normally stops the running clips before the new one fades
  // in. With true the fade starts from whatever is playing.
  if (!isTween) a->Stop();
  a->CrossFade(clip);
}

void PlotAnimation::receive(const std::string& name, int isTween) {
  const std::string clip = clipFor(name);
  engine::Animation* a = _anim.get();
  if (clip.empty() || !a) return;
  a->Stop();
  if (isTween == 1) a->Play(clip);
  else if (isTween == 0) a->CrossFade(clip);
}

void PlotAnimation::playEnd(int ty) { engine::invoke(onPlayEnd, {engine::Value(ty)}); }

void PlotAnimation::bind(engine::TypeRegistry::Builder<PlotAnimation>& c) {
  c.base<PlotEvent>().script();
  // The cast picks the overload with the int mode. The bool one remains reachable for scripts
  // through the base class's virtual receive.
  c.method("receive", static_cast<void (PlotAnimation::*)(const std::string&, int)>(&PlotAnimation::receive));
  c.method("playEnd", &PlotAnimation::playEnd);
  c.field("onPlayEnd", &PlotAnimation::onPlayEnd, engine::Script);
}

void PlotAnimator::receive(const std::string& name, bool) {
  // Looked up again for each event, so an animator that was added or replaced below this object
  // since the last one is found.
  _anim = PlotUtil::GetComponentInChildren<engine::Animator>(this);
  engine::Animator* a = _anim.get();
  if (!a || !a->runtimeAnimatorController()) return;
  // The controller's parameters are the triggers and switches its transitions name.
  for (const auto& t : a->runtimeAnimatorController()->transitions)
    if (t.trigger == name || t.boolParameter == name) {
      a->SetTrigger(name);
      return;
    }
}

void PlotAnimator::bind(engine::TypeRegistry::Builder<PlotAnimator>& c) { c.base<PlotEvent>(); }

// ---- the config ----

void PlotConfig::Start() {
  _behaviour = gameObject()->GetComponent<engine::Animation>();
  // The config is a receiver too: its own trigger also makes it play a clip of that name through
  // PlotAnimation's receive.
  addOnce(_playList, this);
  Play();
}

void PlotConfig::Play() {
  if (_objects.size() < _objectPaths.size()) _objects.resize(_objectPaths.size());
  // `_objects` and `_parents` are read by the same index, so they must have equal length before
  // the loop and before DelayAddPrefab appends to both.
  _parents.resize(_objects.size());
  for (std::size_t i = 0; i < _objectPaths.size(); ++i) {
    // A slot that is already filled is left alone, with no new lookup and no gathering of
    // receivers.
    if (_objects[i]) continue;
    GameObject* obj = GameObject::Find(_objectPaths[i]);
    // An object already in the scene is borrowed. Otherwise the scripts are asked to load it and
    // are given this transform's id.
    if (!obj) {
      const std::array<engine::Value, 2> args{engine::Value(_objectPaths[i]), engine::Value(transform()->id())};
      obj = objectResult(frame::ScriptBridge::call("PlotLoader", "load", args));
    }
    if (!obj) continue;
    if (!_parents[i]) {
      // The old parent must be read before SetParent changes it, as giveBack relies on it. An
      // object that was already under the plot records the plot itself here, which later marks it
      // for destruction.
      _parents[i] = obj->transform()->parent();
      _objects[i] = obj;
      obj->transform()->SetParent(transform(), true);
    }
    std::vector<PlotEvent*> receivers;
    PlotUtil::collectBelow<PlotEvent>(obj, false, receivers);
    for (PlotEvent* r : receivers) {
      // Lets a trigger raised on the receiver's own object travel back to this config.
      r->executor = this;
      addOnce(_playList, r);
    }
  }
  // Needs the finished `_playList`, since it also examines the clips and hanging points of the
  // gathered receivers. It comes before the animation is enabled, so a refused plot does not start
  // it here.
  refusal = check();
  if (!refusal.empty()) {
    engine::log::error("{}", refusal);
    End();
    // End clears some callbacks but leaves `_endBack`, so the scripts still hear about a refusal
    // after the objects have been given back.
    engine::invoke(_endBack);
    return;
  }
  if (engine::Animation* b = _behaviour.get()) b->setEnabled(true);
  engine::invoke(_initBack);
}

// Walks the clips' events in order and returns a message for the first bad one, or an empty
// string. The name tests are the ones PlotHangingPoint::receive uses, so a name that passes here
// finds its point there too.
std::string PlotConfig::check() const {
  std::vector<const PlotHangingPoint*> points;
  std::vector<PlotHangingPoint*> below;
  PlotUtil::collectBelow<PlotHangingPoint>(gameObject(), false, below);
  points.assign(below.begin(), below.end());
  // Adds hanging points known only through the broadcast list, and the search keeps those found
  // below the plot from being listed twice.
  for (const PlayDeleagte& d : _playList)
    if (auto* h = dynamic_cast<const PlotHangingPoint*>(d.receiver.get()); h && std::find(points.begin(), points.end(), h) == points.end())
      points.push_back(h);

  // The clips of the plot itself and of the receivers it gathered.
  std::vector<const engine::Animation*> animations;
  if (const engine::Animation* own = _behaviour.get()) animations.push_back(own);
  // Skips this config and receivers whose `_anim` is unset, for which there are no clips to read.
  for (const PlayDeleagte& d : _playList)
    if (auto* a = dynamic_cast<const PlotAnimation*>(d.receiver.get()); a && a != this && a->_anim)
      animations.push_back(a->_anim.get());

  const std::string plot = gameObject()->name();
  for (const engine::Animation* anim : animations)
    for (const auto& state : anim->states()) {
      if (!state->clip()) continue;
      const auto& events = state->clip()->events();
      for (std::size_t k = 0; k < events.size(); ++k) {
        const engine::ClipEvent& e = events[k];
        const std::string where = fmt::format("plot \"{}\": clip \"{}\" of {}, event {} at {} s", plot, state->name(),
                                              anim->gameObject()->name(), k, e.time);
        if (!answers(anim->gameObject(), e.functionName))
          return fmt::format("{} calls \"{}\", which nothing on {} answers", where, e.functionName, anim->gameObject()->name());
        // A trigger name without a slash is an ordinary broadcast and is not checked against the
        // hanging points.
        if (e.functionName != "trigger" || e.stringParameter.find('/') == std::string::npos) continue;
        // "<hanging point>/<point>/<key>" must name a hanging point of the plot and one of its points.
        const std::string& name = e.stringParameter;
        const PlotHangingPoint* owner = nullptr;
        // A hanging point must match by name and also own the point. For "hall/door/lamp", a
        // "hall" without "door" is passed over and the search goes on, since another match may
        // have it.
        for (const PlotHangingPoint* h : points) {
          if (name.find(h->gameObject()->name() + "/") == std::string::npos) continue;
          owner = h;
          if (h->targetOf(name)) break;
          owner = nullptr;
        }
        if (owner) continue;
        // Splits the name for the message only: "hall/door/lamp" gives first "hall", rest
        // "door/lamp" and point "door".
        const std::string first = name.substr(0, name.find('/'));
        const std::string rest = name.substr(name.find('/') + 1);
        const std::string point = rest.substr(0, rest.find('/'));
        // Separates the two messages: either no hanging point matches the name at all, or one does
        // but lacks the point.
        const bool known = std::any_of(points.begin(), points.end(), [&](const PlotHangingPoint* h) {
          return name.find(h->gameObject()->name() + "/") != std::string::npos;
        });
        if (!known) return fmt::format("{} triggers \"{}\": the plot has no hanging point \"{}\"", where, name, first);
        return fmt::format("{} triggers \"{}\": the hanging point \"{}\" has no point \"{}\"", where, name, first, point);
      }
    }
  return {};
}

void PlotConfig::trigger(const std::string& name) { broadcast(_playList, name); }

// The state controlled by the stop, jump, pause and resume operations is the one named like the
// plot's object. Without it, or before Start has set `_behaviour`, they do nothing.
engine::AnimationState* PlotConfig::ownState() const {
  engine::Animation* b = _behaviour.get();
  return b ? b->GetState(gameObject()->name()) : nullptr;
}

void PlotConfig::stopAni() {
  if (engine::AnimationState* s = ownState()) s->setTime(8);
}

void PlotConfig::jumpTargetFrame(int frames) {
  if (engine::AnimationState* s = ownState()) {
    // Frames count at 30 per second, so frame 45 becomes 1.5 s. Setting the speed to 1 also ends a
    // pause.
    s->setTime(static_cast<float>(frames) / 30.0f);
    s->speed = 1;
  }
}

void PlotConfig::pauseAni(int) {
  // Pausing works only while `_open` is set, whereas resumeAni has no such condition, so closing
  // it cannot leave a paused plot stuck.
  if (!_open) return;
  if (engine::AnimationState* s = ownState()) s->speed = 0;
}

void PlotConfig::resumeAni() {
  if (engine::AnimationState* s = ownState()) s->speed = 1;
}

void PlotConfig::DelayAddPrefab(GameObject* addPrefab) {
  if (!addPrefab) return;
  _objects.emplace_back(engine::Instantiate(addPrefab, gameObject()));
  // Recording the plot as parent tells giveBack to destroy this instance, as it has no earlier
  // place to return to.
  _parents.emplace_back(transform());
}

// Adds a function entry without a receiver. Unlike addOnce it does not look for duplicates, so a
// function passed twice is called twice per event.
void PlotConfig::toBack(engine::CallablePtr fun) { _playList.push_back({nullptr, std::move(fun)}); }

void PlotConfig::triggerStoryDialogue(const std::string& id) {
  engine::invoke(_storyDialogueBack, {engine::Value(id), engine::Value(false)});
}
void PlotConfig::triggerBubble(const std::string& id) { engine::invoke(_bubbleBack, {engine::Value(id), engine::Value(false)}); }
void PlotConfig::triggerBuildingFinish() { engine::invoke(_buildingFinishBack); }
void PlotConfig::triggerComplete() { engine::invoke(_compBack); }
void PlotConfig::triggerEnd() { engine::invoke(_endBack); }

void PlotConfig::giveBack() {
  for (std::size_t i = 0; i < _objects.size(); ++i) {
    GameObject* obj = _objects[i].get();
    if (!obj) continue;
    if (auto* animator = PlotUtil::GetComponentInChildren<PlotAnimator>(obj)) animator->executor = nullptr;
    Transform* parent = i < _parents.size() ? _parents[i].get() : nullptr;
    // The recorded parent decides: the plot itself means the object belongs to the plot and is
    // destroyed, any other goes back there. A null parent, as for a borrowed root object, puts it
    // at the top level again. World placement is kept.
    if (parent == transform()) engine::Destroy(obj);
    else obj->transform()->SetParent(parent, true);
    _objects[i] = nullptr;
  }
}

void PlotConfig::End() {
  if (engine::Animation* b = _behaviour.get()) {
    b->setEnabled(false);
    b->Stop();
  }
  // Cleared before giveBack destroys objects, so no entry for them is left. A broadcast that is
  // under way sees the empty list and stops.
  _playList.clear();
  _storyDialogueBack = _bubbleBack = _buildingFinishBack = nullptr;
  giveBack();
}

void PlotConfig::Destory() { engine::Destroy(gameObject()); }

void PlotConfig::Edit() {
  if (engine::Animation* b = _behaviour.get()) b->setEnabled(true);
  // Only grows the list, so paths beyond the current objects are kept.
  if (_objectPaths.size() < _objects.size()) _objectPaths.resize(_objects.size());
  for (std::size_t i = 0; i < _objects.size(); ++i) {
    GameObject* obj = _objects[i].get();
    if (!obj) continue;
    _objectPaths[i] = PlotUtil::GetPath(obj->transform()) + obj->name();
    engine::log::info("_objectPaths [{}] >> {}", i, PlotUtil::CharacterRoot(obj));
    // Emptying the slot makes the next Play look the object up by the path just written.
    _objects[i] = nullptr;
  }
}

// check looks up clip events among registered operations, so removing or renaming one here makes
// Play refuse plots whose clips call it.
void PlotConfig::bind(engine::TypeRegistry::Builder<PlotConfig>& c) {
  using engine::Script;
  using engine::Serialized;
  using Self = PlotConfig;
  c.base<PlotAnimation>().script();
  c.field("_objectPaths", &Self::_objectPaths);
  c.field("_objects", &Self::_objects);
  c.field("_parents", &Self::_parents);
  c.field("_open", &Self::_open, Script);
  c.field("refusal", &Self::refusal, Script | engine::ReadOnly);
  c.method("Play", &Self::Play);
  c.method("trigger", &Self::trigger);
  c.method("setOpenState", &Self::setOpenState);
  c.method("stopAni", &Self::stopAni);
  c.method("jumpTargetFrame", &Self::jumpTargetFrame);
  c.method("pauseAni", &Self::pauseAni);
  c.method("resumeAni", &Self::resumeAni);
  c.method("DelayAddPrefab", &Self::DelayAddPrefab);
  c.method("toBack", &Self::toBack);
  c.method("triggerStoryDialogue", &Self::triggerStoryDialogue);
  c.method("triggerBubble", &Self::triggerBubble);
  c.method("triggerBuildingFinish", &Self::triggerBuildingFinish);
  c.method("triggerComplete", &Self::triggerComplete);
  c.method("triggerEnd", &Self::triggerEnd);
  c.method("toStoryDialogueBack", &Self::toStoryDialogueBack);
  c.method("toBubbleBack", &Self::toBubbleBack);
  c.method("toBuildingFinishBack", &Self::toBuildingFinishBack);
  c.method("toCompleteBack", &Self::toCompleteBack);
  c.method("toEndBack", &Self::toEndBack);
  c.method("toInitBack", &Self::toInitBack);
  c.method("End", &Self::End);
  c.method("Destory", &Self::Destory);
  c.method("Edit", &Self::Edit);
  c.staticMethod("isEdit", &Self::isEdit);
}

// ---- hanging points ----

engine::Transform* PlotHangingPoint::targetOf(const std::string& name) const {
  // Slashes on both sides demand a whole segment: in "hall/door/lamp" the point "door" matches but
  // "doo" does not. Going backwards lets the last of several matching points win.
  for (auto it = _parents.rbegin(); it != _parents.rend(); ++it)
    if (Transform* p = it->get(); p && name.find("/" + p->gameObject()->name() + "/") != std::string::npos) return p;
  return nullptr;
}

void PlotHangingPoint::receive(const std::string& name, bool) {
  // Comes first, so an object brought in below does not receive the very event that loaded it.
  // Names not addressed to this hanging point are passed on too.
  broadcast(_playList, name);
  if (_parents.empty() || name.find(gameObject()->name() + "/") == std::string::npos) return;
  Transform* target = targetOf(name);
  if (!target) return;
  // The key is what follows the last slash: "hall/door/lamp@to" gives "lamp@to", and cutting at
  // the marker leaves "lamp" as the name to look for in `_gos`.
  const std::string key = name.substr(name.rfind('/') + 1);
  const auto moveOnto = [&](std::string_view marker, Transform* onto) {
    auto it = lastNamed(_gos, std::string_view(key).substr(0, key.rfind(marker)));
    if (it == _gos.end()) return;
    Transform* t = (*it)->transform();
    t->SetParent(onto, true);
    // SetParent keeps the world placement, so position and rotation are zeroed afterwards to put
    // the object exactly on its new parent. Its scale is not touched.
    t->setLocalPosition(glm::vec3(0));
    t->setLocalRotation(glm::quat(1, 0, 0, 0));
  };
  if (key.find("@rem") != std::string::npos) {
    auto it = lastNamed(_gos, std::string_view(key).substr(0, key.rfind("@rem")));
    if (it == _gos.end()) return;
    GameObject* go = it->get();
    _gos.erase(it);
    // Must precede Destroy, because it walks the object's components to find the entries to drop.
    removePlotEvent(go);
    engine::Destroy(go);
  } else if (key.find("@to") != std::string::npos) {
    moveOnto("@to", transform());
  } else if (key.find("@go") != std::string::npos) {
    moveOnto("@go", target);
  } else {
    const std::array<engine::Value, 2> args{engine::Value(key), engine::Value(target->id())};
    if (GameObject* go = objectResult(frame::ScriptBridge::call("PlotLoader", "loadObject", args))) pushPlotEvent(go);
  }
}

void PlotHangingPoint::pushPlotEvent(GameObject* go) {
  if (!go) return;
  _gos.emplace_back(go);
  std::vector<PlotEvent*> receivers;
  PlotUtil::collectBelow<PlotEvent>(go, false, receivers);
  for (PlotEvent* r : receivers) {
    // Newcomers get the hanging point's executor, not the hanging point itself: their triggers go
    // straight to the config, while broadcasts reach them through this `_playList`.
    r->executor = executor;
    addOnce(_playList, r);
  }
}

void PlotHangingPoint::removePlotEvent(GameObject* go) {
  std::vector<PlotEvent*> receivers;
  PlotUtil::collectBelow<PlotEvent>(go, false, receivers);
  for (PlotEvent* r : receivers) {
    r->executor = nullptr;
    removeReceiver(_playList, r);
  }
}

void PlotHangingPoint::bind(engine::TypeRegistry::Builder<PlotHangingPoint>& c) {
  c.base<PlotEvent>();
  c.field("_parents", &PlotHangingPoint::_parents, engine::Serialized);
}

}  // namespace story
