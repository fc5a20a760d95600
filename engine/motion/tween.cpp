/*
 * Runs tweens, which change object properties or script and host values over time. Each frame the
 * runner's step offers every tween the frame time: one well inside a loop takes the short way in
 * stepInLoop, the others go through update, which waits out the delay, reads the start value in
 * startUp and calls seek. seek turns time into a loop and a fraction, applyAt eases that, and
 * applyValue writes the result. A sequence owns its tweens and seeks them from its own play head.
 * Killed tweens are only marked, and are deleted once the outermost Work ends.
 */
#include "engine/motion/tween.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "engine/ui/video.h"

namespace engine {

namespace {

// The total time of an endlessly looping tween: any finite position is below it, so seek's end
// test needs no special case.
constexpr double kForever = std::numeric_limits<double>::infinity();
// A long frame over a very short looping tween reports at most this many loop ends.
constexpr std::int64_t kMaxStepCallbacks = 100;
// Times closer than this to a tween's end count as the end.
constexpr double kTimeSlack = 1e-9;

// Infinity passes through, which is why later code tests durations with isfinite.
double cleanSeconds(double s) { return std::isnan(s) || s < 0 ? 0.0 : s; }

// Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
glm::vec4 round4(glm::vec4 v) { return {std::round(v.x), std::round(v.y), std::round(v.z), std::round(v.w)}; }

glm::vec4 colorVec(const Color& c) { return {c.r, c.g, c.b, c.a}; }
Color vecColor(glm::vec4 v) { return {v.x, v.y, v.z, v.w}; }

// The angle between two rotations, in degrees.
float angleBetween(glm::quat a, glm::quat b) {
  // A quaternion and its negative are the same rotation, hence the abs. The cap at 1 keeps
  // rounding from giving acos a value outside its range, which would return NaN.
  const float d = std::min(1.0f, std::abs(glm::dot(glm::normalize(a), glm::normalize(b))));
  return glm::degrees(2.0f * std::acos(d));
}

}  // namespace

// ---- path and vibration ----

void Tween::Path::build(glm::vec3 start, bool relative) {
  // Relative waypoints are offsets from the start, not from each other: from x = 1, waypoints 2
  // and 3 become 3 and 4.
  std::vector<glm::vec3> points{start};
  for (const glm::vec3& w : waypoints) points.push_back(relative ? start + w : w);
  samples.clear();
  lengths.clear();
  if (type == PathType::Linear || points.size() < 2) {
    samples = points;
  } else {
    // Catmull-Rom through every point; the ends repeat their neighbour so the curve starts and ends
    // on the first and last point.
    const int steps = std::max(1, resolution);
    // The loop below starts at s = 1, so a joint between two segments is not sampled twice. Three
    // points at 10 steps give 1 + 2 * 10 = 21 samples.
    samples.push_back(points.front());
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      const glm::vec3 p0 = points[i == 0 ? 0 : i - 1];
      const glm::vec3 p1 = points[i];
      const glm::vec3 p2 = points[i + 1];
      const glm::vec3 p3 = points[std::min(i + 2, points.size() - 1)];
      for (int s = 1; s <= steps; ++s) {
        const float t = static_cast<float>(s) / static_cast<float>(steps);
        const float t2 = t * t, t3 = t2 * t;
        // At t = 1 the terms cancel to p2, so each segment's last sample is the waypoint, up to
        // rounding.
        samples.push_back(0.5f * ((2.0f * p1) + (-p0 + p2) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                                  (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t3));
      }
    }
  }
  // lengths[i] is the distance along the path up to samples[i]. It never falls, which the binary
  // search in at() relies on.
  float sum = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (i > 0) sum += glm::distance(samples[i - 1], samples[i]);
    lengths.push_back(sum);
  }
}

// Goes by distance, so equal shares cover equal lengths however the waypoints are spaced. Samples
// at x = 0, 1 and 4 have lengths 0, 1 and 4; share 0.5 gives d = 2, which is a third of the way
// from 1 to 4, so x = 2.
glm::vec3 Tween::Path::at(float share) const {
  if (samples.empty()) return glm::vec3(0.0f);
  if (samples.size() == 1) return samples.front();
  const float total = length();
  if (total <= 0) return share < 1 ? samples.front() : samples.back();
  // Returns the last point itself, free of interpolation rounding. Only exactly 1 does so, as
  // larger shares must run on past the end.
  if (share == 1.0f) return samples.back();
  const float d = share * total;
  // The segment holding d; shares beyond 0..1 (back and elastic eases) run on along the end segments.
  std::size_t i = static_cast<std::size_t>(std::upper_bound(lengths.begin(), lengths.end(), d) - lengths.begin());
  // A segment needs a sample before it, so index 0 is out, and a d at or beyond the total would
  // give an index one past the end. On the end segments k may then fall below 0 or rise above 1.
  i = std::clamp<std::size_t>(i, 1, samples.size() - 1);
  // Zero-length segments (repeated points) are skipped backwards to one with a length.
  while (i > 1 && lengths[i] - lengths[i - 1] <= 0) --i;
  const float seg = lengths[i] - lengths[i - 1];
  const float k = seg > 0 ? (d - lengths[i - 1]) / seg : 1.0f;
  return samples[i - 1] + (samples[i] - samples[i - 1]) * k;
}

// The offsets lie between two zeros, so the shake starts and ends at rest. Three offsets make four
// equal stretches: share 0.375 gives x = 1.5, halfway from offsets[0] to offsets[1]. The clamp
// keeps overshooting eases inside.
glm::vec3 Tween::Vibration::at(float share) const {
  const std::size_t n = offsets.size() + 1;
  const float x = std::clamp(share, 0.0f, 1.0f) * static_cast<float>(n);
  // Share 1 gives x = n; holding i to the last stretch makes k = 1, which lands on the closing
  // zero.
  const std::size_t i = std::min(static_cast<std::size_t>(x), n - 1);
  const float k = x - static_cast<float>(i);
  const glm::vec3 a = i == 0 ? glm::vec3(0.0f) : offsets[i - 1];
  const glm::vec3 b = i < offsets.size() ? offsets[i] : glm::vec3(0.0f);
  return a + (b - a) * k;
}

// ---- storage ----

namespace {
// Blocks big enough for any tween class, handed out from chunks in address order and reused.
struct TweenPool {
  // Rounded up to a multiple of 64: a size of 500 gives 563 / 64 = 8 blocks of 64, so 512 bytes.
  static constexpr std::size_t kBlock = (std::max(sizeof(Tween), sizeof(Sequence)) + 63) / 64 * 64;
  static constexpr std::size_t kPerChunk = 128;
  // The link lives in the unused block itself, so the free list takes no memory of its own.
  struct Free {
    Free* next;
  };
  std::vector<std::unique_ptr<std::byte[]>> chunks;
  Free* free = nullptr;
  void grow() {
    auto chunk = std::make_unique<std::byte[]>(kBlock * kPerChunk + 64);
    auto base = reinterpret_cast<std::uintptr_t>(chunk.get());
    // The 64 spare bytes leave room to move up to a 64-byte boundary: an address with remainder 16
    // skips 48, an aligned one skips none.
    std::byte* first = chunk.get() + ((64 - base % 64) % 64);
    // Linked back to front, so blocks are handed out front to back.
    for (std::size_t i = kPerChunk; i-- > 0;) {
      auto* f = reinterpret_cast<Free*>(first + i * kBlock);
      f->next = free;
      free = f;
    }
    // Moving the pointer leaves the bytes in place, so the blocks linked above stay valid.
    chunks.push_back(std::move(chunk));
  }
};
// The free list has no lock, so tweens are to be created and deleted on one thread.
TweenPool& pool() {
  // Never freed: a world that outlives the statics at exit still hands its tweens back.
  static TweenPool* p = new TweenPool;
  return *p;
}

// Under AddressSanitizer a block on the free list is poisoned (but for its link), so a tween used
// after it went is reported as it would be on the heap.
void poison([[maybe_unused]] void* block, [[maybe_unused]] bool on) {
#if defined(__SANITIZE_ADDRESS__)
  auto* p = static_cast<std::byte*>(block) + sizeof(TweenPool::Free);
  if (on) ASAN_POISON_MEMORY_REGION(p, TweenPool::kBlock - sizeof(TweenPool::Free));
  else ASAN_UNPOISON_MEMORY_REGION(p, TweenPool::kBlock - sizeof(TweenPool::Free));
#endif
}
}  // namespace

void* Tween::operator new(std::size_t size) {
  if (size > TweenPool::kBlock) return ::operator new(size);
  TweenPool& p = pool();
  if (!p.free) {
    p.grow();
    // grow runs only when the list is empty, so this walk covers just the new chunk.
    for (TweenPool::Free* f = p.free; f; f = f->next) poison(f, true);
  }
  TweenPool::Free* f = p.free;
  p.free = f->next;
  poison(f, false);
  return f;
}

// The size decides whether the block goes to the heap or the pool, so this test must match the one
// in operator new.
void Tween::operator delete(void* ptr, std::size_t size) noexcept {
  if (!ptr) return;
  if (size > TweenPool::kBlock) {
    ::operator delete(ptr);
    return;
  }
  auto* f = static_cast<TweenPool::Free*>(ptr);
  TweenPool& p = pool();
  // The block freed last is handed out first.
  f->next = p.free;
  p.free = f;
  poison(f, true);
}

// ---- settings ----

Tween::Tween(Token, Channel channel, Motion motion) : channel_(channel), motion_(motion) {}

Tween::~Tween() = default;

void Tween::setDuration(double seconds) { duration_ = cleanSeconds(seconds); }

Tween* Tween::SetDelay(double seconds) {
  const double d = cleanSeconds(seconds);
  // Keeps the time already waited: with a delay of 2 and 0.5 left, a new delay of 3 leaves 1.5. If
  // the new delay has already passed, 0 is left. After the start only delay_ changes, for a later
  // Restart.
  if (!started_) delayLeft_ = std::max(0.0, delayLeft_ + d - delay_);
  delay_ = d;
  return this;
}

// A number outside the enum becomes Unset, which is linear. The loop under way can go on, since
// stepInLoop reads ease_ at every step.
Tween* Tween::SetEase(Ease ease) {
  ease_ = static_cast<int>(ease) < kEaseCount ? ease : Ease::Unset;
  return this;
}

Tween* Tween::SetLoops(int loops, LoopType type) {
  // The loop's cached end, direction and increments depend on these settings, so the next step
  // must go through seek to work them out again.
  inLoop_ = false;
  // Any negative count means endless and is stored as -1; 0 becomes 1.
  loops_ = loops < 0 ? -1 : std::max(1, loops);
  loopType_ = static_cast<int>(type) <= static_cast<int>(LoopType::Incremental) ? type : LoopType::Restart;
  return this;
}

Tween* Tween::SetUpdate(bool ignoreTimeScale) {
  unscaled_ = ignoreTimeScale;
  return this;
}

Tween* Tween::SetSpeedBased(bool speedBased) {
  // Until startUp, duration_ of a speed-based tween holds a speed; afterwards it holds seconds, so
  // the flag can no longer change. A sequence has no distance to divide by a speed.
  if (!started_) speedBased_ = speedBased && motion_ != Motion::Sequence;
  return this;
}

Tween* Tween::SetAutoKill(bool autoKill) {
  autoKill_ = autoKill;
  return this;
}

Tween* Tween::SetRelative(bool relative) {
  // startUp reads the flag once, when it works out the change or builds the path.
  if (!started_) relative_ = relative;
  return this;
}

Tween* Tween::SetSnapping(bool snapping) {
  snapping_ = snapping;
  // stepInLoop's short way for transforms does no rounding, so whether it applies must be decided
  // again.
  inLoop_ = false;
  return this;
}

// Stores ids rather than pointers, so a destroyed target shows up as a failed lookup. The target
// is also the owner until SetTarget names another.
void Tween::attach(Object* target) {
  hasTarget_ = target != nullptr;
  targetId_ = target ? target->id() : ObjectId{};
  ownerId_ = targetId_;
  const auto* c = dynamic_cast<Component*>(target);
  targetOwner_ = c && c->gameObject() ? c->gameObject()->id() : ObjectId{};
}

Tween* Tween::SetTarget(Object* target) {
  // What the tween writes stays; what it belongs to changes.
  ownerId_ = target ? target->id() : ObjectId{};
  const auto* c = dynamic_cast<Component*>(target);
  targetOwner_ = c && c->gameObject() ? c->gameObject()->id() : ObjectId{};
  ownerSet_ = ownerId_ != targetId_;
  // stepInLoop looks up only the written target. With a separate owner noteLoop keeps the tween
  // off that way, so that targetAlive checks both.
  inLoop_ = false;
  return this;
}

namespace {
Tween::Callback wrap(CallablePtr f) {
  // A null callable becomes an empty callback, so passing null clears the one set before.
  if (!f) return nullptr;
  return [f = std::move(f)] {
    // Checked at each call, because the callable can die while the tween lives on.
    if (f->alive()) f->call({});
  };
}
}  // namespace

Tween* Tween::OnStart(Callback f) { onStart_ = std::move(f); return this; }
Tween* Tween::OnUpdate(Callback f) {
  onUpdate_ = std::move(f);
  // stepInLoop tests this flag instead of the function, so the two must change together.
  hasOnUpdate_ = static_cast<bool>(onUpdate_);
  return this;
}
Tween* Tween::OnStepComplete(Callback f) { onStepComplete_ = std::move(f); return this; }
Tween* Tween::OnComplete(Callback f) { onComplete_ = std::move(f); return this; }
Tween* Tween::OnStart(CallablePtr f) { return OnStart(wrap(std::move(f))); }
Tween* Tween::OnUpdate(CallablePtr f) { return OnUpdate(wrap(std::move(f))); }
Tween* Tween::OnStepComplete(CallablePtr f) { return OnStepComplete(wrap(std::move(f))); }
Tween* Tween::OnComplete(CallablePtr f) { return OnComplete(wrap(std::move(f))); }

// ---- control ----

void Tween::Play() {
  // A finished tween does not resume here; Restart clears complete_ first.
  if (!killed_ && !complete_) playing_ = true;
}

void Tween::Pause() {
  playing_ = false;
  // stepInLoop does not look at playing_, so a pause has to clear inLoop_ or the tween would run
  // on.
  inLoop_ = false;
}

void Tween::TogglePause() {
  if (playing_) Pause();
  else Play();
}

void Tween::Restart(bool includeDelay) {
  // A tween in a sequence follows the sequence's clock and cannot be restarted alone.
  if (killed_ || !runner_ || parent_) return;
  // While this lives, the runner's compaction waits, so the tween is not deleted halfway through
  // the call.
  TweenRunner::Work w(*runner_);
  if (started_) {
    if (!targetAlive()) {
      drop();
      return;
    }
    // The rewind shows at once instead of at the next update. started_ stays true, so the first
    // start values are kept and OnStart does not fire again.
    if (motion_ == Motion::Sequence) static_cast<Sequence*>(this)->rewindItems();
    else applyAt(0, 0.0, false);
  }
  position_ = 0;
  completedLoops_ = 0;
  complete_ = false;
  inLoop_ = false;
  delayLeft_ = includeDelay ? delay_ : 0.0;
  playing_ = true;
}

void Tween::Complete() {
  if (killed_ || complete_ || !runner_ || parent_) return;
  TweenRunner::Work w(*runner_);
  // A waiting tween skips the rest of its delay but still starts, so the start values exist and
  // OnStart comes before the other callbacks.
  if (!started_) {
    delayLeft_ = 0;
    if (!startUp()) return;
    fire(onStart_);
    if (killed_) return;
  }
  if (!targetAlive()) {
    drop();
    return;
  }
  const int loops = loops_;
  if (loops_ < 0) {
    // An endless tween ends with its current loop.
    const double passes = duration_ > 0 && std::isfinite(duration_) ? std::floor(position_ / duration_) + 1 : 1.0;
    loops_ = static_cast<int>(std::min<double>(passes, std::numeric_limits<int>::max()));
  }
  seek(total(), true);
  // The endless count comes back, so a later Restart loops without end again.
  if (!killed_) loops_ = loops;
  // Complete always ends it, also one that cannot reach its end (an endless duration).
  if (!complete_ && !killed_) {
    complete_ = true;
    playing_ = false;
    fire(onComplete_);
    if (autoKill_ && !parent_) Kill(false);
  }
}

void Tween::Kill(bool complete) {
  if (killed_ || !runner_) return;
  TweenRunner::Work w(*runner_);
  if (complete) Complete();
  // Complete may already have killed it through autoKill_ or a callback; noteKilled must not run
  // twice for one tween.
  if (killed_) return;
  killed_ = true;
  playing_ = false;
  inLoop_ = false;
  runner_->noteKilled();
}

// Ends a tween whose target is gone: nothing is written and OnComplete does not fire.
void Tween::drop() {
  if (killed_) return;
  killed_ = true;
  playing_ = false;
  inLoop_ = false;
  if (runner_) runner_->noteKilled();
}

double Tween::Duration(bool includeLoops) const {
  // duration_ is still a speed here, and the seconds are unknown until startUp measures the
  // distance.
  if (speedBased_ && !started_) return 0;
  if (!includeLoops) return duration_;
  return loops_ < 0 ? -1.0 : duration_ * loops_;
}

double Tween::Elapsed(bool includeLoops) const {
  if (includeLoops || duration_ <= 0 || !std::isfinite(duration_)) return position_;
  // Position 5 with duration 2 gives 1. A position exactly on a loop's end gives 0, the start of
  // the next.
  return position_ - std::floor(position_ / duration_) * duration_;
}

double Tween::total() const { return loops_ < 0 ? kForever : duration_ * loops_; }

bool Tween::targetAlive() const {
  if (hasTarget_ && !ObjectTable::find(targetId_)) return false;
  // SetTarget with null leaves an empty owner id, which is not looked up: such a tween depends
  // only on its written target.
  if (ownerSet_ && ownerId_ && !ObjectTable::find(ownerId_)) return false;
  if (channel_ == Channel::ScriptValue && (!scriptSet_ || !scriptSet_->alive())) return false;
  return true;
}

void Tween::fire(const Callback& f) {
  if (!f) return;
  // A copy: the callback may replace the tween's callbacks or kill it.
  const Callback call = f;
  // A failing callback is logged here, so the runner's pass goes on to the other tweens.
  try {
    call();
  } catch (const std::exception& e) {
    log::error("tween callback: {}", e.what());
  }
}

// ---- running ----

[[gnu::always_inline]] inline bool Tween::stepInLoop(double scaledDt, double unscaledDt) {
  // The common step: inside the loop under way (so playing, started, not ending), with a live target;
  // only the value and the update callback. Anything else goes through update().
  if (!inLoop_) return false;
  double dt = (unscaled_ ? unscaledDt : scaledDt) * static_cast<double>(timeScale);
  // Written so that NaN is caught along with negative times; such a step keeps the tween where it
  // is.
  if (!(dt > 0)) dt = 0;
  const double p = position_ + dt;
  Object* target = ObjectTable::find(targetId_);
  // Nothing has been changed yet, so update can take the same step again from the old position_.
  if (!(p < loopEnd_) || (!target && hasTarget_)) return false;
  position_ = p;
  const double f = (p - loopStart_) * invDuration_;
  const float e = evaluateEase(ease_, static_cast<float>(loopBack_ ? 1.0 - f : f));
  // Moves and scales, most of what runs, are written here; the rest goes the general way.
  if (plainTransform_) {
    auto* tr = static_cast<Transform*>(target);
    // Each finished incremental loop adds one whole change: a change of 10, halfway through the
    // third loop, gives k = 2.5 and moves 25 from the start.
    const float k = e + loopIncrements_;
    const glm::vec3 v(from_.x + change_.x * k, from_.y + change_.y * k, from_.z + change_.z * k);
    if (channel_ == Channel::LocalPosition) tr->setLocalPosition(v);
    else if (channel_ == Channel::LocalScale) tr->setLocalScale(v);
    else tr->setPosition(v);
  } else {
    applyValue(target, e, loopIncrements_);
  }
  if (hasOnUpdate_) fire(onUpdate_);
  return true;
}

void Tween::update(double scaledDt, double unscaledDt) {
  if (!playing_ || killed_ || complete_) return;
  double dt = (unscaled_ ? unscaledDt : scaledDt) * static_cast<double>(timeScale);
  if (!(dt > 0)) dt = 0;
  if (!targetAlive()) {
    drop();
    return;
  }
  if (delayLeft_ > 0) {
    delayLeft_ -= dt;
    if (delayLeft_ > 0) return;
    // The part of the frame beyond the delay goes into the tween: 0.1 left and a frame of 0.25
    // start it at 0.15.
    dt = -delayLeft_;
    delayLeft_ = 0;
  }
  if (!started_) {
    if (!startUp()) return;
    fire(onStart_);
    // OnStart may have paused or killed the tween; then no value is written this frame.
    if (killed_ || !playing_) return;
  }
  seek(position_ + dt, true);
}

// Reads the start value when the delay is over, not when the tween is made, so it begins wherever
// the target is by then. Returns false if the target is gone and the tween was dropped.
bool Tween::startUp() {
  Object* target = ObjectTable::find(targetId_);
  if (!targetAlive()) {
    drop();
    return false;
  }
  started_ = true;
  // Null for targets that are not transforms; only the transform channels below use it.
  auto* tr = dynamic_cast<Transform*>(target);
  // One vec4 serves all channels: positions use x, y and z, an alpha only x, and the rest stays 0.
  glm::vec4 current{0.0f};
  switch (channel_) {
    case Channel::Position: current = glm::vec4(tr->position(), 0); break;
    case Channel::LocalPosition: current = glm::vec4(tr->localPosition(), 0); break;
    case Channel::LocalScale: current = glm::vec4(tr->localScale(), 0); break;
    case Channel::AnchorPosition: current = glm::vec4(static_cast<RectTransform*>(target)->anchoredPosition, 0, 0); break;
    case Channel::Rotation:
    case Channel::LocalRotation: {
      const glm::quat q = channel_ == Channel::Rotation ? tr->rotation() : tr->localRotation();
      // Both forms are kept: FastBeyond360 works on the angles, the other modes on the quaternion.
      rotFrom_ = q;
      current = glm::vec4(Transform::quatToEuler(q), 0);
      break;
    }
    case Channel::SpriteColor: current = colorVec(static_cast<SpriteRenderer*>(target)->color); break;
    case Channel::GraphicColor: current = colorVec(static_cast<Graphic*>(target)->color); break;
    case Channel::SpriteAlpha: current.x = static_cast<SpriteRenderer*>(target)->color.a; break;
    case Channel::GraphicAlpha: current.x = static_cast<Graphic*>(target)->color.a; break;
    case Channel::GroupAlpha: current.x = static_cast<CanvasGroup*>(target)->alpha; break;
    case Channel::HostValue: current.x = hostGet_ ? hostGet_() : 0.0f; break;
    case Channel::ScriptValue:
      if (scriptGet_) {
        const std::vector<Value> r = scriptGet_->call({});
        // An empty reply or one that is not a number starts the tween from 0.
        current.x = !r.empty() && r[0].isNumber() ? static_cast<float>(r[0].asNumber()) : 0.0f;
      }
      break;
    case Channel::None: break;
  }
  from_ = current;
  float distance = 0;
  switch (motion_) {
    case Motion::To:
      if (channel_ == Channel::Rotation || channel_ == Channel::LocalRotation) {
        const glm::vec3 euler(to_);
        if (rotateMode_ == RotateMode::Fast) {
          rotTo_ = relative_ ? rotFrom_ * Transform::eulerToQuat(euler) : Transform::eulerToQuat(euler);
          // The shortest way: the end rotation on the start's side of the sphere.
          if (glm::dot(rotFrom_, rotTo_) < 0) rotTo_ = -rotTo_;
          // In degrees, so a speed-based rotation runs at degrees per second.
          distance = angleBetween(rotFrom_, rotTo_);
        } else if (rotateMode_ == RotateMode::FastBeyond360) {
          // Angles are not wrapped: going from 10 to 370 is a change of 360, a full turn that Fast
          // would reduce to no movement.
          change_ = relative_ ? glm::vec4(euler, 0) : glm::vec4(euler, 0) - from_;
          distance = glm::length(glm::vec3(change_));
        } else {
          // In the axis modes the angles are already an amount to add, whatever relative_ says.
          change_ = glm::vec4(euler, 0);
          distance = glm::length(euler);
        }
      } else {
        change_ = relative_ ? to_ : to_ - from_;
        distance = glm::length(change_);
      }
      break;
    case Motion::Path:
      // The path can only be built now, as its first point is the start value just read.
      path_->build(glm::vec3(from_), relative_);
      distance = path_->length();
      break;
    case Motion::Vibrate:
      vibration_->base = glm::vec3(from_);
      distance = 0;
      break;
    case Motion::Sequence: break;
  }
  if (speedBased_) {
    const double speed = duration_;
    // A distance of 10 at speed 5 takes 2 seconds. A speed of 0 or infinity gives 0, so the tween
    // ends as soon as it starts.
    duration_ = speed > 0 && std::isfinite(speed) ? static_cast<double>(distance) / speed : 0.0;
  }
  return true;
}

// Brings the tween to an absolute time and, with `callbacks`, fires OnUpdate, OnStepComplete and
// OnComplete in that order. Each callback may kill the tween, hence the killed_ tests between
// them.
void Tween::seek(double position, bool callbacks) {
  inLoop_ = false;
  const double end = total();
  double p = std::max(0.0, position);
  // Frame times summed in floating point land a hair short of a whole duration: that is the end.
  if (!(p < end - kTimeSlack)) p = end;
  const bool done = p >= end;
  std::int64_t loop = 0;
  double fraction = 0;
  std::int64_t completed = 0;
  if (duration_ <= 0) {
    // A zero-length tween is over as soon as it starts.
    loop = loops_ < 0 ? 0 : loops_ - 1;
    fraction = 1;
    completed = loops_ < 0 ? 1 : loops_;
  } else if (!std::isfinite(duration_) && !done) {
    // An endless duration never gets past its start (only Complete takes it to its end).
    loop = 0;
    fraction = 0;
    completed = 0;
  } else if (done) {
    // The end belongs to the last loop at fraction 1, not to a new loop at 0. Two yoyo loops
    // therefore end on loop 1, run backwards, at the start value.
    loop = loops_ < 0 ? 0 : loops_ - 1;
    fraction = 1;
    completed = loops_ < 0 ? 1 : loops_;
  } else {
    // Position 5 with duration 2 gives k = 2, so loop 2 at fraction 0.5 with two loops completed.
    const double k = std::floor(p / duration_);
    // The cap keeps the cast inside 64 bits and below 2^53, up to which a double holds every whole
    // number.
    loop = static_cast<std::int64_t>(std::min(k, 9.0e15));
    fraction = (p - k * duration_) / duration_;
    completed = loop;
  }
  const bool zeroLength = duration_ <= 0;
  // A sequence whose loop changed finishes the old pass before the new one begins.
  if (motion_ == Motion::Sequence && callbacks && !zeroLength && duration_ > 0 && std::isfinite(duration_) &&
      position_ < p) {
    const std::int64_t before = static_cast<std::int64_t>(std::floor(position_ / duration_));
    if (loop > before) {
      applyAt(before, 1.0, true);
      if (killed_) return;
      // A yoyo's next pass runs back from where this one ended, so its tweens stay in place.
      if (loopType_ != LoopType::Yoyo) static_cast<Sequence*>(this)->rewindItems();
    }
  }
  position_ = zeroLength ? 0.0 : p;
  applyAt(loop, fraction, callbacks);
  if (killed_) return;
  if (!done && !zeroLength) noteLoop(loop);
  // A silent seek only sets the state; the loop count may also go down, as when a sequence
  // rewinds.
  if (!callbacks) {
    completedLoops_ = completed;
    complete_ = done || zeroLength;
    return;
  }
  fire(onUpdate_);
  if (killed_) return;
  if (completed > completedLoops_) {
    // Going from 0 to 250 completed loops starts at 150 and fires the last 100.
    const std::int64_t from = std::max(completedLoops_, completed - kMaxStepCallbacks);
    // Stored before the callbacks, so a seek made from inside one does not report these loops
    // again.
    completedLoops_ = completed;
    for (std::int64_t i = from; i < completed; ++i) {
      fire(onStepComplete_);
      if (killed_) return;
    }
  } else {
    completedLoops_ = completed;
  }
  if ((done || zeroLength) && !complete_) {
    complete_ = true;
    // Inside a sequence the tween stays playing and is not killed at its end, since the sequence
    // may bring it back on its next loop.
    if (!parent_) playing_ = false;
    fire(onComplete_);
    if (!killed_ && autoKill_ && !parent_) Kill(false);
  } else if (!done && !zeroLength) {
    complete_ = false;
  }
}

// Caches what stepInLoop needs for the rest of this loop; a change to anything used here must
// clear inLoop_.
void Tween::noteLoop(std::int64_t loop) {
  inLoop_ = false;
  // These need more than a value write to one target: a sequence moves its tweens, a script setter
  // or a separate owner must be checked for life, and a tween in a sequence is driven by its
  // parent.
  if (motion_ == Motion::Sequence || channel_ == Channel::ScriptValue || !started_ || parent_ || ownerSet_) return;
  if (!(duration_ > 0) || !std::isfinite(duration_)) return;
  loopStart_ = static_cast<double>(loop) * duration_;
  const double end = total();
  // The last loop stops a hair early, so the step that reaches the end goes through seek and
  // completes the tween. For endless loops the second term is infinite and the loop's own end
  // counts.
  loopEnd_ = std::min(loopStart_ + duration_, end - kTimeSlack);
  invDuration_ = 1.0 / duration_;
  loopBack_ = loopType_ == LoopType::Yoyo && (loop & 1);
  loopIncrements_ = loopType_ == LoopType::Incremental ? static_cast<float>(loop) : 0.0f;
  plainTransform_ = motion_ == Motion::To && !snapping_ &&
                    (channel_ == Channel::Position || channel_ == Channel::LocalPosition || channel_ == Channel::LocalScale);
  inLoop_ = loopEnd_ > loopStart_;
}

void Tween::applyAt(std::int64_t loop, double fraction, bool callbacks) {
  // Every second yoyo loop, those with an odd index, runs backwards.
  const bool back = loopType_ == LoopType::Yoyo && (loop & 1);
  if (motion_ == Motion::Sequence) {
    // The sequence's time stays in double, so the tweens in it see exact times.
    const double t = back ? 1.0 - fraction : fraction;
    const double e = ease_ == Ease::Unset || ease_ == Ease::Linear ? t : evaluateEase(ease_, static_cast<float>(t));
    static_cast<Sequence*>(this)->seekItems(e * duration_, callbacks);
    return;
  }
  const float t = static_cast<float>(back ? 1.0 - fraction : fraction);
  const double increments = loopType_ == LoopType::Incremental ? static_cast<double>(loop) : 0.0;
  applyValue(ObjectTable::find(targetId_), evaluateEase(ease_, t), static_cast<float>(increments));
}

void Tween::applyValue(Object* target, float e, float increments) {
  if (hasTarget_ && !target) return;
  const float k = static_cast<float>(e + increments);
  switch (motion_) {
    case Motion::Sequence: return;  // applyAt brings the sequence's tweens up
    case Motion::Path: {
      // An incremental path moves on by its start-to-end vector: one from x = 0 to 5 runs its
      // third loop from 10 to 15.
      glm::vec3 at = path_->at(e);
      if (increments != 0 && !path_->samples.empty())
        at += (path_->samples.back() - path_->samples.front()) * static_cast<float>(increments);
      if (snapping_) at = glm::vec3(round4(glm::vec4(at, 0)));
      auto* tr = static_cast<Transform*>(target);
      if (channel_ == Channel::Position) tr->setPosition(at);
      else tr->setLocalPosition(at);
      return;
    }
    case Motion::Vibrate: {
      // Added to the base read at the start, not to the present value, so the offsets do not pile
      // up from frame to frame.
      const glm::vec3 v = vibration_->base + vibration_->at(e);
      auto* tr = static_cast<Transform*>(target);
      if (channel_ == Channel::LocalPosition) tr->setLocalPosition(snapping_ ? glm::vec3(round4(glm::vec4(v, 0))) : v);
      else if (channel_ == Channel::LocalRotation) tr->setLocalRotation(Transform::eulerToQuat(v));
      else tr->setLocalScale(v);
      return;
    }
    case Motion::To: break;
  }
  if (channel_ == Channel::Rotation || channel_ == Channel::LocalRotation) {
    glm::quat q;
    switch (rotateMode_) {
      // Uses e without the increments, so incremental loops repeat the same turn in this mode.
      case RotateMode::Fast: q = glm::slerp(rotFrom_, rotTo_, e); break;
      case RotateMode::FastBeyond360: q = Transform::eulerToQuat(glm::vec3(from_ + change_ * k)); break;
      // The order of the product picks the axes: with the added turn on the left it goes about the
      // fixed axes of the rotation's space, on the right about the object's own turned axes.
      case RotateMode::WorldAxisAdd: q = Transform::eulerToQuat(glm::vec3(change_ * k)) * rotFrom_; break;
      case RotateMode::LocalAxisAdd: q = rotFrom_ * Transform::eulerToQuat(glm::vec3(change_ * k)); break;
    }
    auto* tr = static_cast<Transform*>(target);
    if (channel_ == Channel::Rotation) tr->setRotation(q);
    else tr->setLocalRotation(q);
    return;
  }
  glm::vec4 v = from_ + change_ * k;
  if (snapping_) v = round4(v);
  switch (channel_) {
    case Channel::Position: static_cast<Transform*>(target)->setPosition(glm::vec3(v)); break;
    case Channel::LocalPosition: static_cast<Transform*>(target)->setLocalPosition(glm::vec3(v)); break;
    case Channel::LocalScale: static_cast<Transform*>(target)->setLocalScale(glm::vec3(v)); break;
    case Channel::AnchorPosition: static_cast<RectTransform*>(target)->anchoredPosition = glm::vec2(v); break;
    case Channel::SpriteColor: static_cast<SpriteRenderer*>(target)->color = vecColor(v); break;
    case Channel::GraphicColor: static_cast<Graphic*>(target)->color = vecColor(v); break;
    // Writes only the alpha, so a red, green or blue changed elsewhere meanwhile is kept.
    case Channel::SpriteAlpha: static_cast<SpriteRenderer*>(target)->color.a = v.x; break;
    case Channel::GraphicAlpha: static_cast<Graphic*>(target)->color.a = v.x; break;
    case Channel::GroupAlpha: static_cast<CanvasGroup*>(target)->alpha = v.x; break;
    case Channel::HostValue:
      if (hostSet_) hostSet_(v.x);
      break;
    case Channel::ScriptValue:
      if (scriptSet_ && scriptSet_->alive()) {
        const Value arg(static_cast<double>(v.x));
        scriptSet_->call(std::span<const Value>(&arg, 1));
      }
      break;
    case Channel::Rotation:
    case Channel::LocalRotation:
    case Channel::None: break;
  }
}

// ---- sequences ----

Sequence::~Sequence() = default;

// On success the tween moves from the runner's list into an item the sequence owns. A refused
// tween stays where it was.
bool Sequence::add(double at, Tween* tween, const char* op) {
  if (!tween || killed_) return false;
  std::unique_ptr<Tween> owned;
  // release comes last, so the tween leaves the runner only after the other tests have passed.
  if (tween == this || tween->parent_ || tween->started_ || tween->position_ > 0 || !runner_ ||
      !(owned = runner_->release(tween))) {
    log::warn("Sequence.{}: the tween must be new, not running and in no sequence", op);
    return false;
  }
  // Inside a sequence a tween runs on the sequence's clock, a whole number of times.
  if (owned->loops_ < 0) owned->loops_ = 1;
  // The item's span must be known now, before any distance is measured, so from here duration_
  // counts as seconds.
  owned->speedBased_ = false;
  owned->parent_ = this;
  owned->playing_ = true;
  Item item;
  item.at = std::max(0.0, at);
  // A delay of 1 and three loops of 2 take 7 seconds.
  item.span = owned->delay_ + owned->duration_ * owned->loops_;
  item.tween = std::move(owned);
  lastStart_ = item.at;
  addItem(std::move(item));
  return true;
}

void Sequence::addItem(Item item) {
  // The sequence is as long as its latest item end, and an item placed inside it adds nothing.
  duration_ = std::max(duration_, item.at + item.span);
  // Kept in time order (same times in the order added), so a frame passing several brings them up in turn.
  auto at = std::upper_bound(items_.begin(), items_.end(), item.at, [](double t, const Item& i) { return t < i.at; });
  items_.insert(at, std::move(item));
}

void Sequence::shift(double by) {
  for (Item& i : items_) i.at += by;
  duration_ += by;
  lastStart_ += by;
}

bool Sequence::Append(Tween* tween) { return add(duration_, tween, "Append"); }
// Starts together with the tween added last, whose start add() keeps in lastStart_.
bool Sequence::Join(Tween* tween) { return add(lastStart_, tween, "Join"); }
bool Sequence::Insert(double at, Tween* tween) { return add(cleanSeconds(at), tween, "Insert"); }

bool Sequence::Prepend(Tween* tween) {
  // Tweens that add() refuses anyway go straight there for its warning, before any item has been
  // shifted.
  if (!tween || tween->parent_ || tween->started_ || tween == this) return add(0, tween, "Prepend");
  const int loops = tween->loops_ < 0 ? 1 : tween->loops_;
  const double span = tween->delay_ + tween->duration_ * loops;
  // The items move first, because add() takes over the tween whose length is needed. If it fails,
  // the same span is taken off again.
  shift(span);
  const double last = lastStart_;
  if (!add(0, tween, "Prepend")) {
    shift(-span);
    return false;
  }
  // add() set this to 0. Putting it back lets Join still go with the tween that was last before
  // the prepend.
  lastStart_ = last;
  return true;
}

void Sequence::AppendInterval(double seconds) { duration_ += cleanSeconds(seconds); }
void Sequence::PrependInterval(double seconds) { shift(cleanSeconds(seconds)); }

void Sequence::AppendCallback(Callback f) { InsertCallback(duration_, std::move(f)); }

// A callback item has no span, and lastStart_ stays, so Join still refers to the last tween.
void Sequence::InsertCallback(double at, Callback f) {
  if (!f) return;
  Item item;
  item.at = cleanSeconds(at);
  item.callback = std::move(f);
  addItem(std::move(item));
}

void Sequence::AppendCallback(CallablePtr f) { AppendCallback(wrap(std::move(f))); }
void Sequence::InsertCallback(double at, CallablePtr f) { InsertCallback(at, wrap(std::move(f))); }

void Sequence::seekItems(double t, bool callbacks) {
  const double prev = seqTime_;
  seqTime_ = t;
  const bool forward = t >= prev;
  const double lo = std::min(prev, t), hi = std::max(prev, t);
  auto visit = [&](Item& item) {
    // Passing means after prev and up to t: a callback at 1.0 fires on a step from 0.9 to 1.0 and
    // not on the next step from 1.0.
    if (item.callback) {
      // Callbacks fire as the play head passes them going forward.
      if (callbacks && forward && item.at > prev && item.at <= t) fire(item.callback);
      return;
    }
    Tween* tw = item.tween.get();
    if (!tw || tw->killed_) return;
    // Only the tweens whose stretch the play head crossed or is in are brought up.
    if (item.at > hi || item.at + item.span < lo) return;
    if (!tw->targetAlive()) {
      tw->drop();
      return;
    }
    // Time since the end of the tween's own delay: an item at 2 with delay 0.5 is at 0.5 when the
    // head is at 3.
    const double local = t - item.at - tw->delay_;
    if (local < 0) {
      // The head is before the tween's motion. One that has started goes back to its start value;
      // one that has not is left alone, its start value still unread.
      if (tw->started_) tw->seek(0, false);
      return;
    }
    if (!tw->started_) {
      // The start value is read when the head arrives, after earlier items have been brought up,
      // so tweens on one property follow on from each other.
      if (!tw->startUp()) return;
      if (forward && callbacks) tw->fire(tw->onStart_);
    }
    tw->seek(local, forward && callbacks);
  };
  if (forward) {
    for (std::size_t i = 0; i < items_.size() && !killed_; ++i) visit(items_[i]);
  } else {
    // Going back, the items are visited in reverse, so where several write the same property the
    // earliest has the last word.
    for (std::size_t i = items_.size(); i-- > 0 && !killed_;) visit(items_[i]);
  }
}

void Sequence::rewindItems() {
  // Backwards to the start without callbacks, then ready to pass the start's callbacks again.
  seekItems(0, false);
  // seek marks a zero-length tween complete even at time 0; left so, it would not fire OnComplete
  // on the next pass.
  for (Item& i : items_)
    if (i.tween) i.tween->complete_ = false;
  // A callback at time 0 fires only if the head comes from below 0.
  seqTime_ = -1;
}

// ---- the runner ----

namespace {
struct RunnerCache {
  // Only compared with the current world, never followed.
  World* world = nullptr;
  Ref<TweenRunner> runner;
};
RunnerCache& cache() {
  static RunnerCache c;
  return c;
}
}  // namespace

TweenRunner::~TweenRunner() {
  // Deleted in order; none calls back into the runner.
  tweens_.clear();
}

// Returns null when there is no current world, or when none is found and `create` is false.
TweenRunner* TweenRunner::of(bool create) {
  World* w = World::currentOrNull();
  if (!w) return nullptr;
  RunnerCache& c = cache();
  if (c.world == w)
    if (TweenRunner* r = c.runner.get(); r && !r->destroyRequested()) return r;
  // Another world, or the first tween: look in the objects kept across loads before making one.
  c.world = w;
  c.runner = nullptr;
  for (GameObject* root : w->persistentScene().rootObjects())
    if (auto* r = root->GetComponent<TweenRunner>(); r && !r->destroyRequested()) {
      c.runner = r;
      return r;
    }
  if (!create) return nullptr;
  GameObject* go = GameObject::create("[Tweens]");
  // Keeps the runner across scene loads, in the persistent scene that the search above goes
  // through.
  DontDestroyOnLoad(go);
  TweenRunner* r = go->AddComponent<TweenRunner>();
  c.runner = r;
  return r;
}

void TweenRunner::adopt(std::unique_ptr<Tween> tween) {
  tween->runner_ = this;
  tweens_.push_back(std::move(tween));
}

std::unique_ptr<Tween> TweenRunner::release(Tween* tween) {
  for (auto& t : tweens_)
    if (t.get() == tween) {
      // The slot stays as a null, so indices in a running step still hold; compact removes it
      // later.
      dirty_ = true;
      return std::move(t);
    }
  return nullptr;
}

std::size_t TweenRunner::activeCount() const {
  return static_cast<std::size_t>(
      std::count_if(tweens_.begin(), tweens_.end(), [](const auto& t) { return t && !t->killed_; }));
}

TweenRunner::Work::Work(TweenRunner& r) : runner(&r) { ++r.busy_; }

TweenRunner::Work::~Work() {
  // A callback may have destroyed the runner meanwhile; the reference is then null and there is
  // nothing to count down.
  TweenRunner* r = runner.get();
  if (!r) return;
  // Work scopes nest, for example when a callback in step kills a tween; only the outermost one
  // deletes.
  if (--r->busy_ == 0 && r->dirty_) r->compact();
}

void TweenRunner::compact() {
  dirty_ = false;
  // Moved out before deleting: a tween's destructor must not see the list half changed.
  std::vector<std::unique_ptr<Tween>> dead;
  // Stable, so the tweens keep the order they were added in, and with it the order of their writes
  // to a shared target.
  auto keep = std::stable_partition(tweens_.begin(), tweens_.end(), [](const auto& t) { return t && !t->killed_; });
  for (auto it = keep; it != tweens_.end(); ++it)
    if (*it) dead.push_back(std::move(*it));
  tweens_.erase(keep, tweens_.end());
}

void TweenRunner::step(World& world) {
  if (tweens_.empty()) return;
  Work w(*this);
  const double scaled = world.time().deltaTime;
  const double unscaled = world.time().unscaledDeltaTime;
  // Tweens made during the pass wait for the next frame.
  const std::size_t n = tweens_.size();
  // Goes by index because a callback may add tweens and make the vector move its storage.
  for (std::size_t i = 0; i < n; ++i) {
    // The tweens live apart from their targets: fetching a few ahead hides the wait for memory.
    if (i + 4 < n)
      if (const Tween* ahead = tweens_[i + 4].get()) {
        __builtin_prefetch(ahead);
        __builtin_prefetch(reinterpret_cast<const char*>(ahead) + 64);
      }
    // The slot is null if the tween was released into a sequence. update runs only when stepInLoop
    // has declined the step.
    if (Tween* t = tweens_[i].get(); t && !t->stepInLoop(scaled, unscaled)) t->update(scaled, unscaled);
  }
}

void TweenRunner::bind(TypeRegistry::Builder<TweenRunner>& c) { c.base<Behaviour>(); }

}  // namespace engine
