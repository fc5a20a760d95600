#include "engine/core/routine.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/time.h"

namespace engine {

namespace {
// A clock stepped by 1/60 s adds up to a hair under whole seconds; without slack such a wait would
// end one frame late.
constexpr double kTimeSlack = 1e-9;
}  // namespace

// ---- Routine ----

Routine& Routine::operator=(Routine&& o) noexcept {
  if (this != &o) {
    if (handle_) handle_.destroy();
    handle_ = std::exchange(o.handle_, {});
  }
  return *this;
}

Routine::~Routine() {
  if (handle_) handle_.destroy();
}

void Routine::promise_type::unhandled_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    log::error("routine {} ended by an exception: {}", id, e.what());
  } catch (...) {
    log::error("routine {} ended by an exception of unknown type", id);
  }
}

std::suspend_always Routine::promise_type::await_transform(NextFrame) {
  wait = WaitKind::NextFrame;
  since = scheduler ? scheduler->frameNow() : kBeforeFrames;
  return {};
}

std::suspend_always Routine::promise_type::await_transform(EndOfFrame) {
  wait = WaitKind::EndOfFrame;
  return {};
}

namespace {
// Starts a time wait. Before the scheduler knows a clock, the deadline is fixed at its first frame.
void beginTimed(Routine::promise_type& p, Routine::WaitKind kind, double seconds, const Time* time) {
  p.wait = kind;
  // Negative and NaN durations end at the next frame.
  const double s = seconds > 0 ? seconds : 0;
  if (time) {
    p.until = (kind == Routine::WaitKind::GameTime ? time->time : time->unscaledTime) + s;
    p.anchored = true;
    p.since = time->frameCount;
  } else {
    p.until = s;
    p.anchored = false;
    p.since = Routine::kBeforeFrames;
  }
}
}  // namespace

std::suspend_always Routine::promise_type::await_transform(WaitSeconds w) {
  beginTimed(*this, WaitKind::GameTime, w.seconds, scheduler ? scheduler->time_ : nullptr);
  return {};
}

std::suspend_always Routine::promise_type::await_transform(WaitRealSeconds w) {
  beginTimed(*this, WaitKind::RealTime, w.seconds, scheduler ? scheduler->time_ : nullptr);
  return {};
}

std::suspend_always Routine::promise_type::await_transform(WaitUntil w) {
  wait = WaitKind::Condition;
  since = scheduler ? scheduler->frameNow() : kBeforeFrames;
  condition = std::move(w.condition);
  return {};
}

// ---- Routines ----

struct Routines::Entry {
  Routine::Handle handle;  // null once the frame is destroyed
  RoutineId id = 0;
  ObjectId owner;
  bool owned = false;
  bool ended = false;
};

Routines::Routines() = default;

Routines::~Routines() {
  // Frames' destructors may call back into the scheduler; they only mark, and anything they start
  // is destroyed on the next round.
  ++depth_;
  while (!entries_.empty()) {
    std::vector<std::unique_ptr<Entry>> doomed = std::move(entries_);
    entries_.clear();
    for (auto& e : doomed) {
      if (e->handle) std::exchange(e->handle, {}).destroy();
    }
  }
}

RoutineId Routines::start(Routine routine, Ref<Object> owner) {
  Routine::Handle h = routine.release();
  if (!h) return 0;
  const bool owned = static_cast<bool>(owner.id());
  if (owned && !owner) {
    h.destroy();
    return 0;
  }
  const RoutineId id = nextId_++;
  h.promise().scheduler = this;
  h.promise().id = id;
  auto entry = std::make_unique<Entry>();
  entry->handle = h;
  entry->id = id;
  entry->owner = owner.id();
  entry->owned = owned;
  Entry& e = *entry;
  entries_.push_back(std::move(entry));
  resume(e);
  sweep();
  return id;
}

void Routines::stop(RoutineId id) {
  if (Entry* e = find(id)) end(*e);
  sweep();
}

void Routines::stopOwnedBy(ObjectId owner) {
  for (auto& e : entries_) {
    if (e->owned && e->owner == owner) end(*e);
  }
  sweep();
}

bool Routines::running(RoutineId id) const {
  const Entry* e = find(id);
  return e && alive(*e);
}

std::size_t Routines::count() const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [this](const auto& e) { return alive(*e); }));
}

void Routines::resumeFrame(const Time& time) {
  time_ = &time;
  ++depth_;
  // Routines started during the phase sit past `n` and wait for the next frame.
  const std::size_t n = entries_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Entry& e = *entries_[i];
    if (!alive(e)) {
      end(e);
      continue;
    }
    Routine::promise_type& p = e.handle.promise();
    bool due = false;
    switch (p.wait) {
      case Routine::WaitKind::NextFrame:
        due = p.since < time.frameCount;
        break;
      case Routine::WaitKind::GameTime:
      case Routine::WaitKind::RealTime: {
        const double now = p.wait == Routine::WaitKind::GameTime ? time.time : time.unscaledTime;
        if (!p.anchored) {
          p.until += now;
          p.anchored = true;
        }
        due = p.since < time.frameCount && now + kTimeSlack >= p.until;
        break;
      }
      case Routine::WaitKind::Condition:
        if (p.since >= time.frameCount) break;
        try {
          due = p.condition();
        } catch (const std::exception& ex) {
          log::error("routine {} ended: its wait condition threw: {}", e.id, ex.what());
          end(e);
        } catch (...) {
          log::error("routine {} ended: its wait condition threw", e.id);
          end(e);
        }
        if (due) p.condition = nullptr;
        break;
      case Routine::WaitKind::External:
        due = p.woken;
        break;
      case Routine::WaitKind::None:
      case Routine::WaitKind::EndOfFrame:
        break;
    }
    // The condition may have stopped the routine or destroyed its owner.
    if (due && alive(e)) resume(e);
  }
  --depth_;
  sweep();
}

void Routines::resumeEndOfFrame() {
  ++depth_;
  const std::size_t n = entries_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Entry& e = *entries_[i];
    if (!alive(e)) {
      end(e);
      continue;
    }
    if (e.handle.promise().wait == Routine::WaitKind::EndOfFrame) resume(e);
  }
  --depth_;
  sweep();
}

void Routines::wake(RoutineId id) {
  Entry* e = find(id);
  if (e && !e->ended) e->handle.promise().woken = true;
}

void Routines::resume(Entry& e) {
  const RoutineId outer = std::exchange(current_, e.id);
  ++depth_;
  e.handle.resume();
  --depth_;
  current_ = outer;
  if (e.handle.done()) end(e);
}

Routines::Entry* Routines::find(RoutineId id) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const std::unique_ptr<Entry>& e, RoutineId v) { return e->id < v; });
  return it != entries_.end() && (*it)->id == id ? it->get() : nullptr;
}

bool Routines::alive(const Entry& e) const {
  return !e.ended && (!e.owned || ObjectTable::find(e.owner) != nullptr);
}

void Routines::end(Entry& e) {
  if (e.ended) return;
  e.ended = true;
  dirty_ = true;
}

// Destroys the frames of ended routines and drops their entries, unless a phase or a resume is under
// way (a routine may be stopping itself or one below it on the stack).
void Routines::sweep() {
  if (depth_ > 0 || !dirty_) return;
  ++depth_;
  while (dirty_) {
    dirty_ = false;
    // Frame destructors may start or stop routines: index afresh, and go round again if they did.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Entry& e = *entries_[i];
      if (e.ended && e.handle) std::exchange(e.handle, {}).destroy();
    }
  }
  --depth_;
  std::erase_if(entries_, [](const std::unique_ptr<Entry>& e) { return e->ended; });
}

std::int64_t Routines::frameNow() const { return time_ ? time_->frameCount : Routine::kBeforeFrames; }

}  // namespace engine
