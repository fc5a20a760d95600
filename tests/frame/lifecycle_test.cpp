/*
 * Drives three components with injected platform events: the game manager's lifecycle reactions,
 * androidQuit and Outback. Each fixture builds on LifecycleWorld, whose world advances 0.1 s per
 * frame and whose deliver() puts an event into the next frame's input phase and runs that frame.
 * Results are read from the names recorded on the main bus, from TestCallable objects standing in
 * for script functions, or from the component's own fields. Expected numbers depend on the order
 * within a frame: input comes first, then starts and updates.
 */
#include "frame/lifecycle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/content/scene_loader.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"
#include "engine/input/inject.h"
#include "frame/android_quit.h"
#include "frame/event_manager.h"
#include "frame/memory.h"
#include "frame/outback.h"
#include "tests/frame/frame_fixture.h"
#include "tests/frame/lifecycle_fixture.h"

using engine::Value;
using frame_test::TestCallable;
using lifecycle_test::Kind;
using lifecycle_test::LifecycleWorld;

namespace {

// Wires the reactions the way the game manager does: its start listens for low memory, its pause and
// quit hooks forward.
struct ReactingManager : engine::Behaviour {
  ReactingManager() : Behaviour(NoFrameHooks) {}
  // Belongs to the component, so destroying the component also ends the low-memory listening; the
  // low-memory test relies on that.
  frame::LifecycleReactions reactions;
  void Start() override { reactions.listenForLowMemory(); }
  void OnApplicationPause(bool paused) override { reactions.OnApplicationPause(paused); }
  void OnApplicationQuit() override { reactions.OnApplicationQuit(); }
};

// ---- the game manager's reactions ----

struct LifecycleTest : LifecycleWorld {
  // Starts recording before any manager exists, and files a counting step in place of a real asset
  // unload so that low-memory handling becomes visible as a number.
  LifecycleTest() {
    recordBus({"QuitGame", "CancelQuit"});
    unload = frame::MemoryHooks::add(frame::MemoryStep::UnloadUnusedAssets, [this] { ++unloads; });
  }
  ReactingManager* manager() { return host->GetComponent<ReactingManager>(); }

  int unloads = 0;
  // Keeps the counting step filed; resetting it removes the step. It is declared after unloads, so
  // it is destroyed first and the step cannot outlive the counter it increments.
  frame::MemoryHooks::Registration unload;
};

TEST_F(LifecycleTest, PausingDispatchesQuitGameResumingCancelQuitAndQuittingQuitGame) {
  host->AddComponent<ReactingManager>();
  // Runs the manager's first frame so that it has started before the first event arrives.
  tw.frames(1);
  deliver(Kind::Pause);
  EXPECT_EQ(dispatched, (std::vector<std::string>{"QuitGame"}));
  deliver(Kind::Resume);
  EXPECT_EQ(dispatched, (std::vector<std::string>{"QuitGame", "CancelQuit"}));
  // Focus and the back key are not the game manager's business.
  deliver(Kind::FocusLost);
  deliver(Kind::BackKey);
  // The size is still 2, so neither event put anything on the bus under the recorded names.
  EXPECT_EQ(dispatched.size(), 2u);
  deliver(Kind::Quit);
  EXPECT_EQ(dispatched, (std::vector<std::string>{"QuitGame", "CancelQuit", "QuitGame"}));
  EXPECT_TRUE(tw->quitRequested());
}

TEST_F(LifecycleTest, AListenerThatThrowsIsLoggedAndTheNextEventStillArrives) {
  host->AddComponent<ReactingManager>();
  // Shares the name with the recording listener from the fixture. The recorder must still hear
  // QuitGame, and the throw must not escape the frame, or the resume below would not be reached.
  frame::LuaHelper::GetEventManager()->addListener(
      "QuitGame", frame::ManyParamsAction(this, 99, [](const engine::ValueList&) { throw std::runtime_error("boom"); }));
  tw.frames(1);
  engine::log::Capture log;
  deliver(Kind::Pause);
  EXPECT_TRUE(log.contains("QuitGame"));
  EXPECT_TRUE(log.contains("boom"));
  deliver(Kind::Resume);
  EXPECT_EQ(dispatched, (std::vector<std::string>{"QuitGame", "CancelQuit"}));
}

TEST_F(LifecycleTest, WithoutAMainBusPausingChangesNothing) {
  // Throws away the facade that holds the recording bus, so the manager's hooks run with no event
  // manager to dispatch on.
  frame::AppFacade::Reset();
  host->AddComponent<ReactingManager>();
  tw.frames(1);
  deliver(Kind::Pause);
  deliver(Kind::Resume);
  EXPECT_TRUE(dispatched.empty());
}

TEST_F(LifecycleTest, LowMemoryIsHandledFromTheManagersStartUntilItGoes) {
  host->AddComponent<ReactingManager>();
  // The notice reaches the input phase of the first frame, before the manager's start.
  engine::log::Capture log;
  deliver(Kind::LowMemory);
  // The notice came in this frame's input phase and Start ran later in the same frame, so the
  // reaction missed it although listening() is already true on the next line.
  EXPECT_EQ(unloads, 0);
  EXPECT_TRUE(manager()->reactions.listening());

  deliver(Kind::LowMemory);
  EXPECT_EQ(unloads, 1);
  EXPECT_TRUE(log.contains("lowMemory"));

  // Listening again for the same world does not double the reaction.
  manager()->reactions.listenForLowMemory();
  deliver(Kind::LowMemory);
  EXPECT_EQ(unloads, 2);

  engine::Destroy(manager());
  // Completes the destroy; the notice that follows must leave the count at 2.
  tw.frames(1);
  deliver(Kind::LowMemory);
  EXPECT_EQ(unloads, 2);
}

TEST_F(LifecycleTest, LowMemoryWithNoAssetSystemOnlyLogs) {
  // Removes the one step the fixture filed, leaving the low-memory reaction with nothing to call.
  unload.reset();
  host->AddComponent<ReactingManager>();
  tw.frames(1);
  engine::log::Capture log;
  deliver(Kind::LowMemory);
  EXPECT_TRUE(log.contains("lowMemory"));
  EXPECT_EQ(unloads, 0);
}

TEST_F(LifecycleTest, AnInjectFileDrivesTheReactionsFrameByFrame) {
  host->AddComponent<ReactingManager>();
  engine::EventInjector injector;
  // One JSON object per line. Frame 3 appears twice, so two events must be able to arrive in the
  // same frame. By then the manager has started, in frame 1, so the low-memory notice is counted.
  injector.loadText(R"({"frame": 2, "event": "pause"}
{"frame": 3, "event": "resume"}
{"frame": 3, "event": "low_memory"}
{"frame": 5, "event": "quit"})",
                    "events.jsonl");
  injector.attach(tw.world());
  // Covers frames 1 and 2, which takes in the pause and stops short of the resume.
  tw.frames(2);
  EXPECT_EQ(dispatched, (std::vector<std::string>{"QuitGame"}));
  tw.frames(1);
  EXPECT_EQ(dispatched, (std::vector<std::string>{"QuitGame", "CancelQuit"}));
  EXPECT_EQ(unloads, 1);
  // The player runs until the quit line.
  EXPECT_EQ(tw->run(100), 2);
  EXPECT_EQ(dispatched, (std::vector<std::string>{"QuitGame", "CancelQuit", "QuitGame"}));
  injector.detach();
}

// ---- androidQuit ----

struct AndroidQuitTest : LifecycleWorld {
  // Leaves QuitPanel unset so that each test decides when a panel exists; panel itself is the
  // recorder that setPanel() hands over.
  AndroidQuitTest() {
    quit = host->AddComponent<frame::androidQuit>();
    panel = std::make_shared<TestCallable>(1);
  }
  void setPanel() { quit->QuitPanel = panel; }
  // Runs plain frames so that the next frame begins `seconds` after the current one ended, then
  // releases the back key in that frame.
  void releaseBackKeyAfter(double seconds) {
    // Rounds because 0.3 / 0.1 comes out just below 3 in floating point and a plain cast would cut
    // it to 2. The releasing frame counts towards the gap: 0.3 s means two plain frames and then
    // the frame with the key.
    const int frames = static_cast<int>(std::lround(seconds / kStep));
    tw.frames(frames - 1);
    deliver(Kind::BackKey);
  }
  std::size_t panelCalls() const { return panel->calls().size(); }

  frame::androidQuit* quit = nullptr;
  std::shared_ptr<TestCallable> panel;
};

TEST_F(AndroidQuitTest, BackKeyReleasesCallTheQuitPanelAtMostOncePerSixTenthsOfASecond) {
  struct Case {
    const char* what;
    std::vector<double> gaps;  // seconds from the previous release (the first from start-up)
    std::vector<bool> handled;
  };
  // The wait is compared before the frame's own 0.1 s is added. After a handled release keytime is
  // 0.1, so a gap of 0.7 s adds six plain frames and is compared at 0.7, which is handled; a gap
  // of 0.3 s is compared at 0.3 and ignored. For the steady tapper the values are 0.2, 0.4 and
  // 0.7, so the fourth release is handled and the wait begins anew.
  const Case cases[] = {
      {"0.3 s into a fresh wait", {0.3}, {false}},
      {"two releases 0.3 s apart", {1.0, 0.3}, {true, false}},
      {"again 0.7 s after the handled one", {1.0, 0.7}, {true, true}},
      {"an ignored release does not restart the wait", {1.0, 0.3, 0.4}, {true, false, true}},
      {"a steady tapper", {1.0, 0.2, 0.2, 0.3, 0.2}, {true, false, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Gives each case a fresh wait, whatever the case before it left behind.
    quit->keytime = 0;
    setPanel();
    for (std::size_t i = 0; i < c.gaps.size(); ++i) {
      // Compares against the count so far, because the same recorder collects calls across all
      // cases.
      const std::size_t before = panelCalls();
      releaseBackKeyAfter(c.gaps[i]);
      EXPECT_EQ(panelCalls() - before, c.handled[i] ? 1u : 0u) << "release " << i;
      if (c.handled[i]) {
        EXPECT_TRUE(quit->iscreate);
        // Reset by the handled release, then this frame's duration added.
        EXPECT_NEAR(quit->keytime, kStep, 1e-5);
      }
    }
  }
  // The panel is called with no values.
  for (const engine::ValueList& args : panel->calls()) EXPECT_TRUE(args.empty());
}

TEST_F(AndroidQuitTest, WithoutAQuitPanelAReleaseCallsNothingAndTheWaitKeepsGrowing) {
  tw.frames(10);
  const float before = quit->keytime;
  deliver(Kind::BackKey);
  EXPECT_FALSE(quit->iscreate);
  // A handled release would have brought keytime back to 0.1; here it just grows by one more step.
  EXPECT_NEAR(quit->keytime, before + kStep, 1e-5);
  tw.frames(4);
  EXPECT_NEAR(quit->keytime, before + 5 * kStep, 1e-5);

  // A panel whose script has gone counts as none.
  auto gone = std::make_shared<TestCallable>(2);
  // The object still exists but now reports alive() as false, which must be treated like an unset
  // panel.
  gone->kill();
  quit->QuitPanel = gone;
  deliver(Kind::BackKey);
  EXPECT_TRUE(gone->calls().empty());
  EXPECT_FALSE(quit->iscreate);

  // Set later, the next release calls it at once: the wait ran all along.
  setPanel();
  deliver(Kind::BackKey);
  EXPECT_EQ(panelCalls(), 1u);
  EXPECT_TRUE(quit->iscreate);
  quit->ResetPanel();
  EXPECT_FALSE(quit->iscreate);
}

TEST_F(AndroidQuitTest, GamePauseStopsGameTimeAndWithItTheBackKeyUntilGameStart) {
  setPanel();
  tw.frames(10);
  deliver(Kind::BackKey);
  ASSERT_EQ(panelCalls(), 1u);
  quit->GamePause();
  EXPECT_EQ(tw->time().timeScale, 0.0);
  const double gameTime = tw->time().time;
  // With the time scale at 0 these frames add nothing, so keytime stays at the 0.1 left by the
  // handled release. Had time gone on, 2 s would have passed and the next release would call the
  // panel.
  tw.frames(20);
  EXPECT_EQ(tw->time().time, gameTime);
  deliver(Kind::BackKey);
  EXPECT_EQ(panelCalls(), 1u);

  quit->GameStart();
  EXPECT_EQ(tw->time().timeScale, 1.0);
  // Six frames bring keytime from 0.1 to 0.7, enough for the release below to be handled.
  tw.frames(6);
  deliver(Kind::BackKey);
  EXPECT_EQ(panelCalls(), 2u);
}

TEST_F(AndroidQuitTest, AppQuitEndsTheRunAndScriptsReachTheMembers) {
  const engine::TypeInfo* type = engine::registry().find("androidQuit");
  ASSERT_NE(type, nullptr);
  EXPECT_TRUE(type->scriptVisible);
  // A script sets the panel through the field and calls the operations by name.
  const engine::FieldInfo* field = type->findField("QuitPanel");
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->set(quit, Value(engine::CallablePtr(panel))));
  EXPECT_EQ(quit->QuitPanel, panel);
  type->findMethods("GamePause").front()->call(quit, {});
  EXPECT_EQ(tw->time().timeScale, 0.0);
  type->findMethods("GameStart").front()->call(quit, {});
  EXPECT_EQ(tw->time().timeScale, 1.0);
  EXPECT_FALSE(tw->quitRequested());
  type->findMethods("APP_Quit").front()->call(quit, {});
  // Must hold before the run below, which is given no frame limit. That run returns 0 because the
  // quit request is already there and no further frame is needed.
  ASSERT_TRUE(tw->quitRequested());
  EXPECT_EQ(tw->run(), 0);
}

// ---- Outback ----

struct OutbackTest : LifecycleWorld {
  OutbackTest() {
    // The source is static and reads localSeconds through this, so a test sets the clock by
    // assigning that field.
    frame::EventManager::setLocalTimeSource([this] { return localSeconds; });
    outback = host->AddComponent<frame::Outback>();
    tw.frames(1);
  }
  // Takes the source away again; otherwise the static function would keep pointing at a destroyed
  // fixture.
  ~OutbackTest() override { frame::EventManager::setLocalTimeSource({}); }
  // Some day, at hh:mm:ss local time.
  static std::int64_t at(int h, int m, int s = 0) { return 19'000LL * 86'400 + h * 3600 + m * 60 + s; }

  std::int64_t localSeconds = at(0, 0);
  frame::Outback* outback = nullptr;
};

TEST_F(OutbackTest, FocusChangesRecordTheLocalMinuteOfLeavingAndComingBack) {
  // The flag is true while the app has focus and false while it is away, the reverse of what the
  // name suggests.
  EXPECT_TRUE(outback->isleave);
  localSeconds = at(13, 45, 59);
  deliver(Kind::FocusLost);
  EXPECT_FALSE(outback->isleave);
  // Whole minutes since local midnight with the seconds dropped: 13:45:59 gives 825.
  EXPECT_EQ(outback->leavetime, 13 * 60 + 45);
  EXPECT_EQ(outback->backtime, 0);

  localSeconds = at(23, 59, 30);
  deliver(Kind::FocusGained);
  EXPECT_TRUE(outback->isleave);
  EXPECT_EQ(outback->backtime, 23 * 60 + 59);
  // Coming back writes backtime alone; the minute of leaving stays at 825.
  EXPECT_EQ(outback->leavetime, 13 * 60 + 45);
}

TEST_F(OutbackTest, TheMinuteOfDayWrapsAtMidnightAndBefore1970) {
  struct Case {
    std::int64_t seconds;
    std::int32_t minute;
  };
  // Negative times must round down to the day before. One second before the epoch is 23:59:59,
  // minute 1439, whereas the plain C++ remainder of -1 would be negative. -86'400 is exactly a
  // midnight and gives 0.
  const Case cases[] = {
      {at(0, 0), 0}, {at(0, 0, 59), 0}, {at(0, 1), 1}, {at(23, 59, 59), 1439}, {at(24, 0), 0},
      {0, 0},        {-1, 1439},        {-86'400, 0},  {-86'401, 1439},
  };
  for (const Case& c : cases) {
    localSeconds = c.seconds;
    EXPECT_EQ(frame::Outback::localMinuteOfDay(), c.minute) << c.seconds;
  }
}

TEST_F(OutbackTest, PauseResumeAndQuitCallOnApplicationQuitAndFocusCallsNoScript) {
  auto quitCalls = std::make_shared<TestCallable>(1);
  auto focusCalls = std::make_shared<TestCallable>(2);
  outback->onApplicationQuit = quitCalls;
  outback->onApplicationFocus = focusCalls;
  deliver(Kind::Pause);
  EXPECT_EQ(quitCalls->calls().size(), 1u);
  deliver(Kind::Resume);
  // Resuming calls the quit function as well, not just pausing, so a pause and resume pair makes
  // two calls.
  EXPECT_EQ(quitCalls->calls().size(), 2u);
  deliver(Kind::FocusLost);
  deliver(Kind::FocusGained);
  EXPECT_EQ(quitCalls->calls().size(), 2u);
  EXPECT_TRUE(focusCalls->calls().empty());
  deliver(Kind::Quit);
  EXPECT_EQ(quitCalls->calls().size(), 3u);
  for (const engine::ValueList& args : quitCalls->calls()) EXPECT_TRUE(args.empty());

  // Without a function set, the same events only update the fields.
  outback->onApplicationQuit = nullptr;
  deliver(Kind::Pause);
  EXPECT_EQ(quitCalls->calls().size(), 3u);
}

TEST_F(OutbackTest, AScenePlacesItWithItsSavedFieldsButNeverWithScriptFunctions) {
  engine::SceneLoader loader(testing_support::sourceDir());
  loader.loadSceneFromText("Town", R"({"name": "Town", "objects": [{"name": "Clock", "components": [
      {"type": "Outback", "fields": {"isleave": false, "leavetime": 600, "backtime": 615}}]}]})",
                           "Town.json");
  auto* placed = engine::GameObject::Find("Clock")->GetComponent<frame::Outback>();
  ASSERT_NE(placed, nullptr);
  // The default is true, so false here can only have come from the scene text.
  EXPECT_FALSE(placed->isleave);
  EXPECT_EQ(placed->leavetime, 600);
  EXPECT_EQ(placed->backtime, 615);
  // The callbacks are the scripts' to set at run time.
  EXPECT_THROW(loader.loadSceneFromText("Bad", R"({"name": "Bad", "objects": [{"name": "Clock", "components": [
      {"type": "Outback", "fields": {"onApplicationQuit": null}}]}]})",
                                        "Bad.json"),
               engine::ContentError);
  EXPECT_TRUE(engine::registry().find("Outback")->scriptVisible);
}

}  // namespace
