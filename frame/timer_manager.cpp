/*
 * Ticks a list of entries from the world's Update phase. StartTimer sets the next due time and
 * registers a hook; once game time reaches it, the hook moves the due time on and makes one pass
 * over the list. The pass calls the targets and then sweeps out marked and dead entries, so a
 * marked entry stays counted until a pass runs.
 */
#include "frame/timer_manager.h"

#include <algorithm>

#include "engine/core/log.h"

namespace frame {

void TimerInfo::bind(engine::TypeRegistry::Builder<TimerInfo>& c) {
  c.base<engine::Object>();
  c.field("tick", &TimerInfo::tick, engine::Script);
  c.field("stop", &TimerInfo::stop, engine::Script);
  c.field("delete", &TimerInfo::delete_, engine::Script);
  c.field("target", &TimerInfo::target, engine::Script);
  c.field("className", &TimerInfo::className, engine::Script);
}

void TimerManager::StartTimer(float value) {
  // Written as a negated comparison so that NaN is refused along with zero and negatives.
  if (!(value > 0)) {
    engine::log::warn("TimerManager.StartTimer: the interval must be positive, got {}", value);
    return;
  }
  interval = value;
  engine::World& world = engine::World::current();
  nextTick_ = world.time().time + interval;
  running_ = true;
  hook_ = world.onPhase(engine::Phase::Update, [this] {
    const double now = engine::World::current().time().time;
    if (now + 1e-9 < nextTick_) return;
    // One tick per frame at most; a long frame does not replay the ticks it skipped.
    nextTick_ += interval;
    // With interval 1, due at 5 and now 7.5, the step gives 6, which is already past, so the next
    // tick is set to 8.5.
    if (nextTick_ <= now) nextTick_ = now + interval;
    Run();
  });
}

void TimerManager::StopTimer() {
  hook_.reset();
  running_ = false;
}

void TimerManager::AddTimerEvent(TimerInfo* info) {
  if (!info) return;
  if (std::find(entries_.begin(), entries_.end(), engine::Ref<TimerInfo>(info)) != entries_.end()) return;
  entries_.emplace_back(info);
}

void TimerManager::RemoveTimerEvent(TimerInfo* info) {
  if (info) info->delete_ = true;
}

void TimerManager::Run() {
  // Entries may be added by the targets; they get their first tick next time.
  const std::size_t n = entries_.size();
  // Indexes rather than iterators, because a target that adds an entry may make the vector
  // reallocate.
  for (std::size_t i = 0; i < n; ++i) {
    TimerInfo* info = entries_[i].get();
    if (!info || info->delete_ || info->stop) continue;
    // A copy, so the value being called outlives an entry destroyed during its own call.
    const engine::Value target = info->target;
    if (target.kind() == engine::ValueKind::Object) {
      if (auto* t = dynamic_cast<ITimerBehaviour*>(engine::ObjectTable::find(target.asObject()))) t->TimerUpdate();
    } else if (target.kind() == engine::ValueKind::Function) {
      target.asFunction()->call({});
    }
    // The target may have destroyed the entry.
    if (TimerInfo* still = entries_[i].get()) ++still->tick;
  }
  // Sweeping after the loop keeps the indices valid while targets run.
  std::erase_if(entries_, [](const engine::Ref<TimerInfo>& r) { return !r || r->delete_; });
}

void TimerManager::OnDestroy() { StopTimer(); }

void TimerManager::bind(engine::TypeRegistry::Builder<TimerManager>& c) {
  c.base<Manager>().script();
  c.field("interval", &TimerManager::interval, engine::Script);
  c.method("StartTimer", &TimerManager::StartTimer);
  c.method("StopTimer", &TimerManager::StopTimer);
  c.method("AddTimerEvent", &TimerManager::AddTimerEvent);
  c.method("RemoveTimerEvent", &TimerManager::RemoveTimerEvent);
}

}  // namespace frame
