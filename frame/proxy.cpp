/*
 * Forwards scheduling calls to Scheduler and files the returned ids, so that one owner's tasks can
 * be cancelled together. The scheduling forms end in track; release, destruction and disposal end
 * in cancelAll. Scheduling an action that already has a live task gives back that task's id, so
 * two proxies can hold the same id, and the first to cancel ends the task for both.
 */
#include "frame/proxy.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "frame/scheduler.h"

namespace frame {

Proxy::Proxy() { setType(engine::registry().find<Proxy>()); }

// An unreleased proxy must not leave tasks behind that its owner no longer expects.
Proxy::~Proxy() { cancelAll(); }

ObjectPool<Proxy>& Proxy::pool() {
  // Lives for the process, like the scheduler it schedules through.
  static auto* proxies = new ObjectPool<Proxy>([] { return std::make_unique<Proxy>(); },
                                               [](Proxy& p) { p.Renew(); });
  return *proxies;
}

Proxy* Proxy::Get() { return pool().Get(); }

void Proxy::Release(Proxy* proxy) {
  if (!proxy) return;
  // Cancelled before pooling, so the next owner does not inherit tasks of the last one.
  proxy->cancelAll();
  pool().Release(proxy);
}

std::int32_t Proxy::track(std::int32_t id) {
  if (id == 0 || !m_TaskIds.insert(id) || m_TaskIds.size() < pruneAt_) return id;
  // Finished ids are gathered first and erased afterwards, so the set does not change while it is
  // walked.
  scratch_.clear();
  m_TaskIds.forEach([this](std::int32_t tracked) {
    if (!Scheduler::Find(tracked)) scratch_.push_back(tracked);
  });
  for (std::int32_t finished : scratch_) m_TaskIds.erase(finished);
  // The next prune waits until the set has doubled: 100 live ids give 200, while 20 give the floor
  // of 64. The cost of the scan is thus spread over many inserts.
  pruneAt_ = std::max<std::size_t>(64, m_TaskIds.size() * 2);
  return id;
}

void Proxy::cancelAll() {
  if (m_TaskIds.empty()) return;
  // Ids of finished tasks name nothing any more; Remove ignores them.
  m_TaskIds.forEach([](std::int32_t id) { Scheduler::Remove(id); });
  m_TaskIds.clear();
}

std::int32_t Proxy::Update(Action action) { return track(Scheduler::Update(std::move(action))); }
std::int32_t Proxy::Update(Action action, std::int32_t repeat) { return track(Scheduler::Update(std::move(action), repeat)); }
std::int32_t Proxy::Timeout(Action action) { return track(Scheduler::Timeout(std::move(action))); }
std::int32_t Proxy::Timeout(Action action, double delay) { return track(Scheduler::Timeout(std::move(action), delay)); }
std::int32_t Proxy::Timeout(Action action, double delay, bool ignoreTimeScale) {
  return track(Scheduler::Timeout(std::move(action), delay, ignoreTimeScale));
}
std::int32_t Proxy::Interval(Action action, double interval) { return track(Scheduler::Interval(std::move(action), interval)); }
std::int32_t Proxy::Interval(Action action, double interval, bool ignoreTimeScale) {
  return track(Scheduler::Interval(std::move(action), interval, ignoreTimeScale));
}
std::int32_t Proxy::Interval(Action action, double interval, std::int32_t repeat) {
  return track(Scheduler::Interval(std::move(action), interval, repeat));
}
std::int32_t Proxy::Interval(Action action, double interval, std::int32_t repeat, bool ignoreTimeScale) {
  return track(Scheduler::Interval(std::move(action), interval, repeat, ignoreTimeScale));
}
std::int32_t Proxy::Interval(Action action, double interval, std::int32_t repeat, double delay) {
  return track(Scheduler::Interval(std::move(action), interval, repeat, delay));
}
std::int32_t Proxy::Interval(Action action, double interval, std::int32_t repeat, double delay, bool ignoreTimeScale) {
  return track(Scheduler::Interval(std::move(action), interval, repeat, delay, ignoreTimeScale));
}

bool Proxy::Remove(std::int32_t* taskId) {
  // The id is dropped even when its task has already finished; the scheduler then returns false
  // and *taskId keeps its value.
  if (!taskId || !m_TaskIds.erase(*taskId)) return false;
  return Scheduler::Remove(taskId);
}

// The 0 written on success lands in this local copy.
bool Proxy::Remove(std::int32_t taskId) { return Remove(&taskId); }

bool Proxy::Remove(const Action& action) {
  const Task* t = Scheduler::Find(action);
  if (!t) return false;
  // Copied out because cancelling may return the record behind t to the pool.
  const std::int32_t id = t->id;
  m_TaskIds.erase(id);
  return Scheduler::Remove(id);
}

}  // namespace frame
