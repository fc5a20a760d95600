/*
 * Keeps the tweens in one driver object and steps them from its Update. Starting a tween creates
 * the driver if needed and appends to its list; each step adds time, applies the progress and, at
 * the end, runs the callbacks. Ending a tween by any route only marks it done. The list is swept
 * after the outermost pass, so callbacks may start or kill tweens while it is being walked.
 */
#include "puzzle/tween.h"

#include <algorithm>
#include <exception>

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace puzzle {

namespace {
engine::Ref<TweenDriver>& driverRef() {
  static engine::Ref<TweenDriver> ref;
  return ref;
}
}  // namespace

Tween* Tween::start(engine::Object* target, std::string channel, double duration, double delay, Apply apply) {
  if (!target || !engine::World::currentOrNull()) return nullptr;
  TweenDriver* driver = TweenDriver::instance(true);
  if (!driver) return nullptr;
  // Marked and not erased, since this may run inside a callback while advanceAll is walking the
  // list. The replaced tween's callbacks do not run.
  for (const auto& t : driver->tweens_)
    if (!t->done_ && t->target_.id() == target->id() && t->channel_ == channel) t->done_ = true;
  auto tween = std::make_unique<Tween>();
  tween->setType(engine::registry().find<Tween>());
  tween->target_ = engine::Ref<engine::Object>(target);
  tween->channel_ = std::move(channel);
  tween->duration_ = std::max(0.0, duration);
  tween->delay_ = std::max(0.0, delay);
  tween->apply_ = std::move(apply);
  // Taken before the move; the driver owns the tween, and the caller gets a plain pointer that is
  // valid only until the sweep.
  Tween* raw = tween.get();
  driver->tweens_.push_back(std::move(tween));
  return raw;
}

void Tween::addOnComplete(engine::CallablePtr fun) {
  if (fun) scriptExtra_.push_back(std::move(fun));
}

void Tween::addOnComplete(std::function<void()> fun) {
  if (fun) hostComplete_.push_back(std::move(fun));
}

void Tween::Kill(std::optional<bool> complete) {
  if (done_) return;
  // Completing needs a live target. If it is gone, the tween just ends, with no last apply and no
  // callbacks.
  if (complete.value_or(false) && target_) {
    elapsed_ = delay_ + duration_;
    if (apply_) apply_(1.0f);
    finish();
  }
  done_ = true;
}

bool Tween::step(double dt) {
  if (done_) return true;
  // A destroyed target ends the tween without its callbacks.
  if (!target_) return done_ = true;
  // A paused tween gathers no time, so its delay stands still too.
  if (paused_) return false;
  elapsed_ += dt;
  if (elapsed_ < delay_) return false;
  // With delay 0.5, duration 2 and 1.5 elapsed, run is 1 and progress 0.5. A zero duration goes
  // straight to 1 and avoids the division.
  const double run = elapsed_ - delay_;
  const float progress = duration_ <= 0 ? 1.0f : static_cast<float>(std::min(1.0, run / duration_));
  if (apply_) apply_(progress);
  if (progress < 1.0f) return false;
  finish();
  return done_ = true;
}

void Tween::finish() {
  // Set before the callbacks, so a Kill or Complete made from one of them returns early and does
  // not run them again.
  done_ = true;
  // Copies: a callback may replace the callbacks or start tweens.
  const engine::CallablePtr first = scriptComplete_;
  const auto extra = scriptExtra_;
  const auto host = hostComplete_;
  // An exception skips the callbacks still to come for this tween, but the pass goes on to the
  // other tweens.
  try {
    if (first) first->call({});
    for (const auto& f : extra) f->call({});
    for (const auto& f : host) f();
  } catch (const std::exception& e) {
    engine::log::error("tween completion callback: {}", e.what());
  }
}

void Tween::advanceAll(double dt) {
  TweenDriver* d = TweenDriver::instance(false);
  if (!d) return;
  // A callback may start a nested pass; the counter leaves the sweep to the outermost one, so no
  // loop loses entries under its index.
  ++d->running_;
  // Tweens started by a callback during this pass wait for the next frame.
  const std::size_t n = d->tweens_.size();
  // Walked by index because a callback may append and reallocate the vector, which would break
  // iterators. The tweens themselves stay in place behind their pointers.
  for (std::size_t i = 0; i < n && i < d->tweens_.size(); ++i) {
    Tween* t = d->tweens_[i].get();
    t->step(dt);
  }
  if (--d->running_ == 0)
    std::erase_if(d->tweens_, [](const std::unique_ptr<Tween>& t) { return t->done_; });
}

std::size_t Tween::activeCount() {
  TweenDriver* d = TweenDriver::instance(false);
  if (!d) return 0;
  // Finished tweens can still be waiting for the sweep, so they are left out; paused ones are
  // counted.
  return static_cast<std::size_t>(
      std::count_if(d->tweens_.begin(), d->tweens_.end(), [](const auto& t) { return !t->done_ && t->target_; }));
}

void Tween::killTweensOf(engine::ObjectId target) {
  TweenDriver* d = TweenDriver::instance(false);
  if (!d) return;
  for (const auto& t : d->tweens_)
    if (t->target_.id() == target) t->done_ = true;
}

void Tween::bind(engine::TypeRegistry::Builder<Tween>& c) {
  c.script();
  c.method("Kill", &Tween::Kill);
  c.method("Complete", &Tween::Complete);
  c.method("Pause", &Tween::Pause);
  c.method("Play", &Tween::Play);
  c.method("IsPlaying", &Tween::IsPlaying);
  c.method("Duration", &Tween::Duration);
  c.method("Elapsed", &Tween::Elapsed);
  c.method("OnComplete", &Tween::OnComplete);
}

TweenDriver::~TweenDriver() = default;

void TweenDriver::Update() {
  if (engine::World* w = engine::World::currentOrNull()) Tween::advanceAll(w->time().deltaTime);
}

TweenDriver* TweenDriver::instance(bool create) {
  engine::Ref<TweenDriver>& ref = driverRef();
  if (TweenDriver* d = ref.get()) {
    // A driver already due for destruction counts as missing, so new tweens are not added to one
    // about to vanish.
    if (!d->destroyRequested()) return d;
  }
  if (!create || !engine::World::currentOrNull()) return nullptr;
  engine::GameObject* go = engine::GameObject::create("TweenDriver");
  // The driver owns the tweens, so losing it in a scene change would end them all.
  engine::DontDestroyOnLoad(go);
  ref = engine::Ref<TweenDriver>(go->AddComponent<TweenDriver>());
  return ref.get();
}

void TweenDriver::bind(engine::TypeRegistry::Builder<TweenDriver>& c) { c.base<engine::Behaviour>(); }

}  // namespace puzzle
