#include "engine/animation/animation.h"

#include <algorithm>
#include <cmath>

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
  } else {
    enabled_ = false;
    fadeSpeed_ = 0;
    ++serial_;
  }
}

void AnimationState::setTime(float t) {
  time_ = std::max(0.0f, t);
  fresh_ = true;
}

float AnimationState::normalizedTime() const {
  const float l = length();
  return l > 0 ? static_cast<float>(time_ / l) : 0.0f;
}

void AnimationState::setNormalizedTime(float t) { setTime(t * length()); }

void AnimationState::holdAt(float t, bool fireAtTime) {
  time_ = std::max(0.0f, t);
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
}

void AnimationState::stop() {
  enabled_ = false;
  time_ = 0;
  weight_ = 0;
  fadeSpeed_ = 0;
  ++serial_;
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
    return;
  }
  auto s = std::make_shared<AnimationState>();
  s->setType(registry().find<AnimationState>());
  s->name_ = std::move(name);
  s->clip_ = added;
  s->wrapMode = added->wrapMode;
  states_.push_back(std::move(s));
}

void Animation::RemoveClip(std::string_view name) {
  for (auto it = states_.begin(); it != states_.end(); ++it) {
    if ((*it)->name_ != name) continue;
    if (sampling_) removed_.push_back(*it);
    states_.erase(it);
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

void Animation::sample(float dt) {
  sampling_ = true;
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
        fireClipEvents(gameObject(), *s->clip_, s->wrapMode, from, upTo, s->fresh_, &s->serial_, serial);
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
    if (stopsAtEnd && s->time_ >= length) {
      s->stop();
      s->reachedEnd_ = true;
    }
  }
  sampling_ = false;
  removed_.clear();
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
