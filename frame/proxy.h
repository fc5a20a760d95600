// Collects the task ids of one owner, so that the owner cancels all of its tasks at once. Proxies are
// pooled: take one with Get(), give it back with Release(); a proxy destroyed unreleased cancels its
// tasks as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "frame/disposable.h"
#include "frame/object_pool.h"
#include "frame/task.h"

namespace frame {

class Proxy : public engine::Object, public Disposable {
 public:
  Proxy();
  ~Proxy() override;

  // A proxy from the pool (a new one when the pool is empty).
  static Proxy* Get();
  // Cancels the proxy's tasks and returns it to the pool; nothing for null.
  static void Release(Proxy* proxy);

  // The scheduler's forms (see Scheduler); each files the returned id with this proxy.
  std::int32_t Update(Action action);
  std::int32_t Update(Action action, std::int32_t repeat);
  std::int32_t Timeout(Action action);
  std::int32_t Timeout(Action action, double delay);
  std::int32_t Timeout(Action action, double delay, bool ignoreTimeScale);
  std::int32_t Interval(Action action, double interval);
  std::int32_t Interval(Action action, double interval, bool ignoreTimeScale);
  std::int32_t Interval(Action action, double interval, std::int32_t repeat);
  std::int32_t Interval(Action action, double interval, std::int32_t repeat, bool ignoreTimeScale);
  std::int32_t Interval(Action action, double interval, std::int32_t repeat, double delay);
  std::int32_t Interval(Action action, double interval, std::int32_t repeat, double delay, bool ignoreTimeScale);

  // Only for an id filed with this proxy: drops it and cancels its task as Scheduler::Remove does,
  // setting `*taskId` to 0 when a live task was cancelled.
  bool Remove(std::int32_t* taskId);
  bool Remove(std::int32_t taskId);
  // Cancels the action's task wherever it was scheduled and drops its id from this proxy.
  bool Remove(const Action& action);

  // True when `taskId` is filed with this proxy (its task may have finished since).
  bool Owns(std::int32_t taskId) const { return m_TaskIds.contains(taskId); }

  static void bind(engine::TypeRegistry::Builder<Proxy>& c);

 protected:
  void DisposeManagedObjects() override { cancelAll(); }

 private:
  struct IdHash {
    std::size_t operator()(std::int32_t id) const { return detail::mixHash(static_cast<std::uint32_t>(id)); }
  };
  static ObjectPool<Proxy>& pool();
  std::int32_t track(std::int32_t id);
  void cancelAll();

  detail::FlatSet<std::int32_t, IdHash> m_TaskIds;
  // Ids of finished tasks are dropped whenever the set reaches this size, so a long-lived proxy that
  // keeps scheduling one-shot tasks does not grow without bound.
  std::size_t pruneAt_ = 64;
  std::vector<std::int32_t> scratch_;
};

}  // namespace frame
