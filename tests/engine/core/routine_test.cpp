/*
 * Drives coroutine routines through a scheduler on a hand-stepped clock and checks when they
 * resume, when they end and when their frames are freed. A routine runs inline from start() to its
 * first wait; after that, the routines phase or the end-of-frame phase resumes it, as its wait
 * demands. Most tests record events tagged with the frame number, so order and timing show in one
 * list. Shared tokens passed into routines reveal whether a coroutine frame still exists. A final
 * test covers the per-frame time budget, which uses the same clock type.
 */
#include "engine/core/routine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/frame_budget.h"
#include "engine/core/log.h"
#include "engine/core/time.h"

using namespace engine;

namespace {

// A scheduler on a clock stepped by hand. `frame` stands in for the world's loop: the update hook,
// the routines phase, the late hook and the end-of-frame phase, in that order.
struct Frames {
  Time time;
  Routines routines;
  std::vector<std::string> events;

  Frames() { routines.useTime(time); }

  void frame(const std::function<void()>& update = {}, const std::function<void()>& late = {}, double dt = 0.25) {
    // The count rises before any hook runs, so the first frame is 1 and anything noted before it
    // carries @0.
    ++time.frameCount;
    time.unscaledDeltaTime = dt;
    time.unscaledTime += dt;
    // The game clock advances by the scaled step and the real clock by dt itself, so they drift
    // apart whenever timeScale is not 1.
    time.deltaTime = dt * time.timeScale;
    time.time += time.deltaTime;
    if (update) update();
    routines.resumeFrame(time);
    if (late) late();
    routines.resumeEndOfFrame();
  }
  void frames(int n, double dt = 0.25) {
    for (int i = 0; i < n; ++i) frame({}, {}, dt);
  }
  void note(const std::string& what) { events.push_back(what + "@" + std::to_string(time.frameCount)); }
};

// Tells whether a routine's frame is gone: the frame owns the token passed to it.
using Token = std::shared_ptr<int>;

// Never finishes by itself; seen receives the frame number of each resume, so a skipped or doubled
// resume shows.
Routine everyFrame(Frames& f, std::vector<std::int64_t>& seen) {
  for (;;) {
    co_await NextFrame{};
    seen.push_back(f.time.frameCount);
  }
}

Routine grandchild(Frames& f) {
  f.note("grandchild");
  co_await EndOfFrame{};
  f.note("grandchild-end");
}

Routine child(Frames& f) {
  f.note("child");
  co_await NextFrame{};
  f.note("child-next");
  co_await EndOfFrame{};
  f.note("child-end");
  // Runs inside the end-of-frame phase, so the grandchild's own EndOfFrame has to wait for the
  // following frame.
  f.routines.start(grandchild(f));
}

Routine stepper(Frames& f) {
  f.note("start");
  co_await EndOfFrame{};
  f.note("end");
  co_await NextFrame{};
  f.note("next");
  f.routines.start(child(f));
  co_await EndOfFrame{};
  f.note("end");
  // Asked during an end-of-frame phase, so it waits for the next frame's phase instead of resuming
  // again in this one.
  co_await EndOfFrame{};
  f.note("end");
  co_await NextFrame{};
  f.note("next");
}

TEST(Routine, NextFrameAndEndOfFrameResumeInTheirPhasesOnceEach) {
  Frames f;
  f.frame([&] { f.note("update"); f.routines.start(stepper(f)); }, [&] { f.note("late"); });
  for (int i = 0; i < 3; ++i) f.frame([&] { f.note("update"); }, [&] { f.note("late"); });
  // The stepper starts in frame 1's update hook and runs inline, hence start@1 before late@1. In
  // frame 2 it starts the child during the routines phase, so child@2 follows next@2 at once. Its
  // second EndOfFrame gives end@3, and the grandchild started in that same phase finishes at the
  // end of frame 4.
  const std::vector<std::string> expected = {
      "update@1", "start@1",      "late@1", "end@1",                                    //
      "update@2", "next@2",       "child@2", "late@2", "end@2",                         //
      "update@3", "child-next@3", "late@3", "end@3",   "child-end@3", "grandchild@3",  //
      "update@4", "next@4",       "late@4", "grandchild-end@4"};
  EXPECT_EQ(f.events, expected);
  EXPECT_EQ(f.routines.count(), 0u);
}

// Lets a test call start() from inside either phase, by first waiting for that phase itself.
Routine launchAfter(Frames& f, bool atEndOfFrame, std::vector<std::int64_t>& seen) {
  if (atEndOfFrame) {
    co_await EndOfFrame{};
  } else {
    co_await NextFrame{};
  }
  f.routines.start(everyFrame(f, seen));
}

TEST(Routine, NextFrameResumesInTheFrameAfterTheOneItWasAskedIn) {
  enum class When { BeforeFirstFrame, Update, Late, BetweenFrames, InRoutinesPhase, InEndOfFramePhase };
  struct Case {
    const char* name;
    When when;
    std::vector<std::int64_t> expected;
  };
  // A start in frame 1's update hook comes before that frame's routines phase, yet the first
  // resume is in frame 2: what counts is the frame number at the time of asking. A start before
  // the first frame is asked in frame 0, so it resumes in frame 1.
  const Case cases[] = {
      {"before the first frame", When::BeforeFirstFrame, {1, 2, 3, 4}},
      {"in an update hook", When::Update, {2, 3, 4}},
      {"in a late hook", When::Late, {2, 3, 4}},
      {"between frames", When::BetweenFrames, {2, 3, 4}},
      {"by a routine in the routines phase", When::InRoutinesPhase, {2, 3, 4}},
      {"by a routine at the end of the frame", When::InEndOfFramePhase, {2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frames f;
    std::vector<std::int64_t> seen;
    auto startNow = [&] { f.routines.start(everyFrame(f, seen)); };
    switch (c.when) {
      case When::BeforeFirstFrame: startNow(); f.frame(); break;
      case When::Update: f.frame(startNow); break;
      case When::Late: f.frame({}, startNow); break;
      case When::BetweenFrames: f.frame(); startNow(); break;
      case When::InRoutinesPhase: f.routines.start(launchAfter(f, false, seen)); f.frame(); break;
      case When::InEndOfFramePhase: f.frame([&] { f.routines.start(launchAfter(f, true, seen)); }); break;
    }
    // Each case has run one frame by now, so all of them end after frame 4.
    f.frames(3);
    EXPECT_EQ(seen, c.expected);
  }
}

// Writes the frame in which the wait ended to at; the callers start it at 0, so 0 means still
// waiting.
template <class Wait>
Routine resumeAfter(Wait wait, const Frames& f, std::int64_t& at) {
  co_await wait;
  at = f.time.frameCount;
}

TEST(Routine, GameSecondsStopAtTimeScaleZeroWhileRealSecondsGoOn) {
  Frames f;
  // Move the two clocks apart first, so a wait measured on the wrong one shows.
  f.time.timeScale = 2;
  f.frames(4, 0.5);
  // Four frames of 0.5 at double speed put game time at 4 and real time at 2, so the one-second
  // waits below end at 5 and 3.
  ASSERT_DOUBLE_EQ(f.time.time, 4.0);
  ASSERT_DOUBLE_EQ(f.time.unscaledTime, 2.0);

  std::int64_t scaledAt = 0;
  std::int64_t realAt = 0;
  f.routines.start(resumeAfter(WaitSeconds{1}, f, scaledAt));
  f.routines.start(resumeAfter(WaitRealSeconds{1}, f, realAt));

  f.time.timeScale = 0;
  f.frames(8, 0.25);  // frames 5..12: unscaled time 2.25 .. 4, game time stays 4
  // Real time reaches 3 after four steps of 0.25 from 2, which is frame 8.
  EXPECT_EQ(realAt, 8);
  EXPECT_EQ(scaledAt, 0);

  f.time.timeScale = 1;
  f.frames(6, 0.25);  // frames 13..18: game time 4.25 .. 5.5
  // Game time restarts from 4 and reaches 5 on the fourth step, frame 16.
  EXPECT_EQ(scaledAt, 16);
  EXPECT_EQ(f.routines.count(), 0u);
}

TEST(Routine, WaitSecondsOnASixtiethClockEndsOnTheFrameThatCompletesTheSeconds) {
  // 120 steps of 1/60 add up to a little under 2.
  Frames f;
  std::int64_t at = 0;
  f.routines.start(resumeAfter(WaitSeconds{2}, f, at));
  f.frames(121, 1.0 / 60.0);
  // A strict comparison with 2 would resume one frame late, at 121, so the wait has to tolerate
  // the rounding. The extra frame is run so that such a delay would show.
  EXPECT_EQ(at, 120);
}

Routine waitFor(Frames& f, std::function<bool()> condition) {
  co_await WaitUntil{std::move(condition)};
  f.note("resumed");
}

TEST(Routine, WaitUntilChecksFromTheNextFrameAndResumesOnceItHolds) {
  Frames f;
  bool open = true;
  std::vector<std::int64_t> checks;
  // Records each evaluation, so the test sees both when the condition is checked and that checking
  // stops once it has held.
  auto condition = [&] {
    checks.push_back(f.time.frameCount);
    return open;
  };
  // Already true when asked, yet not checked in the frame it was asked in.
  f.frame([&] { f.routines.start(waitFor(f, condition)); open = false; });
  EXPECT_TRUE(checks.empty());
  f.frames(2);
  // The update hook comes before the routines phase, so the change is noticed in the same frame,
  // 4.
  f.frame([&] { open = true; });
  f.frames(2);
  EXPECT_EQ(checks, (std::vector<std::int64_t>{2, 3, 4}));
  EXPECT_EQ(f.events, (std::vector<std::string>{"resumed@4"}));
}

// A bare Object to serve as an owner whose lifetime the test controls.
struct Dummy : Object {};

// Parks on an awaitable that never wakes it.
struct Never {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<>) const noexcept {}
  void await_resume() const noexcept {}
};

// The token is a by-value parameter, so it lives in the coroutine frame and is released when that
// frame is destroyed. The kind numbers must match the order of the kinds array in the test below.
Routine ownedWait(int kind, [[maybe_unused]] Token token, bool& resumed) {
  switch (kind) {
    case 0: co_await NextFrame{}; break;
    case 1: co_await EndOfFrame{}; break;
    case 2: co_await WaitSeconds{0.25}; break;
    case 3: co_await WaitRealSeconds{0.25}; break;
    case 4: co_await WaitUntil{[] { return true; }}; break;
    default: co_await Never{}; break;
  }
  resumed = true;
}

TEST(Routine, AnOwnerDestroyedMidWaitEndsTheRoutineBeforeItsNextResume) {
  const char* kinds[] = {"next frame", "end of frame", "game seconds", "real seconds", "condition", "external"};
  for (int kind = 0; kind < 6; ++kind) {
    SCOPED_TRACE(kinds[kind]);
    Frames f;
    // A raw pointer, because the owner has to be deleted at a chosen point within the frame.
    auto* owner = new Dummy;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> frameAlive = token;
    bool resumed = false;
    RoutineId id = 0;
    // Destroyed after the routines phase, before the end-of-frame phase of the frame it started in.
    f.frame([&] { id = f.routines.start(ownedWait(kind, std::move(token), resumed), owner); },
            [&] {
              EXPECT_TRUE(f.routines.running(id));
              delete owner;
              EXPECT_FALSE(f.routines.running(id));
            });
    // An ended id may still be woken by a late completion; that must not bring the routine back,
    // which matters most for the external wait.
    f.routines.wake(id);
    // Two more frames pass both quarter-second deadlines and both phases, so a surviving wait of
    // those kinds would resume here.
    f.frames(2);
    EXPECT_FALSE(resumed);
    EXPECT_TRUE(frameAlive.expired());
    EXPECT_EQ(f.routines.count(), 0u);
  }
}

Routine firstLine(bool& ran, [[maybe_unused]] Token token) {
  ran = true;
  co_await NextFrame{};
}

TEST(Routine, StopOwnedByEndsOnlyThatOwnersRoutines) {
  Frames f;
  Dummy a;
  Dummy b;
  auto token = std::make_shared<int>(0);
  bool ran = false;
  const RoutineId a1 = f.routines.start(firstLine(ran, token), &a);
  const RoutineId a2 = f.routines.start(firstLine(ran, token), &a);
  const RoutineId b1 = f.routines.start(firstLine(ran, token), &b);
  // The local token plus one copy in each of the three frames; stopping the two routines owned by
  // a brings the count down to 2.
  EXPECT_EQ(token.use_count(), 4);
  f.routines.stopOwnedBy(a.id());
  EXPECT_EQ(token.use_count(), 2);
  EXPECT_FALSE(f.routines.running(a1));
  EXPECT_FALSE(f.routines.running(a2));
  EXPECT_TRUE(f.routines.running(b1));

  // An owner that is already gone: the routine never runs and its frame is freed.
  Ref<Object> gone;
  {
    Dummy d;
    gone = &d;
  }
  // The earlier starts set it to true, so it is cleared to show that the refused routine runs no
  // line.
  ran = false;
  // Calling firstLine creates the coroutine frame without running its body, so start() can refuse
  // it, return 0 and free it.
  EXPECT_EQ(f.routines.start(firstLine(ran, token), gone), 0u);
  EXPECT_FALSE(ran);
  EXPECT_EQ(token.use_count(), 2);
}

// The victim is a reference because its id is assigned only after this routine has started.
Routine stopper(Frames& f, const RoutineId& victim, [[maybe_unused]] Token token) {
  co_await NextFrame{};
  f.routines.stop(victim);
  f.routines.stop(f.routines.currentId());
  // Still on its own stack: it runs on to its next wait, and never past it.
  f.note("stopper goes on");
  co_await NextFrame{};
  f.note("stopper resumed");
}

Routine victimOf(Frames& f, [[maybe_unused]] Token token) {
  co_await NextFrame{};
  f.note("victim resumed");
}

TEST(Routine, StopFromInsideAResumeEndsItselfAndOthersSafely) {
  Frames f;
  auto token = std::make_shared<int>(0);
  RoutineId victim = 0;
  const RoutineId self = f.routines.start(stopper(f, victim, token));
  victim = f.routines.start(victimOf(f, token));
  f.frames(3);
  // The stopper was started first, so in frame 1 it resumes first and ends the victim before that
  // one gets its turn.
  EXPECT_EQ(f.events, (std::vector<std::string>{"stopper goes on@1"}));
  // Back to the local token: both coroutine frames were freed, the stopper's once it had left its
  // own stack.
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_FALSE(f.routines.running(self));
  EXPECT_EQ(f.routines.count(), 0u);
  f.routines.stop(self);  // an ended id is no error
  f.routines.stop(0);
}

Routine stopsItsParent(Frames& f, RoutineId parent) {
  f.routines.stop(parent);
  co_await NextFrame{};
  f.note("inner next");
}

Routine parentOf(Frames& f, [[maybe_unused]] Token token) {
  // currentId() is evaluated while the parent still runs, so the child receives the parent's id.
  f.routines.start(stopsItsParent(f, f.routines.currentId()));
  // The child stopped this routine while it was still below on the stack.
  f.note("parent goes on");
  co_await NextFrame{};
  f.note("parent resumed");
}

TEST(Routine, AChildStartedInlineMayStopTheRoutineThatStartedIt) {
  Frames f;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> parentFrame = token;
  const RoutineId parent = f.routines.start(parentOf(f, std::move(token)));
  // The parent's frame had to survive until its next wait, but it is gone by the time the outer
  // start() returns.
  EXPECT_TRUE(parentFrame.expired());
  EXPECT_FALSE(f.routines.running(parent));
  // The child goes on: stopping a routine does not stop those it started.
  EXPECT_EQ(f.routines.count(), 1u);
  f.frames(2);
  EXPECT_EQ(f.events, (std::vector<std::string>{"parent goes on@0", "inner next@1"}));
}

Routine throwsAtOnce() {
  throw std::runtime_error("boom at start");
  // Never reached, but it makes this function a coroutine; without it the exception would leave
  // the plain call before start() was entered.
  co_return;
}

Routine throwsLater() {
  co_await NextFrame{};
  co_await NextFrame{};
  throw std::runtime_error("boom in frame two");
}

TEST(Routine, AnExceptionEndsOnlyTheRoutineItEscapes) {
  Frames f;
  log::Capture capture;
  std::vector<std::int64_t> seen;
  const RoutineId atOnce = f.routines.start(throwsAtOnce());
  const RoutineId later = f.routines.start(throwsLater());
  // The return type is spelled out because a body that only throws would be deduced as void.
  const RoutineId inCondition = f.routines.start(waitFor(f, []() -> bool { throw std::runtime_error("boom in condition"); }));
  // Last, so an exception escaping a phase would skip it.
  const RoutineId survivor = f.routines.start(everyFrame(f, seen));
  EXPECT_FALSE(f.routines.running(atOnce));
  f.frames(4);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_TRUE(f.routines.running(survivor));
  EXPECT_FALSE(f.routines.running(later));
  EXPECT_FALSE(f.routines.running(inCondition));
  EXPECT_EQ(f.routines.count(), 1u);
  EXPECT_TRUE(capture.contains("boom at start"));
  EXPECT_TRUE(capture.contains("boom in frame two"));
  EXPECT_TRUE(capture.contains("boom in condition"));
  // One line for each failure, and none from the survivor.
  EXPECT_EQ(capture.lines().size(), 3u);
}

// A minimal completion source, as a web request would be: it learns the routine's id on suspend and
// wakes it once its value is there.
struct Mailbox {
  Routines& routines;
  RoutineId waiting = 0;
  // Makes the wake arrive from within await_suspend, as when a result is ready immediately.
  bool deliverAtOnce = false;
  int value = 0;
};

struct Delivery {
  Mailbox& box;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<>) const {
    // The routine still counts as the current one while it suspends, which is how an awaitable
    // learns whom to wake.
    box.waiting = box.routines.currentId();
    if (box.deliverAtOnce) box.routines.wake(box.waiting);
  }
  // Read at the resume and not at the wake, so the value has to be in place before the routines
  // phase runs.
  int await_resume() const { return box.value; }
};

Routine receiver(Frames& f, Mailbox& box) {
  const int v = co_await Delivery{box};
  f.note("got " + std::to_string(v));
  co_await NextFrame{};
  f.note("next");
}

TEST(Routine, AForeignAwaitableParksTheRoutineUntilWoken) {
  Frames f;
  Mailbox box{f.routines};
  const RoutineId id = f.routines.start(receiver(f, box));
  EXPECT_EQ(box.waiting, id);
  // With no routine running, the current id is 0, the same value a refused start returns.
  EXPECT_EQ(f.routines.currentId(), 0u);
  f.frames(3);
  EXPECT_TRUE(f.events.empty());
  EXPECT_TRUE(f.routines.running(id));

  // Woken in the update hook, so the routine resumes in this very frame's routines phase, frame 4.
  f.frame([&] {
    box.value = 7;
    f.routines.wake(id);
  });
  f.frames(2);
  EXPECT_EQ(f.events, (std::vector<std::string>{"got 7@4", "next@5"}));
}

TEST(Routine, AWakeDuringSuspendResumesInTheNextRoutinesPhaseNotInline) {
  Frames f;
  Mailbox box{f.routines};
  box.deliverAtOnce = true;
  box.value = 3;
  f.frame([&] {
    f.routines.start(receiver(f, box));
    // The wake came during start(), yet the receiver must not be resumed on the stack that is
    // still suspending it.
    EXPECT_TRUE(f.events.empty());
  });
  f.frames(1);
  EXPECT_EQ(f.events, (std::vector<std::string>{"got 3@1", "next@2"}));
}

TEST(Routine, FramesDieWithTheSchedulerAndWithAnUnstartedRoutine) {
  auto token = std::make_shared<int>(0);
  bool ran = false;
  {
    Frames f;
    f.routines.start(firstLine(ran, token));
    f.routines.start(ownedWait(5, token, ran));
    // One local token and two parked routines, one of them on a wait that nothing wakes.
    EXPECT_EQ(token.use_count(), 3);
  }
  EXPECT_EQ(token.use_count(), 1);
  {
    Routine unstarted = firstLine(ran, token);
    Routine moved = std::move(unstarted);
    // The moved-from routine can be assigned a new frame. Together with the one now held by moved,
    // that makes two frames and a count of 3.
    unstarted = firstLine(ran, token);
    EXPECT_EQ(token.use_count(), 3);
  }
  EXPECT_EQ(token.use_count(), 1);
}

}  // namespace

// A frame's share starts with its first use and ends when spent; the next frame gets a new one. The
// default share follows the target frame rate.
TEST(FrameBudget, EachFrameGetsOneShare) {
  engine::Time time;
  time.frameCount = 1;
  // With a share of zero seconds the first call in a frame still succeeds, so some work gets done
  // in each frame; the second call is refused until frameCount changes.
  engine::FrameBudget spent(time, 0);
  EXPECT_TRUE(spent.available());
  EXPECT_FALSE(spent.available());
  time.frameCount = 2;
  EXPECT_TRUE(spent.available());
  EXPECT_FALSE(spent.available());

  engine::FrameBudget roomy(time, 3600);
  EXPECT_TRUE(roomy.available());
  EXPECT_TRUE(roomy.available());

  time.targetFrameRate = 60;
  // The default is three quarters of a frame: 0.0125 s at 60 and 0.025 s at 30. A target of 0 is
  // treated like 60.
  EXPECT_DOUBLE_EQ(engine::FrameBudget(time).seconds(), 0.75 / 60);
  time.targetFrameRate = 30;
  EXPECT_DOUBLE_EQ(engine::FrameBudget(time).seconds(), 0.025);
  time.targetFrameRate = 0;
  EXPECT_DOUBLE_EQ(engine::FrameBudget(time).seconds(), 0.0125);
}
