/*
 * Drives animation from timeline clips. Some handlers walk the tracks of the playing timeline for
 * a bound object or role and start a list, a clip or a turn on it; others pass names to the plot
 * or an event index to an equipment. The two list clips remember the components they add, and
 * OnClipDestroyed takes them off again, also when OnGraphStop reaches it while the player still
 * reports playing. Each bind registers the settings of its class by name, and leaves out run-time
 * state such as flags and references.
 */
#include "story/clips/anim_clips.h"

#include "engine/animation/animation.h"
#include "engine/animation/animation_state_machine.h"
#include "engine/core/routine.h"
#include "engine/core/world.h"
#include "story/plot_util.h"
#include "town/random_loop_play.h"
#include "town/town_support.h"

namespace story {

using engine::Serialized;

namespace {

// The first output whose bound object is a scene object of that name, or an animator on one.
engine::GameObject* boundByName(engine::TimelinePlayer* pd, const std::string& name) {
  // Tracks are tried in asset order. An unbound track gives null, fails both casts and is passed
  // over. For a bound Animator the result is the object that carries it, so callers get a
  // GameObject in either case.
  if (!pd || !pd->asset()) return nullptr;
  for (const engine::TimelineTrack& track : pd->asset()->tracks) {
    engine::Object* bound = pd->GetGenericBinding(track.sourceKey);
    if (auto* go = dynamic_cast<engine::GameObject*>(bound); go && go->name() == name) return go;
    if (auto* a = dynamic_cast<engine::Animator*>(bound); a && a->gameObject()->name() == name) return a->gameObject();
  }
  return nullptr;
}

// Names that findClip cannot resolve are dropped and the order is kept: of three names whose
// second is unknown, the result holds the first and third. The result can therefore be shorter
// than the input, or empty.
std::vector<std::shared_ptr<engine::AnimationClip>> clipsNamed(const std::vector<std::string>& names) {
  std::vector<std::shared_ptr<engine::AnimationClip>> out;
  for (const std::string& n : names)
    if (auto clip = PlotUtil::findClip(n)) out.push_back(std::move(clip));
  return out;
}

// A fresh list on `go`, replacing the one it carries.
town::PlayAnimationList* putList(engine::GameObject* go, std::vector<std::shared_ptr<engine::AnimationClip>> clips,
                                 town::PlayAnimationListType type, bool cross, float fade) {
  // The old list is looked up before the new one is added, so that GetComponent cannot hand back
  // the new component for destruction.
  if (auto* old = go->GetComponent<town::PlayAnimationList>()) engine::Destroy(old);
  auto* list = go->AddComponent<town::PlayAnimationList>();
  list->list = std::move(clips);
  list->type = type;
  list->_iscross = cross;
  list->_fade = fade;
  return list;
}

// Null is accepted because a clip that found no object has no list to remove. The list is stopped
// before it is destroyed.
void takeOff(town::PlayAnimationList* list) {
  if (!list) return;
  list->Stop();
  engine::Destroy(list);
}

// The role is held as a Ref and fetched again after the wait, since it may be gone by the end of
// the frame. The angle is absolute, not added to the present one: 90 sets the local angles to (0,
// 90, 0), and doing so twice changes nothing more.
engine::Routine turnAtEndOfFrame(engine::Ref<town::Role> role, int angle) {
  co_await engine::EndOfFrame{};
  if (town::Role* r = role.get())
    if (engine::Animation* skin = r->skin()) skin->transform()->setLocalEulerAngles(glm::vec3(0, static_cast<float>(angle), 0));
}

}  // namespace

// ---- lists ----

void PlayAnimList::OnClipStart(const Context&) {
  engine::TimelinePlayer* pd = player();
  if (!pd || _isOn) return;
  // Set before the settings and the target are checked, so a further start does nothing while the
  // flag stands, even if this one found no object.
  _isOn = true;
  if (!pd->asset() || _list.empty()) return;
  engine::GameObject* go = boundByName(pd, _name);
  if (!go) return;
  _play = putList(go, clipsNamed(_list), _type, _iscross, _fade);
}

void PlayAnimList::OnGraphStop(const Context& c) {
  // A stop seen while the player still reports playing removes the list at once. Otherwise removal
  // is left to OnClipDestroyed.
  if (engine::TimelinePlayer* pd = player(); pd && pd->playing()) OnClipDestroyed(c);
}

void PlayAnimList::OnClipDestroyed(const Context&) {
  takeOff(_play.get());
  // Forgetting the list makes a second call harmless, which matters because both OnGraphStop and
  // the clip's own destruction can lead here.
  _play = nullptr;
}

void PlayAnimList::bind(engine::TypeRegistry::Builder<PlayAnimList>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_name", &PlayAnimList::_name, Serialized);
  c.field("_list", &PlayAnimList::_list, Serialized);
  c.field("_type", &PlayAnimList::_type, Serialized);
  c.field("_iscross", &PlayAnimList::_iscross, Serialized);
  c.field("_fade", &PlayAnimList::_fade, Serialized);
}

bool MultiRolePlayAniList::Entry::read(const engine::ValueMap& m) {
  // The key check comes first and short-circuits: when it refuses the map, texts is not called and
  // _acList keeps its old value.
  return entry::onlyKeys(m, {"_acList"}) && entry::texts(m, "_acList", _acList);
}

engine::ValueMap MultiRolePlayAniList::Entry::write() const {
  // The key must stay the one that read accepts, or a written entry could not be read back.
  return {{engine::Value("_acList"), engine::ValueTraits<std::vector<std::string>>::to(_acList)}};
}

void MultiRolePlayAniList::OnClipStart(const Context&) {
  engine::TimelinePlayer* pd = player();
  if (!pd || _isOn) return;
  _isOn = true;
  if (!pd->asset() || _list.empty()) return;
  // Engages the optional even if no name matches afterwards; OnClipDestroyed then walks an empty
  // vector.
  _plays.emplace();
  // Names and entries are paired by index up to the shorter of the two: with three names and two
  // entries, the third name gets no list. If two names resolve to the same object, the later list
  // replaces the earlier, because putList keeps one per object. Cross-fading and the 0.25 fade are
  // fixed here, unlike in PlayAnimList, where they are settings.
  for (std::size_t i = 0; i < _names.size() && i < _list.size(); ++i)
    if (engine::GameObject* go = boundByName(pd, _names[i]))
      _plays->emplace_back(putList(go, clipsNamed(_list[i]._acList), _type, true, 0.25f));
}

void MultiRolePlayAniList::OnGraphStop(const Context& c) {
  if (engine::TimelinePlayer* pd = player(); pd && pd->playing()) OnClipDestroyed(c);
}

void MultiRolePlayAniList::OnClipDestroyed(const Context&) {
  if (_plays)
    for (const auto& list : *_plays) takeOff(list.get());
  _plays.reset();
}

void MultiRolePlayAniList::bind(engine::TypeRegistry::Builder<MultiRolePlayAniList>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_names", &MultiRolePlayAniList::_names, Serialized);
  c.field("_type", &MultiRolePlayAniList::_type, Serialized);
  entriesField(c, "_list", &MultiRolePlayAniList::_list);
}

// ---- loops ----

void PlayAnimLoop::OnClipPause(const Context&) {
  // The string member `player` hides the inherited function of that name, so the function has to
  // be called with its class qualifier.
  if (PlotTimeline* p = plot(); p && PTLBehaviourBase::player()) p->PlayAniLoop(anim, player);
}

void PlayAnimLoop::bind(engine::TypeRegistry::Builder<PlayAnimLoop>& c) {
  c.base<PTLBehaviourBase>();
  c.field("anim", &PlayAnimLoop::anim, Serialized);
  c.field("player", &PlayAnimLoop::player, Serialized);
}

void PlayAnimation::OnClipStart(const Context&) {
  // The lookup result is passed on untested, so loopAnimation receives null when the clip name is
  // not found.
  if (PlotTimeline* p = plot(); p && player()) p->loopAnimation(_name, PlotUtil::findClip(_loopClip));
}

void PlayAnimation::bind(engine::TypeRegistry::Builder<PlayAnimation>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_name", &PlayAnimation::_name, Serialized);
  c.field("_loopClip", &PlayAnimation::_loopClip, Serialized);
}

void LoopAnimation::OnClipStart(const Context&) {
  engine::TimelinePlayer* pd = player();
  if (!pd || !pd->asset() || _player.empty()) return;
  const std::shared_ptr<engine::AnimationClip> clip = PlotUtil::findClip(_clip);
  // Leaving here, before Pause, keeps a wrong clip name from halting the timeline.
  if (!clip) return;
  engine::Object* found = nullptr;
  for (const engine::TimelineTrack& track : pd->asset()->tracks) {
    engine::Object* bound = pd->GetGenericBinding(track.sourceKey);
    if (engine::GameObject* go = PlotUtil::objectOf(bound); go && go->name() == _player) {
      // The first track whose object has the name decides. If it is bound to a component, the cast
      // below gives null and nothing is played, even if a later track binds the object itself.
      found = bound;
      break;
    }
  }
  // Only a bound scene object (not one of its components) is played on.
  auto* go = dynamic_cast<engine::GameObject*>(found);
  auto* anim = go ? go->GetComponent<engine::Animation>() : nullptr;
  if (!anim) return;
  // Paused only once the clip and the Animation component are both found, since the timeline then
  // waits for something else to resume it.
  pd->Pause();
  // A clip already present under this name is kept, and Play then uses that one rather than the
  // clip found above.
  if (!anim->GetClip(clip->name)) anim->AddClip(clip, clip->name);
  anim->Play(clip->name);
}

void LoopAnimation::bind(engine::TypeRegistry::Builder<LoopAnimation>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_player", &LoopAnimation::_player, Serialized);
  c.field("_clip", &LoopAnimation::_clip, Serialized);
}

// ---- turning ----

void RoleRotation::OnClipStart(const Context&) {
  engine::TimelinePlayer* pd = player();
  PlotTimeline* p = plot();
  if (!pd || !pd->asset()) return;
  for (const engine::TimelineTrack& track : pd->asset()->tracks) {
    if (track.streamName != _streamName) continue;
    // The search ends at the first track of this stream name, even when its binding has no role;
    // _role is then empty and no turn is started.
    _role = PlotUtil::GetComponentInChildren<town::Role>(pd->GetGenericBinding(track.sourceKey));
    break;
  }
  engine::World* w = engine::World::currentOrNull();
  if (_role && p && w) w->routines().start(turnAtEndOfFrame(_role, _angle), p);
}

void RoleRotation::bind(engine::TypeRegistry::Builder<RoleRotation>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_streamName", &RoleRotation::_streamName, Serialized);
  c.field("_angle", &RoleRotation::_angle, Serialized);
}

// ---- equipment events ----

void TimeLineEvent::OnClipStart(const Context&) {
  _isIn = true;
  engine::TimelinePlayer* pd = player();
  if (!pd) return;
  // Looked up afresh at each start, on the object that carries the player. The pause and stop
  // handlers reuse this reference, so without an earlier start they have no equipment to tell.
  _etl = pd->gameObject()->GetComponent<town::EquipmentTimeLine>();
  if (town::EquipmentTimeLine* e = _etl.get()) e->onEvent(_index, false);
}

void TimeLineEvent::OnClipPause(const Context&) {
  if (!player() || !_isIn) return;
  // The pause sends the same index and the same false as the start, so onEvent cannot tell the two
  // apart by its arguments.
  if (town::EquipmentTimeLine* e = _etl.get()) e->onEvent(_index, false);
}

void TimeLineEvent::OnGraphStop(const Context&) {
  engine::TimelinePlayer* pd = player();
  town::EquipmentTimeLine* e = _etl.get();
  // An equipment hears the stop of its own timeline itself; it is told once.
  if (pd && e && e->_pd.get() != pd) e->onStop();
}

void TimeLineEvent::bind(engine::TypeRegistry::Builder<TimeLineEvent>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_index", &TimeLineEvent::_index, Serialized);
}

// ---- visitor animations ----

template <class F>
void PlayRoleAnim::forRoles(F&& f) {
  engine::TimelinePlayer* pd = player();
  if (!pd || !pd->asset()) return;
  // Holding a shared pointer keeps the tracks alive through the loop, even if the callback makes
  // the player drop its asset.
  const std::shared_ptr<engine::TimelineAsset> asset = pd->asset();
  for (const engine::TimelineTrack& track : asset->tracks) {
    // There is no break after a match: several tracks may share the stream name, and the callback
    // runs for the role found on each.
    if (track.streamName != _streamName) continue;
    if (auto* role = PlotUtil::GetComponentInChildren<town::Role>(pd->GetGenericBinding(track.sourceKey), true)) f(*role);
  }
}

void PlayRoleAnim::OnGraphStart(const Context& c) {
  // Done first because forRoles depends on player().
  resolve(c);
  forRoles([this](town::Role& r) {
    if (_IsRandom) {
      // Each candidate is loaded, because the choice among them is made only at clip start.
      for (const std::string& name : _RandomAnim) r.load(name);
    } else {
      r.load(_animName);
    }
  });
}

void PlayRoleAnim::OnClipStart(const Context&) {
  _isin = true;
  forRoles([this](town::Role& r) {
    if (!_IsRandom) {
      r.play(_animName, true);
    } else if (!_RandomAnim.empty()) {
      // Each role draws its own name. The limits passed for three names are 0 and 2; the empty
      // check above keeps the upper limit from becoming -1.
      r.play(_RandomAnim[static_cast<std::size_t>(town::randomInt(0, static_cast<int>(_RandomAnim.size()) - 1))], true);
    }
  });
}

void PlayRoleAnim::bind(engine::TypeRegistry::Builder<PlayRoleAnim>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_streamName", &PlayRoleAnim::_streamName, Serialized);
  c.field("_animName", &PlayRoleAnim::_animName, Serialized);
  c.field("_IsRandom", &PlayRoleAnim::_IsRandom, Serialized);
  c.field("_RandomAnim", &PlayRoleAnim::_RandomAnim, Serialized);
}

}  // namespace story
