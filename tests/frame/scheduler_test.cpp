/*
 * Checks the static Scheduler and the Proxy that schedules on an owner's behalf, by stepping a
 * test world frame by frame and comparing what ran, when and in which order. A typical test
 * schedules actions that write into its local variables, calls frames(n), then reads those
 * variables together with the ids, Find, Count and the record pool's figures. The scheduler's
 * state is shared by the whole program, so the fixture empties it before and after each test. With
 * the fixture's step of 0.125 s the first frame is at t = 0, so n frames reach (n - 1) * 0.125 s.
 */
#include "frame/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/proxy.h"
#include "frame/scheduler_types.h"
#include "tests/support/test_world.h"

using frame::Action;
using frame::Proxy;
using frame::Scheduler;

namespace {

// A stand-in for a script function: wrappers with the same key are the same function.
class FakeScript : public engine::Callable {
 public:
  FakeScript(int key, int* calls) : key_(key), calls_(calls) {}
  std::vector<engine::Value> call(std::span<const engine::Value>) const override {
    ++*calls_;
    return {};
  }
  bool equals(const engine::Callable& other) const override {
    // The pointer form of dynamic_cast gives null for another kind of Callable, so comparing with
    // one answers false instead of throwing.
    auto* o = dynamic_cast<const FakeScript*>(&other);
    return o && o->key_ == key_;
  }
  bool alive() const override { return alive_; }
  void kill() { alive_ = false; }

 private:
  int key_;
  // Points at a counter in the test, which must outlive the wrapper. Because call() is const the
  // count is kept outside the object, and several wrappers can add to one total.
  int* calls_;
  bool alive_ = true;
};

int plainCalls = 0;
void plainA() { ++plainCalls; }
void plainB() { ++plainCalls; }

// Has two methods so that the identity test can change the object and the method independently of
// each other.
struct Widget {
  int ticks = 0;
  void tick() { ++ticks; }
  void other() {}
};

// Each test gets a fresh world on a fixed clock and an empty scheduler.
class SchedulerTest : public ::testing::Test {
 protected:
  // 0.125 is a power of two and adds up without rounding, which is why the tests can compare times
  // with EXPECT_EQ. A step such as 0.1 would need a tolerance.
  explicit SchedulerTest(double step = 0.125) : tw(step) {
    frame::registerSchedulerTypes();
    Scheduler::RemoveAll();
  }
  // A destructor's body runs before the members are destroyed, so leftover tasks go while the
  // world still exists. They often hold references to locals of a finished test and must not run
  // again.
  ~SchedulerTest() override { Scheduler::RemoveAll(); }

  double now() { return tw->time().time; }
  std::int64_t frame() { return tw->time().frameCount; }

  testing_support::TestWorld tw;
  std::vector<std::string> journal;
};

}  // namespace

TEST_F(SchedulerTest, SchedulingTheSameActionAgainReturnsItsTaskAndKeepsTheFirstParameters) {
  int calls = 0;
  // Held in an Action variable, not written inline, because a lambda's identity travels with
  // copies of the Action; writing the lambda out again would make a different action.
  Action counted = [&calls] { ++calls; };
  const std::int32_t id = Scheduler::Interval(counted, 1.0);
  ASSERT_NE(id, 0);
  // A copy of the action is the same action; the second call's "next frame, once" is ignored.
  EXPECT_EQ(Scheduler::Timeout(Action(counted)), id);
  tw.frames(8);  // up to 0.875 s
  EXPECT_EQ(calls, 0);
  // 17 frames in all reach 16 * 0.125 = 2.0 s, so the interval has run at 1.0 and 2.0. Had the
  // second call replaced the parameters, the action would have run once on the first frame.
  tw.frames(9);  // up to 2.0 s: still an unbounded 1 s interval
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Scheduler::Count(), 1u);
}

TEST_F(SchedulerTest, ActionsAreTheSameWhenTheyNameTheSameFunctionOnTheSameTarget) {
  Widget w1, w2;
  int scriptCalls = 0;
  // Builds a new wrapper object on each call, so two script(7) actions can match only through
  // FakeScript::equals, not by pointer.
  auto script = [&scriptCalls](int key) { return Action(std::make_shared<FakeScript>(key, &scriptCalls)); };
  Action lambda = [] {};
  struct Case {
    const char* what;
    Action first, second;
    bool same;
  };
  const Case cases[] = {
      {"one plain function", Action(&plainA), Action(&plainA), true},
      {"two plain functions", Action(&plainA), Action(&plainB), false},
      {"a method on one object", Action::bind<&Widget::tick>(&w1), Action::bind<&Widget::tick>(&w1), true},
      {"a method on two objects", Action::bind<&Widget::tick>(&w1), Action::bind<&Widget::tick>(&w2), false},
      {"two methods on one object", Action::bind<&Widget::tick>(&w1), Action::bind<&Widget::other>(&w1), false},
      {"a lambda and its copy", lambda, lambda, true},
      {"two equal-looking lambdas", Action([] {}), Action([] {}), false},
      {"two wrappers of one script function", script(7), script(7), true},
      {"two script functions", script(7), script(8), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No frame runs in this test, so the 5 s delay just keeps both tasks pending while their ids
    // are compared.
    const std::int32_t first = Scheduler::Timeout(c.first, 5.0);
    const std::int32_t second = Scheduler::Timeout(c.second, 5.0);
    EXPECT_EQ(first == second, c.same);
    // The action finds its task again for cancelling.
    EXPECT_TRUE(Scheduler::Remove(c.first));
    // If both actions are the same, the first Remove already cancelled their one task and nothing
    // is left to find. If they differ, the second task is still there to cancel.
    EXPECT_EQ(Scheduler::Remove(c.second), !c.same);
    EXPECT_EQ(Scheduler::Count(), 0u);
  }
}

TEST_F(SchedulerTest, TimeoutsRunOnceOnTheNextFrameOrOnTheFirstFrameThatIsLateEnough) {
  std::vector<std::int64_t> nextFrame, later, scheduledInside;
  Scheduler::Timeout([&] {
    nextFrame.push_back(frame());
    // Added while the per-frame step runs: waits for the next frame.
    Scheduler::Timeout([&] { scheduledInside.push_back(frame()); });
  });
  Scheduler::Timeout([&] { later.push_back(frame()); }, 0.5);
  // Ten frames go well past the expected ones, so a timeout that ran twice would leave a second
  // entry in its list.
  tw.frames(10);
  EXPECT_EQ(nextFrame, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(scheduledInside, (std::vector<std::int64_t>{2}));
  // Frame 5 is the first at t >= 0.5 (frames are 0.125 s apart from t = 0).
  EXPECT_EQ(later, (std::vector<std::int64_t>{5}));
  EXPECT_EQ(Scheduler::Count(), 0u);
}

TEST_F(SchedulerTest, BoundedIntervalRunsThatOftenAndCannotBeFoundDuringItsLastRun) {
  std::vector<double> at;
  std::vector<bool> foundById, foundByAction, removed;
  std::int32_t id = 0;
  // Declared before it is assigned so that the lambda can capture it by reference and look itself
  // up. The id works the same way: it is filled in before the first frame reads it.
  Action action;
  action = [&] {
    at.push_back(now());
    foundById.push_back(Scheduler::Find(id) != nullptr);
    foundByAction.push_back(Scheduler::Find(action) != nullptr);
    // The task is already out of the scheduler's lookup when its third and last run starts, so
    // there is nothing to cancel and Remove answers false.
    if (at.size() == 3) removed.push_back(Scheduler::Remove(id));
  };
  id = Scheduler::Interval(action, 1.0, 3);
  // 60 frames reach 7.375 s, far enough for a fourth run at 4.0 s to show up if the repeat count
  // were not kept.
  tw.frames(60);
  EXPECT_EQ(at, (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(foundById, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(foundByAction, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(removed, (std::vector<bool>{false}));
  EXPECT_EQ(Scheduler::Find(id), nullptr);
}

TEST_F(SchedulerTest, ALateFrameRunsAnIntervalOncePerMissedPeriod) {
  struct Case {
    bool ignoreTimeScale;
    std::int32_t repeat;
    int runsInLateFrame;
    bool stillLive;
  };
  // The repeat count caps the catching up. With repeat 2, one run is used before the late frame,
  // so only one of the three missed periods runs; with repeat 4 the three missed runs are also the
  // last ones, and the task ends.
  const Case cases[] = {{false, 0, 3, true}, {true, 0, 3, true}, {false, 2, 1, false}, {true, 4, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "unscaled " << c.ignoreTimeScale << " repeat " << c.repeat);
    testing_support::TestWorld world(0.05);
    // The late frame is 0.35 s long and has to stay below this limit for game time to move on by
    // the full amount.
    world->time().maximumDeltaTime = 1.0;
    int runs = 0;
    const std::int32_t id = Scheduler::Interval([&runs] { ++runs; }, 0.1, c.repeat, c.ignoreTimeScale);
    world.frames(3);  // t = 0, 0.05, 0.1: the first run
    ASSERT_EQ(runs, 1);
    // One frame 0.35 s after the last due time (0.1): due times 0.2, 0.3 and 0.4 have passed.
    world.clock().advance(0.3);
    // The frame adds its own 0.05 s to the 0.3 s advanced by hand: 0.1 + 0.3 + 0.05 = 0.45.
    world.frames(1);
    EXPECT_NEAR(world->time().time, 0.45, 1e-9);
    EXPECT_EQ(runs, 1 + c.runsInLateFrame);
    const frame::Task* task = Scheduler::Find(id);
    ASSERT_EQ(task != nullptr, c.stillLive);
    if (task) {
      // The next due time is 0.5, which keeps to the original 0.1 s grid. Counting anew from the
      // late frame would give 0.55, a difference of 0.1 instead of 0.05.
      EXPECT_NEAR(task->time - world->time().time, 0.05, 1e-9);
    }
    // Two of the cases leave a live interval that refers to this pass's runs counter, so it must
    // go before the counter does.
    Scheduler::RemoveAll();
  }
}

TEST_F(SchedulerTest, TasksDueAtTheSameTimeRunInTheOrderTheyWereScheduled) {
  std::vector<int> order;
  std::vector<std::int32_t> ids;
  // Interleave other due times so that the heap's layout differs from the scheduling order.
  const double delays[] = {2.0, 1.0, 0.75, 2.0, 1.25, 2.0, 0.5, 2.0, 2.0, 1.5, 2.0, 0.25, 2.0};
  for (int i = 0; i < 13; ++i) {
    const int label = i;
    ids.push_back(Scheduler::Timeout([&order, label] { order.push_back(label); }, delays[label]));
  }
  // Due at 2.0 as well, scheduled half-way: a timeout, and an interval whose first run is delayed.
  tw.frames(9);  // t = 1.0
  ids.push_back(Scheduler::Timeout([&order] { order.push_back(13); }, 1.0));
  // The delay comes on top of the first period: scheduled at 1.0, with delay 0.5 and interval 0.5,
  // the first run is due at 2.0. The repeat count of 1 makes it the only run.
  ids.push_back(Scheduler::Interval([&order] { order.push_back(14); }, 0.5, 1, 0.5));
  tw.frames(8);  // t = 2.0
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  // Labels 11, 6, 2, 1, 4 and 9 have the delays 0.25 to 1.5 and come by due time. The rest are all
  // due at 2.0 and come by scheduling order, with the two added at t = 1.0 last.
  EXPECT_EQ(order, (std::vector<int>{11, 6, 2, 1, 4, 9, 0, 3, 5, 7, 8, 10, 12, 13, 14}));
}

TEST_F(SchedulerTest, CancellingATaskInTheMiddleOfTheHeapKeepsTheRestInOrder) {
  // Inserted in this order, the 4 s task ends up in the last slot; cancelling the 11 s task moves it
  // under the 10 s one, where it belongs above it.
  const double delays[] = {1, 10, 2, 11, 12, 3, 30, 13, 14, 15, 16, 4};
  std::vector<double> ranAt;
  std::vector<double> ranDelay;
  std::int32_t eleven = 0;
  for (double d : delays) {
    const std::int32_t id = Scheduler::Timeout([&, d] {
      ranDelay.push_back(d);
      ranAt.push_back(now());
    }, d);
    if (d == 11) eleven = id;
  }
  // Filling the gap from the last slot can break the order upwards as well as downwards. The 4 s
  // task is smaller than the 13 s and 14 s ones below its new place, so moving it only downwards
  // would leave it stuck under the 10 s one.
  ASSERT_TRUE(Scheduler::Remove(eleven));
  // Eight frames a second for 31 s, plus the one at t = 0, which takes the clock past the 30 s
  // task.
  tw.frames(8 * 31 + 1);
  EXPECT_EQ(ranDelay, (std::vector<double>{1, 2, 3, 4, 10, 12, 13, 14, 15, 16, 30}));
  // Each one on time, not merely in order.
  EXPECT_EQ(ranAt, ranDelay);
}

TEST_F(SchedulerTest, AnActionThatCancelsItselfFinishesItsRunAndNeverRunsAgain) {
  // The scheduling call is a plain function pointer, which the captureless lambdas below convert
  // to. Each case can so choose its own call and parameters while the test body stays the same.
  struct Case {
    const char* what;
    std::int32_t (*schedule)(Action);
  };
  const Case cases[] = {
      {"per-frame", [](Action a) { return Scheduler::Update(std::move(a)); }},
      {"scaled interval", [](Action a) { return Scheduler::Interval(std::move(a), 0.25); }},
      {"unscaled interval", [](Action a) { return Scheduler::Interval(std::move(a), 0.25, true); }},
      {"delayed per-frame", [](Action a) { return Scheduler::Interval(std::move(a), 0.0, 0, 0.25); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int runs = 0;
    bool removed = false;
    std::string tail;
    std::int32_t id = 0;
    // The captured text is read after the cancel: the running action must still be intact.
    const std::string text(64, 'x');
    // The text is captured by value and so lives inside the action, while the rest are references
    // to locals. If Remove destroyed the running action, the read of text after it would touch
    // freed storage; 64 characters are too long for the usual in-place string buffers.
    id = c.schedule([&, text] {
      ++runs;
      removed = Scheduler::Remove(id);
      tail = text;
    });
    // Twelve frames reach 1.375 s, time enough for a 0.25 s interval to run five times if the
    // cancel did not hold.
    tw.frames(12);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(removed);
    EXPECT_EQ(tail, text);
    EXPECT_EQ(Scheduler::Count(), 0u);
  }
  const auto stats = Scheduler::TaskPoolStats();
  // Equal figures mean that each record made is back in the pool. A record lost by a task that
  // cancels itself would leave free below made.
  EXPECT_EQ(stats.free, stats.made);
}

TEST_F(SchedulerTest, AnActionThatCancelsAnotherDueTaskPreventsItsRunInTheSameFrame) {
  struct Case {
    const char* what;
    bool byAction;
    std::int32_t (*schedule)(Action);
  };
  const Case cases[] = {
      {"per-frame, by id", false, [](Action a) { return Scheduler::Update(std::move(a)); }},
      {"per-frame, by action", true, [](Action a) { return Scheduler::Update(std::move(a)); }},
      {"scaled heap, by id", false, [](Action a) { return Scheduler::Timeout(std::move(a), 0.5); }},
      {"unscaled heap, by action", true, [](Action a) { return Scheduler::Timeout(std::move(a), 0.5, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> ran;
    std::int32_t victimId = 0;
    bool tried = false, removed = false;
    Action victim = [&ran] { ran.push_back("victim"); };
    // The killer is scheduled before the victim, so it runs first when both are due in one frame.
    // The victim's id is not known yet, which is why it is captured by reference.
    c.schedule([&] {
      ran.push_back("killer");
      // A per-frame killer runs in all eight frames. Only its first attempt may set removed, as a
      // later one finds nothing to cancel and would overwrite the true with false.
      if (std::exchange(tried, true)) return;
      removed = c.byAction ? Scheduler::Remove(victim) : Scheduler::Remove(victimId);
    });
    victimId = c.schedule(victim);
    tw.frames(8);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "victim"), 0);
    EXPECT_GE(std::count(ran.begin(), ran.end(), "killer"), 1);
    EXPECT_TRUE(removed);
    // The per-frame killers are still scheduled here and refer to locals of this pass.
    Scheduler::RemoveAll();
  }
}

TEST_F(SchedulerTest, RemoveByReferenceClearsTheCallersIdOnlyWhenItCancelledSomething) {
  std::int32_t id = Scheduler::Timeout([] {}, 1.0);
  const std::int32_t copy = id;
  EXPECT_TRUE(Scheduler::Remove(&id));
  EXPECT_EQ(id, 0);
  std::int32_t stale = copy;
  EXPECT_FALSE(Scheduler::Remove(&stale));
  // A failed Remove leaves the caller's variable as it was, so a zero afterwards tells the caller
  // that this call did the cancelling.
  EXPECT_EQ(stale, copy);
  EXPECT_FALSE(Scheduler::Remove(copy));
  EXPECT_FALSE(Scheduler::Remove(0));
  EXPECT_FALSE(Scheduler::Remove(nullptr));
}

TEST_F(SchedulerTest, PerFrameTasksRunForTheirFrameCountOrAfterTheirDelayThenEveryFrame) {
  std::vector<double> frames, unbounded, bounded;
  Scheduler::Update([&] { frames.push_back(now()); }, 3);
  // A duration of 0 makes an interval a per-frame task, a repeat count of 0 leaves it unbounded,
  // and the last argument is the delay before its first run.
  Scheduler::Interval([&] { unbounded.push_back(now()); }, 0.0, 0, 2.0);
  Scheduler::Interval([&] { bounded.push_back(now()); }, 0.0, 3, 1.0);
  tw.frames(20);  // up to 2.375 s
  EXPECT_EQ(unbounded, (std::vector<double>{2.0, 2.125, 2.25, 2.375}));
  EXPECT_EQ(bounded, (std::vector<double>{1.0, 1.125, 1.25}));
  EXPECT_EQ(frames, (std::vector<double>{0.0, 0.125, 0.25}));
  EXPECT_EQ(Scheduler::Count(), 1u);
}

TEST_F(SchedulerTest, TimeScaleZeroStopsScaledTasksButNotUnscaledOnes) {
  tw->time().timeScale = 0;
  int scaledTimeout = 0, unscaledTimeout = 0, scaledInterval = 0, unscaledInterval = 0, perFrame = 0;
  Scheduler::Timeout([&] { ++scaledTimeout; }, 0.5);
  Scheduler::Timeout([&] { ++unscaledTimeout; }, 0.5, true);
  Scheduler::Interval([&] { ++scaledInterval; }, 0.25);
  Scheduler::Interval([&] { ++unscaledInterval; }, 0.25, true);
  Scheduler::Update([&] { ++perFrame; });
  // Unscaled time goes on: 21 frames reach 2.5 s, which gives 2.5 / 0.25 = 10 interval runs. The
  // per-frame task counts frames, not time, and so runs 21 times.
  tw.frames(21);  // 2.5 s of real time
  EXPECT_EQ(scaledTimeout, 0);
  EXPECT_EQ(scaledInterval, 0);
  EXPECT_EQ(unscaledTimeout, 1);
  EXPECT_EQ(unscaledInterval, 10);
  EXPECT_EQ(perFrame, 21);
  // Game time resumes where it stopped.
  tw->time().timeScale = 1;
  // Four frames bring game time from 0 to 0.5 s, enough for the 0.5 s timeout once and the 0.25 s
  // interval twice. The real time spent at scale zero is not made up for.
  tw.frames(4);
  EXPECT_EQ(scaledTimeout, 1);
  EXPECT_EQ(scaledInterval, 2);
}

TEST_F(SchedulerTest, RemoveAllDuringARunCancelsEverythingAndRecyclesEveryRecord) {
  struct Case {
    const char* what;
    std::int32_t (*schedule)(Action);
    // How often the scaled timeout runs before everything is cleared. Only when the clearing task
    // sits in the unscaled heap has the scaled one already had its turn in that frame.
    int scaledRuns;  // the scaled heap's step comes before the unscaled one's
  };
  const Case cases[] = {
      {"from a per-frame task", [](Action a) { return Scheduler::Update(std::move(a)); }, 0},
      {"from a scaled timed task", [](Action a) { return Scheduler::Interval(std::move(a), 0.25); }, 0},
      {"from an unscaled timed task", [](Action a) { return Scheduler::Interval(std::move(a), 0.25, true); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> ran;
    // Due with the one that clears: a task in each heap and in the queue.
    Scheduler::Update([&] { ran.push_back("frame"); });
    bool afterwardsRan = false;
    c.schedule([&] {
      ran.push_back("clear");
      // A cancelled task left waiting in the queue: its record must come back too.
      Scheduler::Remove(Scheduler::Update([&] { ran.push_back("cancelled"); }));
      Scheduler::RemoveAll();
      EXPECT_EQ(Scheduler::Count(), 0u);
      // Scheduled after the clear: a fresh task, not this frame's business.
      Scheduler::Timeout([&] { afterwardsRan = true; });
    });
    // Scheduled after the clearing task with the same due time, so in the scaled case it would
    // come right behind it in the same heap.
    Scheduler::Timeout([&] { ran.push_back("scaled"); }, 0.25);
    Scheduler::Timeout([&] { ran.push_back("unscaled"); }, 0.25, true);
    // Four frames are just enough for the timed cases: the clear happens on the third frame, at
    // 0.25 s, and the timeout scheduled inside it runs on the fourth.
    tw.frames(4);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "clear"), 1);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "cancelled"), 0);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "scaled"), c.scaledRuns);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "unscaled"), 0);
    EXPECT_TRUE(afterwardsRan);
    // Ten more frames would show a cleared interval or per-frame task that had gone on running.
    tw.frames(10);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "clear"), 1);
    EXPECT_EQ(Scheduler::Count(), 0u);
    const auto stats = Scheduler::TaskPoolStats();
    EXPECT_EQ(stats.free, stats.made);
  }
}

TEST_F(SchedulerTest, TaskRecordsComeBackFromThePoolWithFreshIds) {
  int runs = 0;
  const std::int32_t first = Scheduler::Timeout([&] { ++runs; }, 1.0);
  const frame::Task* record = Scheduler::Find(first);
  ASSERT_NE(record, nullptr);
  Scheduler::Remove(first);
  const std::int32_t second = Scheduler::Timeout([&] { ++runs; }, 0.25);
  // The record is the same object under a new id, so a Task pointer kept across a Remove may come
  // to describe a different task. Holders should keep the id, which finds nothing once its task is
  // gone.
  EXPECT_EQ(Scheduler::Find(second), record);
  EXPECT_GT(second, first);
  EXPECT_EQ(Scheduler::Find(first), nullptr);
  tw.frames(3);
  EXPECT_EQ(runs, 1);
  // Steady use: after a first round, finishing and scheduling again makes no new records.
  auto round = [&] {
    Scheduler::Timeout([&] { ++runs; });
    Scheduler::Timeout([&] { ++runs; }, 0.125);
    Scheduler::Remove(Scheduler::Interval([&] { ++runs; }, 1.0));
    tw.frames(2);
  };
  // The first round lets the pool grow to what one round needs; only after it is the number of
  // records expected to stand still.
  round();
  const auto before = Scheduler::TaskPoolStats();
  for (int i = 0; i < 50; ++i) round();
  EXPECT_EQ(Scheduler::TaskPoolStats().made, before.made);
  // One run from the 0.25 s timeout above, then two for each of 51 rounds, 103 in all. The
  // interval in a round is cancelled before its first run and adds nothing.
  EXPECT_EQ(runs, 1 + 2 * 51);
}

TEST_F(SchedulerTest, RunningIsTrueOnlyForTheTaskWhoseActionRuns) {
  std::int32_t outerId = 0, innerId = 0;
  // Each flag starts at the opposite of what is expected, so an outer action that never ran would
  // fail the test.
  bool outerRunning = false, innerRunningDuringOuter = true, currentMatched = false;
  innerId = Scheduler::Timeout([] {}, 5.0);
  outerId = Scheduler::Update([&] {
    const frame::Task* self = Scheduler::Find(outerId);
    outerRunning = self && self->running();
    currentMatched = frame::Task::current() == self;
    innerRunningDuringOuter = Scheduler::Find(innerId)->running();
  });
  tw.frames(1);
  EXPECT_TRUE(outerRunning);
  EXPECT_TRUE(currentMatched);
  EXPECT_FALSE(innerRunningDuringOuter);
  EXPECT_EQ(frame::Task::current(), nullptr);
}

TEST_F(SchedulerTest, OddRequestsAreHandledSafely) {
  int runs = 0;
  // Nothing to run: no task.
  EXPECT_EQ(Scheduler::Timeout(Action()), 0);
  EXPECT_EQ(Scheduler::Update(std::function<void()>()), 0);
  // A negative repeat count is unbounded; negative and NaN durations count as none.
  Scheduler::Update([&] { ++runs; }, -3);
  Scheduler::Timeout([&] { ++runs; }, -1.0);
  Scheduler::Interval([&] { ++runs; }, std::nan(""), 2);
  tw.frames(5);
  // The unbounded per-frame task runs in all 5 frames, the timeout once on the next frame, and the
  // interval, its NaN taken as 0, on 2 frames.
  EXPECT_EQ(runs, 5 + 1 + 2);
  EXPECT_EQ(Scheduler::Count(), 1u);
}

TEST_F(SchedulerTest, AFailingActionIsLoggedAndTheFrameGoesOn) {
  engine::log::Capture capture;
  int after = 0;
  // Scheduled first, so it throws before the counting interval gets its turn in the same frame. It
  // also stays scheduled afterwards, as the final count of 2 shows.
  Scheduler::Interval([] { throw std::runtime_error("boom"); }, 0.25);
  Scheduler::Interval([&] { ++after; }, 0.25);
  tw.frames(5);
  EXPECT_TRUE(capture.contains("boom"));
  EXPECT_EQ(after, 2);
  EXPECT_EQ(Scheduler::Count(), 2u);
}

TEST_F(SchedulerTest, ScriptFunctionsRunThroughTheRegisteredFormsAndDeadOnesAreDropped) {
  const engine::TypeInfo* type = engine::registry().find("Scheduler");
  ASSERT_NE(type, nullptr);
  EXPECT_TRUE(type->scriptVisible);
  // The binder picks the form by argument count and by boolean versus number.
  auto form = [&](const char* name, std::vector<engine::ValueKind> kinds) -> const engine::MethodInfo* {
    for (const engine::MethodInfo* m : type->findMethods(name)) {
      if (m->params.size() != kinds.size()) continue;
      bool match = true;
      // The kinds must match exactly, position by position; there is no conversion between Int and
      // Number here.
      for (std::size_t i = 0; i < kinds.size(); ++i) match = match && m->params[i].kind == kinds[i];
      if (match) return m;
    }
    return nullptr;
  };
  using K = engine::ValueKind;
  EXPECT_EQ(type->findMethods("Interval").size(), 6u);
  EXPECT_EQ(type->findMethods("Timeout").size(), 3u);
  EXPECT_EQ(type->findMethods("Update").size(), 2u);
  const engine::MethodInfo* intervalRepeat = form("Interval", {K::Function, K::Number, K::Int});
  const engine::MethodInfo* removeByFunction = form("Remove", {K::Function});
  ASSERT_TRUE(intervalRepeat && removeByFunction);

  int calls = 0;
  auto script = std::make_shared<FakeScript>(1, &calls);
  const engine::Value args[] = {engine::CallablePtr(script), 0.25, 3};
  // The instance argument is null because the scheduler's functions are called without an object.
  const std::int64_t id = intervalRepeat->call(nullptr, args).asInt();
  EXPECT_NE(id, 0);
  // The runs fall at 0.25, 0.5 and 0.75 s, so reaching 1.0 s would reveal a fourth.
  tw.frames(9);  // 1.0 s: three runs, then done
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(Scheduler::Count(), 0u);

  // Another wrapper of the same function cancels it.
  intervalRepeat->call(nullptr, args);
  const engine::Value again[] = {engine::CallablePtr(std::make_shared<FakeScript>(1, &calls))};
  EXPECT_TRUE(removeByFunction->call(nullptr, again).asBool());

  // A function whose VM has closed never runs and its task goes.
  auto doomed = std::make_shared<FakeScript>(2, &calls);
  const std::int32_t doomedId = Scheduler::Update(engine::CallablePtr(doomed));
  doomed->kill();
  tw.frames(2);
  // Still 3 from the first task: the second one was cancelled before a frame ran, and the dead
  // function was dropped without being called.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(Scheduler::Find(doomedId), nullptr);
}

TEST_F(SchedulerTest, TheRunnerJoinsAnExistingModuleObject) {
  engine::GameObject* existing = engine::GameObject::create(std::string(frame::kModuleObjectName));
  int runs = 0;
  Scheduler::Update([&] { ++runs; });
  // The runner component is attached by the scheduling call itself, before any frame has run.
  EXPECT_NE(existing->GetComponent<frame::SchedulerRunner>(), nullptr);
  int named = 0;
  for (engine::Scene* scene : tw->scenes())
    for (engine::GameObject* root : scene->rootObjects()) named += root->name() == frame::kModuleObjectName;
  EXPECT_EQ(named, 1);
  tw.frames(2);
  EXPECT_EQ(runs, 2);
}

TEST_F(SchedulerTest, WithoutAModuleObjectTheSchedulerMakesOneThatSurvivesSceneLoads) {
  int runs = 0;
  Scheduler::Update([&] { ++runs; });
  engine::GameObject* made = engine::GameObject::Find(frame::kModuleObjectName);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->scene(), &tw->persistentScene());
  tw.frames(1);
  // Replacing the active scene would take the scheduler's object with it if it lived there. The
  // second run then shows that the task outlived the change.
  tw->resetActiveScene("Next");
  tw.frames(1);
  EXPECT_EQ(runs, 2);
}

// ---- Proxy ----

TEST_F(SchedulerTest, DisposingAProxyCancelsOnlyTheTasksScheduledThroughIt) {
  std::vector<std::string> ran;
  Proxy* mine = Proxy::Get();
  Proxy* theirs = Proxy::Get();
  ASSERT_NE(mine, theirs);
  mine->Interval([&] { ran.push_back("mine interval"); }, 0.25);
  mine->Update([&] { ran.push_back("mine frame"); });
  const std::int32_t finished = mine->Timeout([&] { ran.push_back("mine once"); });
  theirs->Interval([&] { ran.push_back("theirs"); }, 0.25);
  Scheduler::Interval([&] { ran.push_back("direct"); }, 0.25);
  tw.frames(1);
  EXPECT_EQ(Scheduler::Find(finished), nullptr);
  mine->Dispose();
  ran.clear();
  // Four more frames go from 0.125 to 0.5 s, so the remaining intervals run at 0.25 and 0.5, each
  // time in scheduling order.
  tw.frames(4);
  EXPECT_EQ(ran, (std::vector<std::string>{"theirs", "direct", "theirs", "direct"}));
  EXPECT_EQ(Scheduler::Count(), 2u);
  Proxy::Release(mine);
  Proxy::Release(theirs);
  EXPECT_EQ(Scheduler::Count(), 1u);
}

TEST_F(SchedulerTest, AProxyRemovesByIdOnlyItsOwnTasksButByActionAnywhere) {
  Proxy* proxy = Proxy::Get();
  Action direct = [] {};
  std::int32_t foreign = Scheduler::Timeout(direct, 5.0);
  std::int32_t own = proxy->Timeout([] {}, 5.0);
  EXPECT_TRUE(proxy->Owns(own));
  // An id is checked against the proxy's own tasks first, so a foreign one is refused and its task
  // stays. Removal by action, further down, has no such check.
  EXPECT_FALSE(proxy->Remove(&foreign));
  EXPECT_NE(Scheduler::Find(foreign), nullptr);
  EXPECT_TRUE(proxy->Remove(&own));
  EXPECT_EQ(own, 0);
  EXPECT_EQ(Scheduler::Count(), 1u);
  EXPECT_TRUE(proxy->Remove(direct));
  EXPECT_EQ(Scheduler::Count(), 0u);
  Proxy::Release(proxy);
}

TEST_F(SchedulerTest, ReleasedProxiesAreReusedAndWorkAgain) {
  int runs = 0;
  Proxy* proxy = Proxy::Get();
  proxy->Interval([&] { ++runs; }, 0.25);
  proxy->Dispose();
  Proxy::Release(proxy);
  Proxy::Release(nullptr);
  Proxy* again = Proxy::Get();
  EXPECT_EQ(again, proxy);
  // A pooled proxy that was disposed before must dispose again for its next owner.
  again->Interval([&] { ++runs; }, 0.25);
  again->Dispose();
  tw.frames(8);
  EXPECT_EQ(runs, 0);
  Proxy::Release(again);
}

TEST_F(SchedulerTest, AProxyDestroyedWithoutReleaseCancelsItsTasks) {
  // Declared outside the block so that it outlives the proxy, whose tasks refer to it.
  int runs = 0;
  {
    Proxy owned;
    owned.Interval([&] { ++runs; }, 0.25);
    owned.Update([&] { ++runs; });
    // Not from the pool: releasing it cancels its tasks and leaves it to its owner.
    Proxy::Release(&owned);
    owned.Update([&] { ++runs; });
    EXPECT_EQ(Scheduler::Count(), 1u);
  }
  EXPECT_EQ(Scheduler::Count(), 0u);
  tw.frames(4);
  EXPECT_EQ(runs, 0);
}

TEST_F(SchedulerTest, ALongLivedProxyForgetsTasksThatFinished) {
  Proxy* proxy = Proxy::Get();
  std::int32_t first = 0;
  // Each timeout finishes in the frame that follows it. A proxy that kept the ids of finished
  // tasks would grow for as long as it lives.
  for (int i = 0; i < 300; ++i) {
    const std::int32_t id = proxy->Timeout([] {});
    if (i == 0) first = id;
    tw.frames(1);
  }
  const std::int32_t pending = proxy->Timeout([] {}, 5.0);
  EXPECT_FALSE(proxy->Owns(first));
  EXPECT_TRUE(proxy->Owns(pending));
  Proxy::Release(proxy);
  EXPECT_EQ(Scheduler::Find(pending), nullptr);
}
