// Frame cost of the scheduler: pending timed tasks that are not due must cost a frame nothing, and
// scheduling and cancelling a timed task must allocate nothing once the pools are warm.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "bench/support/compare.h"
#include "bench/support/count_allocations.h"
#include "engine/core/clock.h"
#include "engine/core/world.h"
#include "frame/scheduler.h"
#include "frame/scheduler_types.h"


namespace {

using frame::Action;
using frame::Scheduler;

struct Target {
  long ticks = 0;
  void tick() { ++ticks; }
};

std::unique_ptr<engine::World> makeWorld() {
  frame::registerSchedulerTypes();
  auto world = std::make_unique<engine::World>(std::make_unique<engine::FixedClock>(1.0 / 60));
  // Both cases carry the scheduler's runner; only the pending tasks differ.
  Scheduler::Remove(Scheduler::Timeout([] {}, 1.0));
  world->step();
  return world;
}

void BM_FrameNoTasks(benchmark::State& state) {
  Scheduler::RemoveAll();
  auto world = makeWorld();
  for (auto _ : state) world->step();
}

void BM_Frame100kPendingTimed(benchmark::State& state) {
  Scheduler::RemoveAll();
  auto world = makeWorld();
  std::vector<Target> targets(100000);
  // Half in each time base, due in a day: none comes due during the run.
  for (std::size_t i = 0; i < targets.size(); ++i)
    Scheduler::Interval(Action::bind<&Target::tick>(&targets[i]), 86400.0 + static_cast<double>(i), 0, i % 2 == 0);
  for (auto _ : state) world->step();
  state.counters["pending"] = static_cast<double>(Scheduler::Count());
  Scheduler::RemoveAll();
}

// Schedules and cancels one timed task beside 10 000 pending ones.
template <class MakeAction>
long scheduleCancel(benchmark::State* state, long ops, MakeAction make) {
  std::vector<Target> others(10000);
  for (std::size_t i = 0; i < others.size(); ++i)
    Scheduler::Timeout(Action::bind<&Target::tick>(&others[i]), 3600.0 + static_cast<double>(i));
  Target target;
  Action action = make(target);
  // Warm: the pool, the heap and the maps reach their working size.
  for (int i = 0; i < 1000; ++i) Scheduler::Remove(Scheduler::Timeout(action, 1.0 + i * 1e-3));
  const long before = bench_support::allocations();
  long done = 0;
  if (state) {
    for (auto _ : *state) {
      const std::int32_t id = Scheduler::Timeout(action, 1.5);
      benchmark::DoNotOptimize(Scheduler::Remove(id));
      ++done;
    }
  } else {
    for (; done < ops; ++done) Scheduler::Remove(Scheduler::Timeout(action, 1.5));
  }
  const long allocated = bench_support::allocations() - before;
  Scheduler::RemoveAll();
  return done ? allocated : 0;
}

Action boundMethod(Target& t) { return Action::bind<&Target::tick>(&t); }
Action smallLambda(Target& t) {
  return [&t] { t.tick(); };
}

void BM_ScheduleCancelTimed(benchmark::State& state) {
  Scheduler::RemoveAll();
  auto world = makeWorld();
  const long allocated = scheduleCancel(&state, 0, boundMethod);
  state.counters["allocs_per_op"] = static_cast<double>(allocated) / static_cast<double>(state.iterations());
}

void BM_FrameOneDueAmong100k(benchmark::State& state) {
  Scheduler::RemoveAll();
  auto world = makeWorld();
  std::vector<Target> targets(100000);
  for (std::size_t i = 0; i < targets.size(); ++i)
    Scheduler::Interval(Action::bind<&Target::tick>(&targets[i]), 86400.0 + static_cast<double>(i));
  Target due;
  Scheduler::Update(Action::bind<&Target::tick>(&due));
  for (auto _ : state) world->step();
  benchmark::DoNotOptimize(due.ticks);
  Scheduler::RemoveAll();
}

BENCHMARK(BM_FrameNoTasks);
BENCHMARK(BM_Frame100kPendingTimed);
BENCHMARK(BM_FrameOneDueAmong100k);
BENCHMARK(BM_ScheduleCancelTimed);

void reportAllocations() {
  Scheduler::RemoveAll();
  auto world = makeWorld();
  const long ops = 100000;
  const double bound = static_cast<double>(scheduleCancel(nullptr, ops, boundMethod)) / ops;
  const double lambda = static_cast<double>(scheduleCancel(nullptr, ops, smallLambda)) / ops;
  std::printf("scheduler_schedule_cancel_allocations: per op = %.4f bound method, %.4f small lambda (goal == 0)%s\n",
              bound, lambda, bound == 0 && lambda == 0 ? "" : "  MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  bench::compare("scheduler_frame_with_100k_pending_timed_tasks", "BM_Frame100kPendingTimed", "BM_FrameNoTasks", "<=", 1.2);
  const int status = bench::runWithComparisons(argc, argv);
  reportAllocations();
  return status;
}
