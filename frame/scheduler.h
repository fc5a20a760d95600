// Runs actions later on the main thread: once after a delay, every N seconds or every frame, for a
// bounded or unbounded number of runs, in scaled game time or unscaled real time. Each scheduled
// action gets a task id; an action is scheduled at most once at a time.
//
// Frame order: the runner (a behaviour on the persistent module object "__SPARK__") runs, in the
// update phase, first the per-frame tasks, then the due tasks of scaled time, then those of unscaled
// time. A frame costs what runs in it: pending timed tasks that are not due cost nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "frame/helper.h"
#include "frame/task.h"

namespace frame {

class Scheduler {
 public:
  Scheduler() = delete;

  // The general form behind all others. A non-zero interval or delay makes a timed task, due first
  // after interval + delay seconds; otherwise the task runs every frame from the next one. `repeat`
  // bounds the runs (0 or less: unbounded). An action already scheduled keeps its task: its id comes
  // back and the new parameters are ignored. Negative or NaN intervals and delays count as 0.
  // Returns 0, scheduling nothing, for an empty action.
  static std::int32_t Schedule(Action action, double interval, std::int32_t repeat, double delay, bool ignoreTimeScale);

  // Every frame, unbounded or for `repeat` frames.
  static std::int32_t Update(Action action);
  static std::int32_t Update(Action action, std::int32_t repeat);
  // Once: on the next frame, or `delay` seconds later.
  static std::int32_t Timeout(Action action);
  static std::int32_t Timeout(Action action, double delay);
  static std::int32_t Timeout(Action action, double delay, bool ignoreTimeScale);
  // Every `interval` seconds, unbounded or `repeat` times, the first run after interval + delay. A
  // frame that comes late runs the task once per missed period.
  static std::int32_t Interval(Action action, double interval);
  static std::int32_t Interval(Action action, double interval, bool ignoreTimeScale);
  static std::int32_t Interval(Action action, double interval, std::int32_t repeat);
  static std::int32_t Interval(Action action, double interval, std::int32_t repeat, bool ignoreTimeScale);
  static std::int32_t Interval(Action action, double interval, std::int32_t repeat, double delay);
  static std::int32_t Interval(Action action, double interval, std::int32_t repeat, double delay, bool ignoreTimeScale);

  // Cancels the live task named by `*taskId` and sets `*taskId` to 0; false (and `*taskId` kept) when
  // it names none.
  static bool Remove(std::int32_t* taskId);
  // Cancel by id or by action; true when a live task was found.
  static bool Remove(std::int32_t taskId);
  static bool Remove(const Action& action);
  // Cancels every task. A task whose action is running finishes that run and never runs again.
  static void RemoveAll();

  // The live task (scheduled, not finished or cancelled) with this id or action, or null.
  static const Task* Find(std::int32_t taskId);
  static const Task* Find(const Action& action);
  // Live tasks.
  static std::size_t Count();
  // Task records made so far, and those waiting free in the pool.
  struct PoolStats {
    std::size_t made = 0;
    std::size_t free = 0;
  };
  static PoolStats TaskPoolStats();

  // One frame of work; the runner calls it in the update phase.
  static void RunFrame(double gameTime, double unscaledTime);

  static void bind(engine::TypeRegistry::Builder<Scheduler>& c);
};

// The scheduler's per-frame runner. It only works while it is the scheduler's current runner.
class SchedulerRunner : public engine::Behaviour {
 public:
  SchedulerRunner() : Behaviour(UpdateHook) {}
  void Update() override;
  static void bind(engine::TypeRegistry::Builder<SchedulerRunner>& c);

 private:
  std::int64_t lastFrame_ = -1;
};

}  // namespace frame
