#include "engine/animation/animation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/content/builtin_resources.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace engine {

// ---- clip events ----

void sendClipEvent(GameObject* target, const ClipEvent& event) {
  if (!target) return;
  std::vector<Ref<Component>> receivers;
  for (const auto& c : target->components())
    if (c->type() && !c->destroyRequested() && !c->type()->findMethods(event.functionName).empty())
      receivers.emplace_back(c.get());
  for (const Ref<Component>& r : receivers) {
    Component* c = r.get();
    if (!c) continue;
    const MethodInfo* chosen = nullptr;
    Value arg;
    for (const MethodInfo* m : c->type()->findMethods(event.functionName)) {
      if (m->isStatic || m->params.size() > 1) continue;
      if (m->params.empty()) {
        if (!chosen) chosen = m;
        continue;
      }
      const TypeRef& p = m->params[0];
      if (p.any || p.kind == ValueKind::Map) arg = event.toValue();
      else if (p.kind == ValueKind::Int) arg = Value(event.intParameter);
      else if (p.kind == ValueKind::Number) arg = Value(event.floatParameter);
      else if (p.kind == ValueKind::String) arg = Value(event.stringParameter);
      else continue;
      chosen = m;
      break;
    }
    if (!chosen) continue;
    try {
      if (chosen->params.empty()) chosen->call(c, {});
      else chosen->call(c, std::span<const Value>(&arg, 1));
    } catch (const std::exception& e) {
      log::error("animation event {} on {}: {}", event.functionName, target->name(), e.what());
    }
  }
}

void fireClipEvents(GameObject* target, const AnimationClip& clip, WrapMode mode, double from, double to,
                    bool includeStart, const std::uint64_t* serial, std::uint64_t expected) {
  const auto& events = clip.events();
  if (events.empty() || to < from) return;
  const double length = clip.length;
  const bool repeats = (mode == WrapMode::Loop || mode == WrapMode::PingPong) && length > 0;
  auto due = [&](double at) { return (at > from || (includeStart && at == from)) && at <= to; };
  auto fire = [&](const ClipEvent& e) {
    sendClipEvent(target, e);
    return !serial || *serial == expected;
  };
  if (!repeats) {
    for (const ClipEvent& e : events)
      if (due(e.time) && !fire(e)) return;
    return;
  }
  // One cycle after another; a very short clip in a long frame fires at most this many cycles.
  constexpr double maxCycles = 1000;
  const double first = std::floor(from / length);
  const double cycles = std::min(std::floor(to / length) - first, maxCycles);
  if (!std::isfinite(first) || !(cycles >= 0)) return;
  for (int n = 0; n <= static_cast<int>(cycles); ++n) {
    const double k = first + n;
    const bool backwards = mode == WrapMode::PingPong && std::fmod(k, 2.0) != 0;
    const double base = k * length;
    // A ping-pong turn is the end of one pass and the start of the next: its events fire once.
    const bool skipTurn = mode == WrapMode::PingPong && k > 0;
    if (!backwards) {
      for (const ClipEvent& e : events)
        if (!(skipTurn && e.time == 0) && due(base + e.time) && !fire(e)) return;
    } else {
      for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (!(skipTurn && it->time == length) && due(base + (length - it->time)) && !fire(*it)) return;
    }
  }
}

// ---- states ----

void AnimationState::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  if (enabled) {
    enabled_ = true;
    fresh_ = true;
    reachedEnd_ = false;
    if (weight_ <= 0) weight_ = 1;
    ++serial_;
    nextEvent_ = -1;
  } else {
    enabled_ = false;
    fadeSpeed_ = 0;
    ++serial_;
    nextEvent_ = -1;
  }
}

void AnimationState::setTime(float t) {
  time_ = std::max(0.0f, t);
  nextEvent_ = -1;
  fresh_ = true;
}

float AnimationState::normalizedTime() const {
  const float l = length();
  return l > 0 ? static_cast<float>(time_ / l) : 0.0f;
}

void AnimationState::setNormalizedTime(float t) { setTime(t * length()); }

void AnimationState::holdAt(float t, bool fireAtTime) {
  time_ = std::max(0.0f, t);
  nextEvent_ = -1;
  fresh_ = fireAtTime;
  hold_ = true;
}

void AnimationState::start() {
  enabled_ = true;
  time_ = 0;
  fresh_ = true;
  reachedEnd_ = false;
  fadeSpeed_ = 0;
  fadeTarget_ = 1;
  ++serial_;
  nextEvent_ = -1;
}

void AnimationState::stop() {
  enabled_ = false;
  time_ = 0;
  weight_ = 0;
  fadeSpeed_ = 0;
  ++serial_;
  nextEvent_ = -1;
}

void AnimationState::bind(TypeRegistry::Builder<AnimationState>& c) {
  c.base<Object>().script();
  c.property("name", &AnimationState::name);
  c.property("clip", [](const AnimationState* s) { return s->clip(); });
  c.property("enabled", &AnimationState::enabled, &AnimationState::setEnabled);
  c.property("time", &AnimationState::time, &AnimationState::setTime);
  c.property("normalizedTime", &AnimationState::normalizedTime, &AnimationState::setNormalizedTime);
  c.property("length", &AnimationState::length);
  c.property("weight", &AnimationState::weight);
  c.field("speed", &AnimationState::speed, Script);
  c.field("wrapMode", &AnimationState::wrapMode, Script);
}

// ---- the component ----

Animation::~Animation() { stopSampling(); }

void Animation::AddClip(const std::shared_ptr<AnimationClip>& added, const std::optional<std::string>& as) {
  if (!added) return;
  std::string name = as && !as->empty() ? *as : added->name;
  if (AnimationState* s = GetState(name)) {
    s->clip_ = added;
    s->wrapMode = added->wrapMode;
    s->boundClip_ = nullptr;
    s->nextEvent_ = -1;
    return;
  }
  auto s = std::make_shared<AnimationState>();
  s->setType(registry().find<AnimationState>());
  s->name_ = std::move(name);
  s->clip_ = added;
  s->wrapMode = added->wrapMode;
  states_.push_back(std::move(s));
  noteFirstState();
}

void Animation::RemoveClip(std::string_view name) {
  for (auto it = states_.begin(); it != states_.end(); ++it) {
    if ((*it)->name_ != name) continue;
    if (sampling_) removed_.push_back(*it);
    states_.erase(it);
    noteFirstState();
    return;
  }
}

AnimationState* Animation::GetState(std::string_view name) const {
  for (const auto& s : states_)
    if (s->name_ == name) return s.get();
  return nullptr;
}

AnimationClip* Animation::GetClip(std::string_view name) const {
  AnimationState* s = GetState(name);
  return s ? s->clip_.get() : nullptr;
}

bool Animation::Play(std::string_view name) {
  AnimationState* target = GetState(name);
  if (!target) return false;
  for (const auto& s : states_)
    if (s.get() != target && s->enabled_) s->stop();
  target->start();
  target->weight_ = 1;
  return true;
}

void Animation::CrossFade(std::string_view name, float fadeLength) {
  AnimationState* target = GetState(name);
  if (!target) return;
  if (fadeLength <= 0) {
    Play(name);
    return;
  }
  if (!target->enabled_) {
    target->start();
    target->weight_ = 0;
  }
  target->fadeTarget_ = 1;
  target->fadeSpeed_ = 1.0f / fadeLength;
  for (const auto& s : states_) {
    if (s.get() == target || !s->enabled_) continue;
    s->fadeTarget_ = 0;
    s->fadeSpeed_ = 1.0f / fadeLength;
  }
}

void Animation::Stop() {
  for (const auto& s : states_)
    if (s->enabled_ || s->time_ != 0) s->stop();
}

void Animation::Stop(std::string_view name) {
  if (AnimationState* s = GetState(name)) s->stop();
}

bool Animation::IsPlaying(std::string_view name) const {
  AnimationState* s = GetState(name);
  return s && s->enabled_;
}

bool Animation::isPlaying() const {
  return std::any_of(states_.begin(), states_.end(), [](const auto& s) { return s->enabled_; });
}

namespace {

// The clip's own time at playback time `t`, by the wrap mode.
double clipTime(double t, double length, WrapMode mode) {
  if (length <= 0) return 0;
  if (mode == WrapMode::Loop) return t - std::floor(t / length) * length;
  if (mode == WrapMode::PingPong) {
    const double k = std::floor(t / length);
    const double r = t - k * length;
    return std::fmod(k, 2.0) != 0 ? length - r : r;
  }
  return std::min(t, length);
}

glm::vec3 read(const Transform& t, std::uint32_t kind) {
  return kind == 0 ? t.localPosition() : kind == 1 ? t.localEulerAngles() : t.localScale();
}

void write(Transform& t, std::uint32_t kind, glm::vec3 v) {
  if (kind == 0) t.setLocalPosition(v);
  else if (kind == 1) t.setLocalEulerAngles(v);
  else t.setLocalScale(v);
}

// The playback time of the first event after `t`, read through the wrap mode; infinity when none
// comes, -1 when it is not worth knowing ahead (a ping-pong clip, a clip without length).
double nextEventAfter(const AnimationClip& clip, WrapMode mode, double t) {
  const auto& events = clip.events();
  if (events.empty()) return std::numeric_limits<double>::infinity();
  const double length = clip.length;
  if (mode == WrapMode::Loop) {
    if (length <= 0) return -1;
    const double k = std::floor(t / length);
    for (const ClipEvent& e : events)
      if (k * length + e.time > t) return k * length + e.time;
    return (k + 1) * length + events.front().time;
  }
  if (mode == WrapMode::PingPong) return -1;
  for (const ClipEvent& e : events)
    if (e.time > t) return e.time;
  return std::numeric_limits<double>::infinity();
}

}  // namespace

void Animation::bindCurves(AnimationState& s) {
  s.moreBindings_.clear();
  s.bindingCount_ = 0;
  s.ownKinds_ = 0;
  s.boundClip_ = s.clip_.get();
  if (!s.clip_) return;
  s.lengthFor_ = s.clip_->length;
  s.invLength_ = s.clip_->length > 0 ? 1.0 / s.clip_->length : 0.0;
  bool own = true;
  std::uint32_t kinds = 0;
  for (const AnimationCurve& c : s.clip_->curves) {
    Transform* t = c.path.empty() ? transform() : transform()->Find(c.path);
    const auto p = static_cast<std::uint32_t>(c.property);
    const std::uint32_t kind = p / 3;
    const bool self = t == transform();
    std::uint32_t index = 0;
    while (index < groupCount_ && !(group(index).self == self && group(index).target == t && group(index).kind == kind)) ++index;
    if (index == groupCount_) {
      Group g{Ref<Transform>(t), kind, self};
      if (groupCount_ < kInlineGroups) inlineGroups_[groupCount_] = g;
      else moreGroups_.push_back(g);
      ++groupCount_;
    }
    const AnimationState::CurveBinding b{static_cast<std::uint16_t>(index), static_cast<std::uint16_t>(p % 3), 0};
    if (s.bindingCount_ < AnimationState::kInlineBindings) s.inlineBindings_[s.bindingCount_] = b;
    else s.moreBindings_.push_back(b);
    ++s.bindingCount_;
    own = own && self;
    kinds |= 1u << kind;
  }
  if (own && s.bindingCount_ <= AnimationState::kInlineBindings) s.ownKinds_ = kinds;
}

[[gnu::always_inline]] inline void Animation::accumulate(AnimationState& s) {
  const AnimationClip& clip = *s.clip_;
  if (clip.curves.empty() || s.weight_ <= 0) return;
  if (s.boundClip_ != &clip || s.bindingCount_ != clip.curves.size()) bindCurves(s);
  const float t = static_cast<float>(clipTime(s.time_, clip.length, s.wrapMode));
  const float w = s.weight_;
  for (std::size_t i = 0; i < clip.curves.size(); ++i) {
    AnimationState::CurveBinding& b = s.binding(i);
    Group& g = group(b.group);
    g.sum[b.axis] += clip.curves[i].evaluate(t, b.cursor) * w;
    g.weight[b.axis] += w;
  }
  touched_ = true;
}

[[gnu::always_inline]] inline void Animation::applyGroups() {
  if (!touched_) return;
  touched_ = false;
  for (std::size_t i = 0; i < groupCount_; ++i) {
    Group& g = group(i);
    Transform* t = g.self ? own_ : g.target.get();
    if (t && (g.weight.x > 0 || g.weight.y > 0 || g.weight.z > 0)) {
      // Full weight writes the blend; less leaves the rest of the weight to the value already there,
      // and axes no curve wrote keep theirs.
      glm::vec3 v = read(*t, g.kind);
      for (int a = 0; a < 3; ++a) {
        const float w = g.weight[a];
        if (w == 1.0f) v[a] = g.sum[a];
        else if (w > 1.0f) v[a] = g.sum[a] / w;
        else if (w > 0) v[a] = v[a] * (1.0f - w) + g.sum[a];
      }
      write(*t, g.kind, v);
    }
    g.sum = glm::vec3(0.0f);
    g.weight = glm::vec3(0.0f);
  }
}

[[gnu::always_inline]] inline void Animation::fireEvents(AnimationState& s, double from, double to, std::uint64_t serial) {
  const AnimationClip& clip = *s.clip_;
  // Most frames pass no event: the one ahead is known and lies beyond this frame.
  if (to < s.nextEvent_ && !s.fresh_ && s.nextEventsVersion_ == clip.eventsVersion() && s.nextEventWrap_ == s.wrapMode)
    return;
  fireAndFindNext(s, from, to, serial);
}

[[gnu::always_inline]] inline void Animation::writeDirect(AnimationState& s) {
  const AnimationClip& clip = *s.clip_;
  if (s.boundClip_ != &clip || s.bindingCount_ != clip.curves.size()) bindCurves(s);
  // A looping clip's time without a division (the usual case); the others the general way.
  float t;
  if (s.wrapMode == WrapMode::Loop && clip.length == s.lengthFor_ && s.invLength_ > 0) {
    const double k = std::floor(s.time_ * s.invLength_);
    t = static_cast<float>(s.time_ - k * clip.length);
  } else {
    t = static_cast<float>(clipTime(s.time_, clip.length, s.wrapMode));
  }
  if (s.ownKinds_ && own_) {
    writeOwn(s, t);
    return;
  }
  // Each transform vector is read once and written once while its curves come one after another
  // (a clip's usual order); a vector whose curves are spread out is written once per run.
  Transform* target = nullptr;
  Transform* const own = own_;
  std::uint32_t current = ~0u, kind = 0;
  // Three scalars rather than an indexed vector, so the values stay in registers.
  float x = 0, y = 0, z = 0;
  for (std::size_t i = 0; i < clip.curves.size(); ++i) {
    AnimationState::CurveBinding& b = s.binding(i);
    if (b.group != current) {
      if (target) write(*target, kind, glm::vec3(x, y, z));
      const Group& g = group(b.group);
      current = b.group;
      kind = g.kind;
      target = g.self ? own : g.target.get();
      if (target) {
        const glm::vec3 v = read(*target, kind);
        x = v.x;
        y = v.y;
        z = v.z;
      }
    }
    if (!target) continue;
    const float value = clip.curves[i].evaluate(t, b.cursor);
    if (b.axis == 0) x = value;
    else if (b.axis == 1) y = value;
    else z = value;
  }
  if (target) write(*target, kind, glm::vec3(x, y, z));
}

[[gnu::always_inline]] inline void Animation::writeOwn(AnimationState& s, float t) {
  Transform& own = *own_;
  const std::uint32_t kinds = s.ownKinds_;
  // Nine named numbers rather than an indexed array: they stay in registers, and writing the
  // transform back does not wait on stores of single lanes.
  glm::vec3 p{0.0f}, e{0.0f}, k{0.0f};
  if (kinds & 1u) p = own.localPosition();
  if (kinds & 2u) e = own.localEulerAngles();
  if (kinds & 4u) k = own.localScale();
  const AnimationCurve* curves = s.clip_->curves.data();
  const std::uint32_t n = s.bindingCount_;
  using P = AnimationCurve::Property;
  for (std::uint32_t i = 0; i < n; ++i) {
    const float value = curves[i].evaluate(t, s.inlineBindings_[i].cursor);
    switch (curves[i].property) {
      case P::LocalPositionX: p.x = value; break;
      case P::LocalPositionY: p.y = value; break;
      case P::LocalPositionZ: p.z = value; break;
      case P::LocalEulerX: e.x = value; break;
      case P::LocalEulerY: e.y = value; break;
      case P::LocalEulerZ: e.z = value; break;
      case P::LocalScaleX: k.x = value; break;
      case P::LocalScaleY: k.y = value; break;
      case P::LocalScaleZ: k.z = value; break;
    }
  }
  if (kinds & 1u) own.setLocalPosition(p);
  if (kinds & 2u) own.setLocalEulerAngles(e);
  if (kinds & 4u) own.setLocalScale(k);
}

void Animation::fireAndFindNext(AnimationState& s, double from, double to, std::uint64_t serial) {
  const AnimationClip& clip = *s.clip_;
  fireClipEvents(gameObject(), clip, s.wrapMode, from, to, s.fresh_, &s.serial_, serial);
  if (s.serial_ != serial) return;
  s.nextEvent_ = nextEventAfter(clip, s.wrapMode, to);
  s.nextEventsVersion_ = clip.eventsVersion();
  s.nextEventWrap_ = s.wrapMode;
}

void Animation::sample(float dt) {
  // The usual player: one looping clip at full weight, not fading, no event due this frame. Its
  // frame is an advance and a write; everything else takes the general way below.
  if (lone_) {
    AnimationState& s = *lone_;
    if (s.enabled_ && s.clip_ && s.wrapMode == WrapMode::Loop && s.weight_ == 1.0f && s.fadeSpeed_ == 0 && !s.hold_ &&
        !s.fresh_ && s.speed >= 0 && s.nextEventWrap_ == WrapMode::Loop &&
        s.nextEventsVersion_ == s.clip_->eventsVersion()) {
      const double to = s.time_ + static_cast<double>(dt) * s.speed;
      if (to < s.nextEvent_) {
        s.time_ = to;
        if (!s.clip_->curves.empty()) writeDirect(s);
        return;
      }
    }
  }
  sampling_ = true;
  AnimationState* only = nullptr;
  int writers = 0;
  for (std::size_t i = 0; i < states_.size(); ++i) {
    // An event handler may remove this clip while its events fire: RemoveClip keeps it until the end.
    AnimationState* const s = states_[i].get();
    if (!s->enabled_ || !s->clip_) continue;
    const std::uint64_t serial = s->serial_;
    const double from = s->time_;
    const double to = s->hold_ ? from : from + static_cast<double>(dt) * s->speed;
    s->hold_ = false;
    const double length = s->clip_->length;
    const bool stopsAtEnd = s->wrapMode == WrapMode::Default || s->wrapMode == WrapMode::Once;
    if (to >= from) {
      const double upTo = stopsAtEnd || s->wrapMode == WrapMode::ClampForever ? std::min(to, length) : to;
      if (from <= length || !(stopsAtEnd || s->wrapMode == WrapMode::ClampForever))
        fireEvents(*s, from, upTo, serial);
    }
    // A handler played, stopped or restarted this clip: its new state stands.
    if (s->serial_ != serial) continue;
    s->fresh_ = false;
    s->time_ = std::max(0.0, to);
    if (s->fadeSpeed_ > 0) {
      const float step = s->fadeSpeed_ * dt;
      if (s->weight_ < s->fadeTarget_) s->weight_ = std::min(s->fadeTarget_, s->weight_ + step);
      else s->weight_ = std::max(s->fadeTarget_, s->weight_ - step);
      if (s->weight_ == s->fadeTarget_) {
        s->fadeSpeed_ = 0;
        if (s->fadeTarget_ <= 0) {
          s->stop();
          continue;
        }
      }
    }
    if (s->weight_ > 0 && !s->clip_->curves.empty()) {
      // The curves of a lone clip are written straight; several blend through the groups.
      const bool ends = stopsAtEnd && s->time_ >= length;
      if (!only && writers == 0 && !ends) {
        only = s;
      } else {
        if (only) accumulate(*std::exchange(only, nullptr));
        accumulate(*s);
      }
      ++writers;
    }
    if (stopsAtEnd && s->time_ >= length) {
      s->stop();
      s->reachedEnd_ = true;
    }
  }
  // A handler of a later clip may have stopped the lone one.
  if (only && only->enabled_ && only->weight_ > 0) {
    if (only->weight_ == 1.0f) writeDirect(*only);
    else accumulate(*only);
  }
  applyGroups();
  sampling_ = false;
  if (!removed_.empty()) removed_.clear();
}

void Animation::Awake() {
  for (const std::string& path : clips) {
    auto* loaded = BuiltinResources::Load<AnimationClip>(path);
    if (!loaded) {
      log::warn("animation on {}: no clip at {}", gameObject()->name(), path);
      continue;
    }
    AddClip(loaded->shared_from_this());
  }
}

void Animation::OnEnable() {
  startSampling();
  if (playAutomatically && !clip.empty() && !isPlaying()) Play(clip);
}

void Animation::OnDisable() { stopSampling(); }

void Animation::bind(TypeRegistry::Builder<Animation>& c) {
  c.base<Behaviour>().script();
  c.field("clips", &Animation::clips, Serialized);
  c.field("clip", &Animation::clip);
  c.field("playAutomatically", &Animation::playAutomatically);
  c.property("isPlaying", &Animation::isPlaying);
  c.property("clipCount", &Animation::GetClipCount);
  c.method("AddClip", &Animation::AddClip);
  c.method("RemoveClip", static_cast<void (Animation::*)(std::string_view)>(&Animation::RemoveClip));
  c.method("GetClip", &Animation::GetClip);
  c.method("GetState", &Animation::GetState);
  c.method("GetClipCount", &Animation::GetClipCount);
  c.method("Play", static_cast<bool (Animation::*)(std::string_view)>(&Animation::Play));
  c.method("Play", static_cast<bool (Animation::*)()>(&Animation::Play));
  c.method("CrossFade", &Animation::CrossFade);
  c.method("Stop", static_cast<void (Animation::*)(std::string_view)>(&Animation::Stop));
  c.method("Stop", static_cast<void (Animation::*)()>(&Animation::Stop));
  c.method("IsPlaying", &Animation::IsPlaying);
}

}  // namespace engine
