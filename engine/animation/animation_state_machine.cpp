/*
 * Plays clips through named states: a controller holds the states and transitions as plain data,
 * and an animator keeps the current state, its clock and its parameters. On each sample the
 * animator first looks for one transition to take, then fires the clip's events between the old
 * and the new time, then stores the new time and goes on to the next state if a clip that does not
 * loop has ended. Only enter puts the animator into a state; it counts up serial_, by which sample
 * notices that an event handler changed the state under it.
 */
#include "engine/animation/animation_state_machine.h"

#include <algorithm>
#include <cmath>

#include "engine/content/builtin_resources.h"
#include "engine/core/log.h"

namespace engine {

namespace {
std::string textOf(const Value& map, std::string_view key) {
  const Value* v = map.field(key);
  return v && v->kind() == ValueKind::String ? v->asString() : std::string();
}
}  // namespace

// ---- controller ----

std::shared_ptr<AnimatorController> AnimatorController::create(std::string name) {
  // make_shared needs a public constructor; the private Token argument keeps other code to this
  // function.
  auto c = std::make_shared<AnimatorController>(Token{});
  c->setType(registry().find<AnimatorController>());
  c->name = std::move(name);
  return c;
}

const AnimatorController::State* AnimatorController::findState(std::string_view state) const {
  for (const State& s : states)
    if (s.name == state) return &s;
  return nullptr;
}

std::vector<std::shared_ptr<AnimationClip>> AnimatorController::animationClips() const {
  std::vector<std::shared_ptr<AnimationClip>> out;
  for (const State& s : states)
    if (s.clip && std::find(out.begin(), out.end(), s.clip) == out.end()) out.push_back(s.clip);
  return out;
}

// States are read before transitions, since each transition's target is looked up among them. A
// failure drops the half-built controller, so the caller gets a whole one or null.
std::shared_ptr<AnimatorController> AnimatorController::fromValue(const Value& d, std::string* error) {
  auto failed = [&](std::string why) {
    if (error) *error = std::move(why);
    return std::shared_ptr<AnimatorController>();
  };
  if (d.kind() != ValueKind::Map) return failed("the controller is not a table");
  auto c = create(textOf(d, "name"));
  c->defaultState = textOf(d, "defaultState");
  if (const Value* states = d.field("states")) {
    if (states->kind() != ValueKind::List) return failed("/states is not a list");
    for (std::size_t i = 0; i < states->asList().size(); ++i) {
      const Value& s = states->asList()[i];
      State st;
      st.name = textOf(s, "name");
      if (st.name.empty()) return failed("/states/" + std::to_string(i) + ": the state has no name");
      if (const std::string path = textOf(s, "clip"); !path.empty()) {
        auto* clip = BuiltinResources::Load<AnimationClip>(path);
        if (!clip) return failed("/states/" + std::to_string(i) + "/clip: no clip at " + path);
        // Load gives a plain pointer; the shared one keeps the clip alive as long as the state.
        st.clip = clip->shared_from_this();
      }
      if (const Value* sp = s.field("speed"); sp && sp->isNumber()) st.speed = static_cast<float>(sp->asNumber());
      st.next = textOf(s, "next");
      c->states.push_back(std::move(st));
    }
  }
  if (const Value* ts = d.field("transitions")) {
    if (ts->kind() != ValueKind::List) return failed("/transitions is not a list");
    for (const Value& t : ts->asList()) {
      Transition tr{textOf(t, "from"), textOf(t, "to"), textOf(t, "trigger"), textOf(t, "bool")};
      if (const Value* v = t.field("value"); v && v->kind() == ValueKind::Bool) tr.boolValue = v->asBool();
      if (!c->findState(tr.to)) return failed("a transition goes to the unknown state \"" + tr.to + "\"");
      c->transitions.push_back(std::move(tr));
    }
  }
  if (!c->defaultState.empty() && !c->findState(c->defaultState))
    return failed("/defaultState: no state \"" + c->defaultState + "\"");
  return c;
}

void AnimatorController::bind(TypeRegistry::Builder<AnimatorController>& c) {
  c.base<Object>().script();
  c.field("name", &AnimatorController::name, Script);
  c.property("animationClips", [](const AnimatorController* a) { return a->animationClips(); });
}

// ---- animator ----

Animator::~Animator() { stopSampling(); }

// An inactive animator only stores the controller; OnEnable enters the default state later.
void Animator::setRuntimeAnimatorController(std::shared_ptr<AnimatorController> controller) {
  controller_ = std::move(controller);
  state_.clear();
  if (controller_ && isActiveAndEnabled()) enter(controller_->defaultState, 0);
}

void Animator::setControllerValue(const Value& description) {
  std::string error;
  auto c = AnimatorController::fromValue(description, &error);
  if (!c) {
    log::error("animator on {}: {}", gameObject() ? gameObject()->name() : std::string("?"), error);
    return;
  }
  description_ = description;
  setRuntimeAnimatorController(std::move(c));
}

// A parameter that was not set reads as false, so a transition with boolValue false can be taken
// before any SetBool.
bool Animator::GetBool(const std::string& name) const {
  auto it = bools_.find(name);
  return it != bools_.end() && it->second;
}
float Animator::GetFloat(const std::string& name) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? 0.0f : it->second;
}
int Animator::GetInteger(const std::string& name) const {
  auto it = ints_.find(name);
  return it == ints_.end() ? 0 : it->second;
}

void Animator::Play(std::string_view state, float normalizedTime) {
  // The name is copied because the view may point into state_, which enter clears before its
  // lookup.
  if (controller_ && controller_->findState(state)) enter(std::string(state), normalizedTime);
}

void Animator::enter(const std::string& state, float normalizedTime) {
  state_.clear();
  if (!controller_ || controller_->states.empty()) return;
  const AnimatorController::State* s = controller_->findState(state);
  if (!s) s = &controller_->states.front();
  state_ = s->name;
  const float length = s->clip ? s->clip->length : 0.0f;
  time_ = std::max(0.0f, normalizedTime) * length;
  fresh_ = true;
  ++serial_;
}

// time_ is neither wrapped nor clamped: 2.5 s into a 2 s clip reads 1.25, also when a finished
// clip is held. No clip or a zero length reads 0.
float Animator::normalizedTime() const {
  const AnimatorController::State* s = controller_ ? controller_->findState(state_) : nullptr;
  return s && s->clip && s->clip->length > 0 ? static_cast<float>(time_ / s->clip->length) : 0.0f;
}

void Animator::sample(float dt) {
  if (!controller_ || state_.empty()) return;
  // List order decides: the first transition that applies is taken, and the rest wait for the next
  // sample.
  for (const auto& t : controller_->transitions) {
    if (!t.from.empty() && t.from != state_) continue;
    bool take = false;
    if (!t.trigger.empty()) {
      auto it = triggers_.find(t.trigger);
      if (it != triggers_.end() && it->second) {
        triggers_.erase(it);
        take = true;
      }
    } else if (!t.boolParameter.empty()) {
      // The target must differ from the current state, or a parameter left set would restart it on
      // each sample. A trigger has no such test and can restart the current state.
      take = GetBool(t.boolParameter) == t.boolValue && t.to != state_;
    }
    if (take) {
      enter(t.to, 0);
      break;
    }
  }
  // Looked up after the transitions, so a state just entered already advances by this dt.
  const AnimatorController::State* s = controller_->findState(state_);
  if (!s || !s->clip) return;
  // Held: a handler may replace the controller while the events fire.
  const std::shared_ptr<AnimatorController> keep = controller_;
  const std::shared_ptr<AnimationClip> clip = s->clip;
  const std::string next = s->next;
  const std::uint64_t serial = serial_;
  const double from = time_;
  // Both speeds multiply: a dt of 0.1 with speed 2 and state speed 0.5 moves the clock by 0.1 s.
  const double to = from + static_cast<double>(dt) * speed * s->speed;
  const bool loops = clip->wrapMode == WrapMode::Loop || clip->wrapMode == WrapMode::PingPong;
  // A clip that does not loop fires only up to its length: a step from 0.9 to 1.2 in a 1 s clip
  // covers 0.9 to 1.0, and from 1.2 on nothing more fires.
  if (loops) fireClipEvents(gameObject(), *clip, clip->wrapMode, from, to, fresh_, &serial_, serial);
  else if (from <= clip->length) fireClipEvents(gameObject(), *clip, WrapMode::Once, from, std::min<double>(to, clip->length), fresh_, &serial_, serial);
  // If a handler entered a state, enter has already set time_ and fresh_ for it, and the lines
  // below would overwrite them.
  if (serial_ != serial || !isActiveAndEnabled()) return;
  fresh_ = false;
  time_ = to;
  // The overshoot is dropped: the next state starts at 0.
  if (!loops && time_ >= clip->length && !next.empty()) enter(next, 0);
}

void Animator::OnEnable() {
  startSampling();
  if (controller_) enter(controller_->defaultState, 0);
}

void Animator::OnDisable() { stopSampling(); }

void Animator::bind(TypeRegistry::Builder<Animator>& c) {
  c.base<Behaviour>().script();
  // Assigning this property parses the table through setControllerValue; a controller set from
  // code leaves description_ as it was.
  c.property("controller", &Animator::controllerValue, &Animator::setControllerValue, Serialized);
  c.property("runtimeAnimatorController", [](const Animator* a) { return a->runtimeAnimatorController().get(); });
  c.field("speed", &Animator::speed);
  c.method("Play", &Animator::Play);
  c.method("SetTrigger", &Animator::SetTrigger);
  c.method("ResetTrigger", &Animator::ResetTrigger);
  c.method("SetBool", &Animator::SetBool);
  c.method("GetBool", &Animator::GetBool);
  c.method("SetFloat", &Animator::SetFloat);
  c.method("GetFloat", &Animator::GetFloat);
  c.method("SetInteger", &Animator::SetInteger);
  c.method("GetInteger", &Animator::GetInteger);
  c.method("IsInState", &Animator::IsInState);
  c.property("normalizedTime", &Animator::normalizedTime);
}

}  // namespace engine
