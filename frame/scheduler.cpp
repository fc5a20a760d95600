#include "frame/scheduler.h"

#include <cmath>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/object_pool.h"

namespace frame {

// Makes a task the current one for the duration of its action.
class CurrentTask {
 public:
  explicit CurrentTask(Task* t) : outer_(std::exchange(Task::m_Current, t)) {}
  ~CurrentTask() { Task::m_Current = outer_; }
  CurrentTask(const CurrentTask&) = delete;
  CurrentTask& operator=(const CurrentTask&) = delete;

 private:
  Task* outer_;
};

namespace {

struct IdHash {
  std::size_t operator()(const Task* t) const { return detail::mixHash(static_cast<std::uint32_t>(t->id)); }
};
struct ActionHash {
  std::size_t operator()(const Task* t) const { return t->action.hash(); }
};

// A min-heap of tasks kept in an array; every move updates the task's `position`.
class TaskHeap {
 public:
  bool empty() const { return items_.empty(); }
  Task* top() const { return items_.front(); }

  void push(Task* t) {
    t->position = static_cast<std::int32_t>(items_.size());
    items_.push_back(t);
    siftUp(t->position);
  }

  void removeAt(std::int32_t i) {
    Task* gone = items_[static_cast<std::size_t>(i)];
    gone->position = -1;
    Task* last = items_.back();
    items_.pop_back();
    if (last == gone) return;
    place(last, i);
    // The moved task may belong above its new slot as well as below it.
    if (i > 0 && *last < *items_[static_cast<std::size_t>((i - 1) / 2)])
      siftUp(i);
    else
      siftDown(i);
  }

  void siftUp(std::int32_t i) {
    Task* t = items_[static_cast<std::size_t>(i)];
    while (i > 0) {
      const std::int32_t parent = (i - 1) / 2;
      Task* p = items_[static_cast<std::size_t>(parent)];
      if (*p < *t) break;
      place(p, i);
      i = parent;
    }
    place(t, i);
  }

  void siftDown(std::int32_t i) {
    Task* t = items_[static_cast<std::size_t>(i)];
    const auto n = static_cast<std::int32_t>(items_.size());
    for (;;) {
      std::int32_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && *items_[static_cast<std::size_t>(child)] > *items_[static_cast<std::size_t>(child + 1)]) ++child;
      Task* c = items_[static_cast<std::size_t>(child)];
      if (*t < *c) break;
      place(c, i);
      i = child;
    }
    place(t, i);
  }

  // Empties the heap; `keep` (when given and in this heap) stays as its only element.
  void clearExcept(Task* keep) {
    for (Task* t : items_) t->position = -1;
    items_.clear();
    if (keep) push(keep);
  }

 private:
  void place(Task* t, std::int32_t i) {
    items_[static_cast<std::size_t>(i)] = t;
    t->position = i;
  }
  std::vector<Task*> items_;
};

// First-in first-out ring buffer: popping and pushing in steady state allocates nothing.
class TaskQueue {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void push(Task* t) {
    if (size_ == buf_.size()) grow();
    buf_[(head_ + size_) & (buf_.size() - 1)] = t;
    ++size_;
  }
  Task* pop() {
    Task* t = buf_[head_];
    head_ = (head_ + 1) & (buf_.size() - 1);
    --size_;
    return t;
  }
  template <class F>
  void forEach(F&& f) const {
    for (std::size_t i = 0; i < size_; ++i) f(buf_[(head_ + i) & (buf_.size() - 1)]);
  }
  void clear() { head_ = size_ = 0; }

 private:
  void grow() {
    std::vector<Task*> bigger(buf_.empty() ? 16 : buf_.size() * 2);
    for (std::size_t i = 0; i < size_; ++i) bigger[i] = buf_[(head_ + i) & (buf_.size() - 1)];
    buf_ = std::move(bigger);
    head_ = 0;
  }
  std::vector<Task*> buf_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

struct State {
  std::int32_t uniqueId = 0;
  bool idsWrapped = false;
  ClassPool<Task> pool{[this](Task& t) { onGet(t); },
                       [](Task& t) {
                         t.action = {};
                         t.destroyed = true;
                       }};
  TaskHeap scaled;    // m_TaskList
  TaskHeap unscaled;  // m_TaskUnscaledList
  TaskQueue updates;  // m_TaskUpdateList
  // Per-frame tasks the running frame step may still take; RemoveAll ends the step.
  std::size_t updateBudget = 0;
  detail::FlatSet<Task*, IdHash> byId;          // m_TaskIdMap
  detail::FlatSet<Task*, ActionHash> byAction;  // m_TaskActionMap
  engine::Ref<SchedulerRunner> runner;

  Task* findById(std::int32_t id) const {
    return byId.find(detail::mixHash(static_cast<std::uint32_t>(id)), [id](const Task* t) { return t->id == id; });
  }
  Task* findByAction(const Action& a) const {
    return byAction.find(a.hash(), [&a](const Task* t) { return t->action == a; });
  }

  void onGet(Task& t) {
    // After 2^31 ids the counter starts again at 1, skipping ids that still name a live task.
    do {
      if (uniqueId == std::numeric_limits<std::int32_t>::max()) {
        uniqueId = 0;
        idsWrapped = true;
      }
      ++uniqueId;
    } while (idsWrapped && findById(uniqueId));
    t.id = uniqueId;
    t.position = -1;
    t.destroyed = false;
  }

  TaskHeap& heapOf(const Task* t) { return t->ignoreTimeScale ? unscaled : scaled; }

  void unfile(Task* t) {
    byId.erase(t);
    byAction.erase(t);
  }
};

// Lives for the process: pooled records and actions may be touched from static destructors.
State& state() {
  static State* s = new State;
  return *s;
}

double now(bool ignoreTimeScale) {
  engine::World* w = engine::World::currentOrNull();
  if (!w) return 0;
  return ignoreTimeScale ? w->time().unscaledTime : w->time().time;
}

// Negative or NaN durations count as none: they would otherwise make a task due forever.
double duration(double seconds) { return seconds > 0 ? seconds : 0; }

void attachRunner(State& s) {
  if (s.runner) return;
  s.runner = Helper::CreateModule<SchedulerRunner>();
}

void cancel(State& s, Task* t) {
  s.unfile(t);
  t->destroyed = true;
  // A running action is not torn down under itself; the frame step releases it when it returns.
  if (t->running()) return;
  t->action = {};
  if (t->position >= 0) {
    s.heapOf(t).removeAt(t->position);
    s.pool.Release(t);
  }
  // A per-frame task waits in the queue; the frame step releases it when it meets it.
}

// The repeat rule, then the action with the task as the current one.
void runOnce(State& s, Task* t) {
  if (!t->action.alive()) {
    // Its script VM is gone: the task can never do anything again.
    s.unfile(t);
    t->destroyed = true;
    return;
  }
  if (t->repeat > 0 && --t->repeat == 0) {
    s.unfile(t);
    t->destroyed = true;
  }
  CurrentTask current(t);
  try {
    t->action();
  } catch (const std::exception& e) {
    engine::log::error("Scheduler: task {} failed: {}", t->id, e.what());
  } catch (...) {
    engine::log::error("Scheduler: task {} failed", t->id);
  }
}

void runQueue(State& s) {
  // Tasks added during this step wait for the next frame.
  s.updateBudget = s.updates.size();
  while (s.updateBudget > 0 && !s.updates.empty()) {
    --s.updateBudget;
    Task* t = s.updates.pop();
    if (!t->destroyed) runOnce(s, t);
    if (t->destroyed)
      s.pool.Release(t);
    else
      s.updates.push(t);
  }
  s.updateBudget = 0;
}

void runHeap(State& s, TaskHeap& heap, double now) {
  while (!heap.empty()) {
    Task* t = heap.top();
    if (t->destroyed) {
      heap.removeAt(t->position);
      s.pool.Release(t);
      continue;
    }
    if (t->time > now) break;
    runOnce(s, t);
    // The action may have scheduled tasks before this one: work from its position, not the top.
    if (t->destroyed) {
      if (t->position >= 0) heap.removeAt(t->position);
      s.pool.Release(t);
    } else if (t->interval != 0) {
      // One period at a time, so a late frame runs every missed period.
      double next = t->time + t->interval;
      if (!(next > t->time)) next = std::nextafter(t->time, std::numeric_limits<double>::infinity());
      t->time = next;
      heap.siftDown(t->position);
    } else {
      // A delayed per-frame task: from now on it runs every frame.
      heap.removeAt(t->position);
      s.updates.push(t);
    }
  }
}

}  // namespace

std::int32_t Scheduler::Schedule(Action action, double interval, std::int32_t repeat, double delay, bool ignoreTimeScale) {
  if (!action) return 0;
  State& s = state();
  attachRunner(s);
  if (Task* existing = s.findByAction(action)) return existing->id;
  interval = duration(interval);
  delay = duration(delay);
  Task* t = s.pool.Get();
  t->action = std::move(action);
  t->interval = interval;
  t->repeat = repeat > 0 ? repeat : 0;
  if (interval != 0 || delay != 0) {
    t->ignoreTimeScale = ignoreTimeScale;
    t->time = now(ignoreTimeScale) + interval + delay;
    s.heapOf(t).push(t);
  } else {
    t->ignoreTimeScale = false;
    t->time = 0;
    s.updates.push(t);
  }
  s.byId.insert(t);
  s.byAction.insert(t);
  return t->id;
}

std::int32_t Scheduler::Update(Action action) { return Schedule(std::move(action), 0, 0, 0, false); }
std::int32_t Scheduler::Update(Action action, std::int32_t repeat) { return Schedule(std::move(action), 0, repeat, 0, false); }
std::int32_t Scheduler::Timeout(Action action) { return Schedule(std::move(action), 0, 1, 0, false); }
std::int32_t Scheduler::Timeout(Action action, double delay) { return Schedule(std::move(action), 0, 1, delay, false); }
std::int32_t Scheduler::Timeout(Action action, double delay, bool ignoreTimeScale) {
  return Schedule(std::move(action), 0, 1, delay, ignoreTimeScale);
}
std::int32_t Scheduler::Interval(Action action, double interval) { return Schedule(std::move(action), interval, 0, 0, false); }
std::int32_t Scheduler::Interval(Action action, double interval, bool ignoreTimeScale) {
  return Schedule(std::move(action), interval, 0, 0, ignoreTimeScale);
}
std::int32_t Scheduler::Interval(Action action, double interval, std::int32_t repeat) {
  return Schedule(std::move(action), interval, repeat, 0, false);
}
std::int32_t Scheduler::Interval(Action action, double interval, std::int32_t repeat, bool ignoreTimeScale) {
  return Schedule(std::move(action), interval, repeat, 0, ignoreTimeScale);
}
std::int32_t Scheduler::Interval(Action action, double interval, std::int32_t repeat, double delay) {
  return Schedule(std::move(action), interval, repeat, delay, false);
}
std::int32_t Scheduler::Interval(Action action, double interval, std::int32_t repeat, double delay, bool ignoreTimeScale) {
  return Schedule(std::move(action), interval, repeat, delay, ignoreTimeScale);
}

bool Scheduler::Remove(std::int32_t* taskId) {
  if (!taskId || !Remove(*taskId)) return false;
  *taskId = 0;
  return true;
}

bool Scheduler::Remove(std::int32_t taskId) {
  if (taskId == 0) return false;
  State& s = state();
  Task* t = s.findById(taskId);
  if (!t) return false;
  cancel(s, t);
  return true;
}

bool Scheduler::Remove(const Action& action) {
  if (!action) return false;
  State& s = state();
  Task* t = s.findByAction(action);
  if (!t) return false;
  cancel(s, t);
  return true;
}

void Scheduler::RemoveAll() {
  State& s = state();
  Task* running = Task::m_Current;
  // The running task keeps its heap slot until its action returns; the frame step then releases it.
  const bool runningInHeap = running && running->position >= 0;
  s.scaled.clearExcept(runningInHeap && !running->ignoreTimeScale ? running : nullptr);
  s.unscaled.clearExcept(runningInHeap && running->ignoreTimeScale ? running : nullptr);
  auto drop = [&](Task* t) {
    if (t == running)
      t->destroyed = true;
    else
      s.pool.Release(t);
  };
  s.byId.forEach(drop);
  // Cancelled per-frame tasks still waiting in the queue go back to the pool too.
  s.updates.forEach(drop);
  s.byId.clear();
  s.byAction.clear();
  s.updates.clear();
  s.updateBudget = 0;
}

const Task* Scheduler::Find(std::int32_t taskId) { return taskId == 0 ? nullptr : state().findById(taskId); }

const Task* Scheduler::Find(const Action& action) { return action ? state().findByAction(action) : nullptr; }

std::size_t Scheduler::Count() { return state().byId.size(); }

Scheduler::PoolStats Scheduler::TaskPoolStats() {
  const State& s = state();
  return {s.pool.countAll(), s.pool.countInactive()};
}

void Scheduler::RunFrame(double gameTime, double unscaledTime) {
  State& s = state();
  runQueue(s);
  runHeap(s, s.scaled, gameTime);
  runHeap(s, s.unscaled, unscaledTime);
}

void SchedulerRunner::Update() {
  // A second runner (a stray copy of the module object) stays idle; so does a second call per frame.
  if (state().runner.get() != this) return;
  const engine::Time& time = engine::World::current().time();
  if (time.frameCount == lastFrame_) return;
  lastFrame_ = time.frameCount;
  Scheduler::RunFrame(time.time, time.unscaledTime);
}

}  // namespace frame
