/*
 * Advances named animations on numbered tracks and reports their events and completions to
 * listeners. In each call, sample moves unfinished tracks from their old time to a new one and
 * passes that interval to fire, which works out what lies inside it. Listeners may change tracks
 * or listeners while they are being called, so the code holds shared pointers, copies the listener
 * list and checks whether the entry is still current before going on with it.
 */
#include "engine/animation/animation_skeleton.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"

namespace engine {

namespace {
const std::string noName;
}  // namespace

const std::string& TrackEntry::animationName() const { return animation ? animation->name : noName; }

SkeletonAnimation::~SkeletonAnimation() { stopSampling(); }

void SkeletonAnimation::setAnimationsValue(const Value& list) {
  description_ = list;
  if (list.kind() != ValueKind::List) return;
  for (const Value& a : list.asList()) {
    SkeletonAnimationData d;
    if (const Value* n = a.field("name")) d.name = n->asString();
    if (const Value* t = a.field("duration")) d.duration = static_cast<float>(t->asNumber());
    if (const Value* es = a.field("events"); es && es->kind() == ValueKind::List)
      for (const Value& e : es->asList()) {
        SkeletonEvent ev;
        if (const Value* v = e.field("time")) ev.time = static_cast<float>(v->asNumber());
        if (const Value* v = e.field("name")) ev.name = v->asString();
        if (const Value* v = e.field("int")) ev.intValue = static_cast<int>(v->asInt());
        if (const Value* v = e.field("float")) ev.floatValue = static_cast<float>(v->asNumber());
        if (const Value* v = e.field("string")) ev.stringValue = v->asString();
        d.events.push_back(std::move(ev));
      }
    if (d.name.empty()) {
      log::warn("skeleton animation: an animation without a name is skipped");
      continue;
    }
    addAnimation(std::move(d));
  }
}

void SkeletonAnimation::addAnimation(SkeletonAnimationData data) {
  // Stable, so events at one time fire in the order they were listed.
  std::stable_sort(data.events.begin(), data.events.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  data.duration = std::max(0.0f, data.duration);
  // An animation of the same name is overwritten in place, because track entries hold plain
  // pointers to it. For the same reason each one has its own allocation, which does not move when
  // the vector grows.
  for (auto& a : animations_)
    if (a->name == data.name) {
      *a = std::move(data);
      return;
    }
  animations_.push_back(std::make_unique<SkeletonAnimationData>(std::move(data)));
}

const SkeletonAnimationData* SkeletonAnimation::findAnimation(std::string_view name) const {
  for (const auto& a : animations_)
    if (a->name == name) return a.get();
  return nullptr;
}

std::shared_ptr<TrackEntry> SkeletonAnimation::SetAnimation(int track, std::string_view name, bool looping) {
  const SkeletonAnimationData* a = findAnimation(name);
  if (!a || track < 0) {
    log::warn("skeleton animation on {}: no animation named {}", gameObject() ? gameObject()->name() : noName, name);
    return nullptr;
  }
  if (tracks_.size() <= static_cast<std::size_t>(track)) {
    tracks_.resize(static_cast<std::size_t>(track) + 1);
    fresh_.resize(tracks_.size(), false);
  }
  auto e = std::make_shared<TrackEntry>();
  e->trackIndex = track;
  e->animation = a;
  e->loop = looping;
  tracks_[static_cast<std::size_t>(track)] = e;
  // Makes the first sample include time 0; otherwise an event at the very start would be missed.
  fresh_[static_cast<std::size_t>(track)] = true;
  return e;
}

void SkeletonAnimation::ClearTrack(int track) {
  if (track >= 0 && static_cast<std::size_t>(track) < tracks_.size()) tracks_[static_cast<std::size_t>(track)].reset();
}

std::shared_ptr<TrackEntry> SkeletonAnimation::GetCurrent(int track) const {
  return track >= 0 && static_cast<std::size_t>(track) < tracks_.size() ? tracks_[static_cast<std::size_t>(track)] : nullptr;
}

std::uint64_t SkeletonAnimation::addCompleteListener(CompleteListener listener) {
  // Both kinds of listener draw from one counter, so removeListener needs only the id.
  listeners_.push_back(std::make_shared<Listener>(Listener{nextId_, std::move(listener), nullptr}));
  return nextId_++;
}

std::uint64_t SkeletonAnimation::addEventListener(EventListener listener) {
  listeners_.push_back(std::make_shared<Listener>(Listener{nextId_, nullptr, std::move(listener)}));
  return nextId_++;
}

void SkeletonAnimation::removeListener(std::uint64_t id) {
  std::erase_if(listeners_, [&](const auto& l) { return l->id == id; });
}

void SkeletonAnimation::complete(TrackEntry& e) {
  const auto listeners = listeners_;
  for (const auto& l : listeners)
    if (l->complete) l->complete(e);
}

void SkeletonAnimation::fire(TrackEntry& e, double from, double to, bool includeStart) {
  const SkeletonAnimationData& a = *e.animation;
  const double d = a.duration;
  auto current = [&] { return GetCurrent(e.trackIndex).get() == &e; };
  // The interval leaves out its start and takes in its end, so an event on the edge of two frames
  // fires once, in the earlier one.
  auto due = [&](double at) { return (at > from || (includeStart && at == from)) && at <= to; };
  // A very short looping animation in a long frame completes at most this many passes.
  const double first = d > 0 && e.loop ? std::floor(from / d) : 0;
  const double passes = d > 0 && e.loop ? std::min(std::floor(to / d) - first, 1000.0) : 0;
  // Written as a negated test so that NaN returns too; a step back into an earlier pass of a loop
  // also ends here.
  if (!std::isfinite(first) || !(passes >= 0)) return;
  for (int n = 0; n <= static_cast<int>(passes); ++n) {
    const double k = first + n;
    for (const SkeletonEvent& ev : a.events) {
      if (!due(k * d + ev.time)) continue;
      const auto listeners = listeners_;
      for (const auto& l : listeners)
        if (l->event) l->event(e, ev);
      // A listener that replaced or cleared the track ends the old entry's reports at once.
      if (!current()) return;
    }
    // The end of a pass: looping entries complete at every pass.
    const double end = (k + 1) * d;
    if (e.loop && d > 0 && end > from && end <= to) {
      complete(e);
      if (!current()) return;
    }
  }
}

void SkeletonAnimation::sample(float dt) {
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    // Held: a completion listener may set a new animation on this track.
    const std::shared_ptr<TrackEntry> e = tracks_[i];
    if (!e || e->completed) continue;
    const double from = e->trackTime;
    double to = from + static_cast<double>(dt) * timeScale;
    const double d = e->animation->duration;
    // An entry that does not loop stops at its end, or where it already is if its data was
    // replaced by a shorter animation.
    if (!e->loop) to = std::min(to, std::max<double>(d, from));
    const bool includeStart = fresh_[i];
    fresh_[i] = false;
    fire(*e, from, to, includeStart);
    if (tracks_[i] != e) continue;
    e->trackTime = to;
    if (!e->loop && to >= d) {
      // Set before the call, so listeners see the entry as finished and later samples skip it.
      e->completed = true;
      complete(*e);
    }
  }
}

void SkeletonAnimation::Start() {
  // Something already playing on track 0 is left alone.
  if (!animationName.empty() && !GetCurrent(0)) SetAnimation(0, animationName, loop);
}

void SkeletonAnimation::OnEnable() { startSampling(); }
void SkeletonAnimation::OnDisable() { stopSampling(); }

void SkeletonAnimation::bind(TypeRegistry::Builder<SkeletonAnimation>& c) {
  c.base<Behaviour>().script();
  c.property("animations", &SkeletonAnimation::animationsValue, &SkeletonAnimation::setAnimationsValue, Serialized);
  c.field("animationName", &SkeletonAnimation::animationName);
  c.field("loop", &SkeletonAnimation::loop);
  c.field("timeScale", &SkeletonAnimation::timeScale);
}

}  // namespace engine
