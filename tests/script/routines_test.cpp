// Resumable script functions and the per-frame events, driven by the world's frame loop.
#include "tests/script/script_fixture.h"

namespace scripttest {
namespace {

using engine::Value;

// Starts Lua routines, steps the world by whole frames and checks which ones were resumed. Scripts
// record their progress in globals, often a `log` table or counters, which the C++ side reads
// between steps. One frame is 1/60 s on the fixed clock, so frame counts stand for known times.
// FrameEvent listeners are called only after `startFrameEvents()`, while routines run without it.
class Routines : public ScriptTest {
 protected:
  // The script's `log` table as one text: "a,b,c".
  std::string log() { return eval("table.concat(log, ',')").asString(); }
};

// `Start` runs the body at once, inside the call, up to its first wait; "start" reaches it as
// `tag`. `WaitFrames(3)` is called in frame 1, so frames 2 and 3 add nothing and frame 4 resumes
// it.
TEST_F(Routines, RunToTheirFirstWaitThenResumeOnLaterFrames) {
  run(R"lua(
    log = {}
    r = Routine.Start(function(tag)
      log[#log + 1] = tag .. Time.frameCount
      Routine.NextFrame()
      log[#log + 1] = "next" .. Time.frameCount
      Routine.WaitFrames(3)
      log[#log + 1] = "three" .. Time.frameCount
    end, "start")
  )lua");
  EXPECT_EQ(log(), "start0");
  EXPECT_EQ(vm().pendingRoutines(), 1u);
  frames(1);
  EXPECT_EQ(log(), "start0,next1");
  frames(2);
  EXPECT_EQ(log(), "start0,next1");
  frames(1);
  EXPECT_EQ(log(), "start0,next1,three4");
  EXPECT_EQ(vm().pendingRoutines(), 0u);
  EXPECT_FALSE(eval("Routine.IsRunning(r)").asBool());
}

TEST_F(Routines, GameTimeWaitsFollowTheTimeScaleAndRealTimeWaitsDoNot) {
  frames(1);
  run(R"lua(
    log = {}
    Routine.Start(function() Routine.Wait(0.5) log[#log + 1] = "game" end)
    Routine.Start(function() Routine.WaitReal(0.5) log[#log + 1] = "real" end)
  )lua");
  world().time().timeScale = 0;
  frames(60);  // one real second, no game time
  EXPECT_EQ(log(), "real");
  world().time().timeScale = 1;
  // 29 frames are 0.483 s of game time, short of 0.5. The two more below make 0.517 s and so step
  // past the 30th frame, where rounding could fall either way.
  frames(29);
  EXPECT_EQ(log(), "real");
  frames(2);
  EXPECT_EQ(log(), "real,game");
}

TEST_F(Routines, EndOfFrameWaitsResumeAfterLateUpdate) {
  vm().startFrameEvents();
  run(R"lua(
    log = {}
    FrameEvent.LateUpdate:Add(function() log[#log + 1] = "late" end)
    FrameEvent.Update:Add(function() log[#log + 1] = "update" end)
    Routine.Start(function()
      Routine.NextFrame()
      log[#log + 1] = "routine"
      Routine.WaitEndOfFrame()
      log[#log + 1] = "end"
      Routine.WaitEndOfFrame()
      log[#log + 1] = "end2"
    end)
  )lua");
  // The phase decides the order, not the registration: the LateUpdate listener was added first and
  // runs after Update and the routine. The second `WaitEndOfFrame` is called while the end of
  // frame 1 is being handled, so it resumes at the end of frame 2 and not in the same pass.
  frames(1);
  EXPECT_EQ(log(), "update,routine,late,end");
  frames(1);
  EXPECT_EQ(log(), "update,routine,late,end,update,late,end2");
}

TEST_F(Routines, ConditionWaitsAreCheckedOnceAFrame) {
  run(R"lua(
    checks, ready, done = 0, false, false
    Routine.Start(function()
      Routine.WaitUntil(function() checks = checks + 1 return ready end)
      done = true
    end)
  )lua");
  EXPECT_EQ(eval("checks").asInt(), 0) << "checked from the next frame on";
  frames(3);
  EXPECT_EQ(eval("checks").asInt(), 3);
  EXPECT_FALSE(eval("done").asBool());
  run("ready = true");
  // The condition is asked again in this frame, and the routine goes on in the same frame in which
  // it turns true.
  frames(1);
  EXPECT_TRUE(eval("done").asBool());
}

TEST_F(Routines, StoppedAndFailingRoutinesEndWithoutStoppingOthers) {
  run(R"lua(
    count = 0
    a = Routine.Start(function() while true do Routine.NextFrame() count = count + 1 end end)
    Routine.Start(function() Routine.NextFrame() error("routine broke") end)
    Routine.Start(function() while true do Routine.NextFrame() count = count + 100 end end)
  )lua");
  frames(2);
  EXPECT_EQ(eval("count").asInt(), 202);
  // One report over two frames: a routine that raised is gone and is not resumed. ASSERT is needed
  // because `errors[0]` is read next.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("routine broke"), std::string::npos);
  EXPECT_NE(errors[0].find("stack traceback"), std::string::npos);
  run("Routine.Stop(a)");
  frames(1);
  EXPECT_EQ(eval("count").asInt(), 302);
  EXPECT_EQ(vm().pendingRoutines(), 1u);
}

TEST_F(Routines, WaitsOutsideARoutineAreErrors) {
  EXPECT_NE(errorOf("Routine.Wait(1)").find("Routine.Wait must be called inside a routine"), std::string::npos);
  // A plain coroutine is not enough; the wait has to run in one begun by `Routine.Start`.
  EXPECT_NE(errorOf("coroutine.wrap(function() Routine.NextFrame() end)()").find("inside a routine"),
            std::string::npos);
}

TEST_F(Routines, FrameEventsStartWithTheScriptHost) {
  run(R"lua(
    ticks = { update = 0, late = 0, fixed = 0 }
    FrameEvent.Update:Add(function() ticks.update = ticks.update + 1 end)
    FrameEvent.LateUpdate:Add(function(self) self.late = self.late + 1 end, ticks)
    FrameEvent.FixedUpdate:Add(function() ticks.fixed = ticks.fixed + 1 end)
  )lua");
  frames(2);
  EXPECT_EQ(eval("ticks.update + ticks.late + ticks.fixed").asInt(), 0) << "nothing before the host starts";
  // Listeners added before the start are kept, but the two frames already passed are not made up,
  // or `ticks.fixed` would come out above six.
  vm().startFrameEvents();
  run("Time.fixedDeltaTime = 1 / 120");
  frames(3);  // three frames of 1/60 s game time
  EXPECT_EQ(eval("ticks.update").asInt(), 3);
  EXPECT_EQ(eval("ticks.late").asInt(), 3);
  EXPECT_EQ(eval("ticks.fixed").asInt(), 6) << "two fixed steps per 1/60 s frame";
  run("Time.fixedDeltaTime = 0.02");
}

TEST_F(Routines, ListenersCanLeaveWhileTheEventRuns) {
  vm().startFrameEvents();
  run(R"lua(
    log = {}
    local function second() log[#log + 1] = "second" end
    local function first()
      log[#log + 1] = "first"
      FrameEvent.Update:Remove(first)
      FrameEvent.Update:Remove(second)
      FrameEvent.Update:Add(function() log[#log + 1] = "added" end)
    end
    FrameEvent.Update:Add(first)
    FrameEvent.Update:Add(second)
    FrameEvent.Update:Add(function() error("listener broke") end)
  )lua");
  // Frame 1 runs `first`, which drops `second` before its turn. The listener added during that
  // pass waits for frame 2; otherwise "added" would be logged twice.
  frames(2);
  EXPECT_EQ(log(), "first,added");
  EXPECT_EQ(errors.size(), 2u) << "a failing listener is reported each frame and the others go on";
  run("FrameEvent.Update:Clear()");
}

}  // namespace
}  // namespace scripttest
