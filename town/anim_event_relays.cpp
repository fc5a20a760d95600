/*
 * Turns moments in animation playback into calls on code. AddEvent puts an event carrying a text
 * key into a clip; when the clip fires it, OnAnimEvent looks the key up in eventsMap and calls the
 * listeners stored there. spineAnim chains skeletal animations by choosing the next one in each
 * completion callback. longAnimation and playanimend use the animation's end callback to switch
 * the animator off, and longAnimation's Update later switches it on again at random. Awake and
 * Start fetch the components that the other methods work on, so they have to run first.
 */
#include "town/anim_event_relays.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "town/town_support.h"

namespace town {

// ---- BuildingsAnimEventListener ----

void BuildingsAnimEventListener::AnimEvent::AddListener(engine::CallablePtr listener) {
  if (listener) m_animEvent.push_back(std::move(listener));
}

// Compares with equals and not by pointer, and erases every match, so a listener added twice is
// gone after one call.
void BuildingsAnimEventListener::AnimEvent::RemoveListener(const engine::CallablePtr& listener) {
  if (!listener) return;
  std::erase_if(m_animEvent, [&](const engine::CallablePtr& f) { return f && f->equals(*listener); });
}

void BuildingsAnimEventListener::AnimEvent::Invoke(const engine::Value& arg) {
  // A listener may add or remove listeners; this pass calls the ones present when it began.
  const auto listeners = m_animEvent;
  for (const auto& f : listeners) invoke(f, {arg});
}

void BuildingsAnimEventListener::AnimEvent::bind(engine::TypeRegistry::Builder<AnimEvent>& c) {
  c.base<engine::Object>().script();
  c.field("arg0", &AnimEvent::arg0, engine::Script | engine::ReadOnly);
  c.method("AddListener", &AnimEvent::AddListener);
  c.method("RemoveListener", &AnimEvent::RemoveListener);
  c.method("RemoveAllListeners", &AnimEvent::RemoveAllListeners);
  // Invoke is overloaded, so the casts are needed to name which form each registration takes.
  c.method("Invoke", static_cast<void (AnimEvent::*)()>(&AnimEvent::Invoke));
  c.method("Invoke", static_cast<void (AnimEvent::*)(const engine::Value&)>(&AnimEvent::Invoke));
}

void BuildingsAnimEventListener::Awake() { animator = gameObject()->GetComponent<engine::Animator>(); }

// Reusing the existing component keeps all callbacks for one object in a single eventsMap.
BuildingsAnimEventListener* BuildingsAnimEventListener::Get(engine::GameObject* go) {
  if (!go) return nullptr;
  if (auto* l = go->GetComponent<BuildingsAnimEventListener>()) return l;
  return go->AddComponent<BuildingsAnimEventListener>();
}

std::string BuildingsAnimEventListener::eventKey(const std::string& animName, float time) {
  // The shortest text that reads back as the same number: 0.5 and 0.50 give one key.
  return fmt::format("{}_{}", animName, time);
}

// The first call for a key creates the record and the clip event; later calls with that key only
// add a callback. For example, "open" at 0.5 gives the key "open_0.5", and a second call with the
// same pair joins that record. Nothing is changed when the result is false.
bool BuildingsAnimEventListener::AddEvent(const std::string& animName, float time, engine::CallablePtr callback) {
  engine::Animator* a = animator.get();
  const auto* controller = a ? a->runtimeAnimatorController().get() : nullptr;
  if (!controller) return false;
  std::shared_ptr<engine::AnimationClip> clip;
  for (const auto& c : controller->animationClips())
    if (c->name == animName) {
      clip = c;
      break;
    }
  if (!clip) return false;
  const std::string key = eventKey(animName, time);
  if (auto it = eventsMap.find(key); it != eventsMap.end()) {
    it->second->AddListener(std::move(callback));
    return true;
  }
  engine::ClipEvent e;
  e.time = time;
  e.functionName = "OnAnimEvent";
  e.stringParameter = key;
  auto record = std::make_unique<AnimEvent>();
  record->setType(engine::registry().find<AnimEvent>());
  record->arg0 = e.toValue();
  // A null callback is dropped here, yet the record and the clip event are still made and the
  // result is true.
  record->AddListener(std::move(callback));
  eventsMap.emplace(key, std::move(record));
  // Objects sharing the clip share its events: one event per key is enough for all of them.
  const auto& events = clip->events();
  if (std::none_of(events.begin(), events.end(), [&](const engine::ClipEvent& x) { return x == e; })) clip->AddEvent(e);
  return true;
}

// Accepts the event as a table or its bare key. A clip shared with other objects can deliver keys
// registered only by them; those are not in this map and are ignored. Other kinds of value leave
// the key empty, which matches no entry because eventKey puts an underscore in each key.
void BuildingsAnimEventListener::OnAnimEvent(const engine::Value& animEvent) {
  std::string key;
  if (animEvent.kind() == engine::ValueKind::Map) {
    for (const auto& [k, v] : animEvent.asMap())
      if (k.kind() == engine::ValueKind::String && k.asString() == "stringParameter") key = v.asString();
  } else if (animEvent.kind() == engine::ValueKind::String) {
    key = animEvent.asString();
  }
  // Calls Invoke without an argument, so listeners receive the arg0 stored by AddEvent and not the
  // animEvent passed in.
  if (auto it = eventsMap.find(key); it != eventsMap.end()) it->second->Invoke();
}

void BuildingsAnimEventListener::bind(engine::TypeRegistry::Builder<BuildingsAnimEventListener>& c) {
  c.base<engine::Behaviour>().script();
  c.staticMethod("Get", &BuildingsAnimEventListener::Get);
  c.method("AddEvent", &BuildingsAnimEventListener::AddEvent);
  c.method("RemoveEvent", &BuildingsAnimEventListener::RemoveEvent);
  c.method("OnAnimEvent", &BuildingsAnimEventListener::OnAnimEvent);
  // Builds a fresh table from key to record id on each read, so changing that table does not touch
  // the listeners.
  c.property("eventsMap", [](const BuildingsAnimEventListener* l) {
    engine::ValueMap out;
    for (const auto& [k, r] : l->eventsMap) out.emplace_back(engine::Value(k), engine::Value(r->id()));
    return out;
  });
}

// ---- spineAnim ----

spineAnim::~spineAnim() {
  if (engine::SkeletonAnimation* s = _skinanim.get()) s->removeListener(subscription_);
}

void spineAnim::Start() {
  _skinanim = gameObject()->GetComponent<engine::SkeletonAnimation>();
  engine::log::info("spineAnim {}: skeletal animation {}", gameObject()->name(), _skinanim ? "found" : "missing");
  // Start only subscribes and plays nothing itself: the loop begins when the skeleton completes an
  // animation it is already playing.
  if (engine::SkeletonAnimation* s = _skinanim.get())
    subscription_ = s->addCompleteListener([self = engine::Ref<spineAnim>(this)](engine::TrackEntry& e) {
      if (spineAnim* a = self.get()) a->playNextAnim(e);
    });
}

void spineAnim::playNextAnim(engine::TrackEntry&) { PlayAnim("idle_" + GetNext()); }

void spineAnim::PlayAnim(const std::string& animName) {
  if (engine::SkeletonAnimation* s = _skinanim.get()) s->SetAnimation(0, animName, false);
}

// Equal names mean a pose was held last, and different names mean a transition was. From the
// initial "kanwanjia1" in both, a call may pick "sikao" and return "kanwanjia1_sikao"; the next
// call sets currAnim to "sikao" and returns "sikao1" or "sikao2"; the one after that starts a new
// transition.
std::string spineAnim::GetNext() {
  static const std::vector<std::string> watching{"kanwanjia1", "kanwanjia2"};
  static const std::vector<std::string> looking{"kanyou", "sikao", "kanshang"};
  auto pick = [](const std::vector<std::string>& from) { return from[static_cast<std::size_t>(randomInt(0, static_cast<int>(from.size()) - 1))]; };
  auto in = [](const std::vector<std::string>& set, const std::string& s) { return std::find(set.begin(), set.end(), s) != set.end(); };
  if (currAnim == animname) {
    // A pose has finished: move to a different pose.
    std::string next;
    // Picking from the other group ensures that next differs from animname, which is how the
    // following call recognises that a transition has just played.
    if (in(looking, animname)) next = pick(watching);
    else if (in(watching, animname)) next = pick(looking);
    else next = animname;
    const std::string transition = currAnim + "_" + next;
    animname = next;
    return transition;
  }
  // A transition has finished: hold the pose it led to.
  currAnim = animname;
  // The watching names already end in their number, so no variant is appended.
  if (in(watching, animname)) return animname;
  const int variant = in(looking, animname) ? randomInt(1, 2) : -1;
  return animname + std::to_string(variant);
}

void spineAnim::bind(engine::TypeRegistry::Builder<spineAnim>& c) {
  c.base<engine::Behaviour>();
  c.field("animname", &spineAnim::animname);
  c.field("currAnim", &spineAnim::currAnim);
  c.method("PlayAnim", &spineAnim::PlayAnim);
}

// ---- longAnimation, playanimend ----

void longAnimation::Start() {
  anim = gameObject()->GetComponent<engine::Animator>();
  animevent = gameObject()->GetComponent<AnimationEvent>();
  // longAnimation and playanimend both assign onPlayEnd, so if they share an object, the callback
  // of the later Start is the one that stays.
  if (AnimationEvent* e = animevent.get())
    e->onPlayEnd = hostFunction([self = engine::Ref<longAnimation>(this)](std::span<const engine::Value>) {
      longAnimation* l = self.get();
      if (!l) return;
      if (engine::Animator* a = l->anim.get()) a->setEnabled(false);
      l->isplay = false;
      l->wait = 0;
    });
}

void longAnimation::Update() {
  engine::Animator* a = anim.get();
  // Idle time is counted only while the animator is off, so an animator that starts enabled must
  // first reach its end event.
  if (!a || !animevent || isplay || a->enabled()) return;
  wait += static_cast<float>(engine::World::current().time().deltaTime);
  // A failed draw leaves wait as it is, so past 3 s there is a new draw each frame, about 4.5
  // frames on average until one succeeds.
  if (wait >= 3 && randomInt(1, 9) <= 2) {
    a->setEnabled(true);
    isplay = true;
  }
}

void longAnimation::bind(engine::TypeRegistry::Builder<longAnimation>& c) {
  c.base<engine::Behaviour>();
  c.field("wait", &longAnimation::wait, engine::Script);
  c.field("isplay", &longAnimation::isplay, engine::Script);
}

void playanimend::Start() {
  aeven = gameObject()->GetComponent<AnimationEvent>();
  anim = gameObject()->GetComponent<engine::Animator>();
  // The callback holds the object and not this component, and looks the animator up when the end
  // event arrives.
  if (AnimationEvent* e = aeven.get())
    e->onPlayEnd = hostFunction([go = engine::Ref<engine::GameObject>(gameObject())](std::span<const engine::Value>) {
      if (engine::GameObject* g = go.get())
        if (auto* a = g->GetComponent<engine::Animator>()) a->setEnabled(false);
    });
}

void playanimend::bind(engine::TypeRegistry::Builder<playanimend>& c) { c.base<engine::Behaviour>(); }

}  // namespace town
