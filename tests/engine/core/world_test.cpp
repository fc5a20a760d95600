/*
 * Tests the frame loop from outside: each test builds a world on a clock it controls, steps or
 * runs some frames, then checks what ran and what the time fields say. Tests that record calls
 * share the order vector, written by Stepper, the coroutine and phase hooks, so they clear it
 * before their first frame. TestWorld advances by a fixed step, while ScriptedClock stands still
 * until the loop asks it to sleep, which exposes the pacing. Phase hooks are kept in locals
 * because dropping one ends it.
 */
#include "engine/core/world.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/input.h"
#include "engine/core/log.h"
#include "tests/support/test_world.h"

using namespace engine;

namespace {

std::vector<std::string> order;

struct Stepper : Behaviour {
  void Update() override { order.push_back("update"); }
  void LateUpdate() override { order.push_back("late"); }
};

// Suspends twice per pass, so a frame adds one "routine" and one "endOfFrame". The leading
// NextFrame means that starting the coroutine records nothing by itself.
Routine frameWatcher() {
  for (;;) {
    co_await NextFrame{};
    order.push_back("routine");
    co_await EndOfFrame{};
    order.push_back("endOfFrame");
  }
}

// A clock under test control that records how the loop paces itself.
class ScriptedClock : public Clock {
 public:
  double t = 0;
  std::vector<double> sleeps;
  double now() override { return t; }
  // Jumps straight to the requested time, so a paced run costs no real time. A target already
  // passed is recorded but never moves t back.
  void sleepUntil(double s) override {
    sleeps.push_back(s);
    if (s > t) t = s;
  }
};

}  // namespace

TEST(World, OneFrameRunsEveryPhaseInTheDocumentedOrder) {
  testing_support::TestWorld tw;
  order.clear();
  GameObject::create("a")->AddComponent<Stepper>();
  tw->routines().start(frameWatcher());
  std::vector<World::PhaseHook> hooks;
  const std::pair<Phase, const char*> phases[] = {
      {Phase::MainThreadQueue, "queue"}, {Phase::Input, "input"},         {Phase::Triggers, "triggers"},
      {Phase::Update, "updatePhase"},    {Phase::Routines, "routinesPhase"}, {Phase::Timelines, "timelines"},
      {Phase::Animation, "animation"},   {Phase::Tweens, "tweens"},         {Phase::Layout, "layout"},
      {Phase::LateUpdate, "latePhase"},
      {Phase::EndOfFrame, "endPhase"},   {Phase::Destroy, "destroy"}};
  // Each hook owns a copy of its name and lives as long as its entry in hooks. The expected list
  // has a hook fire after its phase's own work: "update" comes before "updatePhase", "endOfFrame"
  // before "endPhase".
  for (auto [phase, name] : phases) hooks.push_back(tw->onPhase(phase, [name = std::string(name)] { order.push_back(name); }));
  tw->mainThread().post([] { order.push_back("posted"); });
  tw.frames(1);
  const std::vector<std::string> expected = {"posted",    "queue",   "input",         "triggers",  "update",
                                             "updatePhase", "routine", "routinesPhase", "timelines", "animation",
                                             "tweens",    "layout",  "late",          "latePhase", "endOfFrame",
                                             "endPhase",
                                             "destroy"};
  EXPECT_EQ(order, expected);

  // A dropped hook no longer runs.
  hooks.clear();
  order.clear();
  tw.frames(1);
  // The Stepper and the coroutine are still running, so their four marks remain; the posted job
  // ran once and does not come back.
  EXPECT_EQ(order, (std::vector<std::string>{"update", "routine", "late", "endOfFrame"}));
}

TEST(World, GameTimeScalesAndStopsWhileUnscaledTimeGoesOn) {
  testing_support::TestWorld tw(0.1);
  tw.frames(1);
  EXPECT_EQ(tw->time().frameCount, 1);
  // The first frame has no earlier one to measure from, so its delta is 0 and three frames of 0.1
  // add up to 0.2.
  EXPECT_DOUBLE_EQ(tw->time().deltaTime, 0.0);
  tw.frames(2);
  EXPECT_NEAR(tw->time().time, 0.2, 1e-9);
  tw->time().timeScale = 0.5;
  tw.frames(2);
  // Two frames at half speed add 2 x 0.05 to the 0.2 already there.
  EXPECT_NEAR(tw->time().time, 0.3, 1e-9);
  EXPECT_NEAR(tw->time().deltaTime, 0.05, 1e-9);
  tw->time().timeScale = 0;
  tw.frames(3);
  EXPECT_NEAR(tw->time().time, 0.3, 1e-9);
  // Unscaled time ignores the scale: 2 + 2 + 3 frames after the first, at 0.1 each.
  EXPECT_NEAR(tw->time().unscaledTime, 0.7, 1e-9);
  EXPECT_NEAR(tw->time().unscaledDeltaTime, 0.1, 1e-9);
}

TEST(World, LongStallsCountAsAtMostTheMaximumFrameOfGameTime) {
  testing_support::TestWorld tw(0.1);
  tw.frames(1);
  tw.clock().advance(5.0);
  tw.frames(1);
  // The 5.0 s stall plus the frame's own step of 0.1.
  EXPECT_NEAR(tw->time().unscaledDeltaTime, 5.1, 1e-9);
  EXPECT_NEAR(tw->time().deltaTime, tw->time().maximumDeltaTime, 1e-9);
}

TEST(World, RunPacesToTheTargetFrameRateAndStopsOnQuit) {
  auto clock = std::make_unique<ScriptedClock>();
  // The world takes ownership of the clock, so this pointer is good only while the world lives.
  ScriptedClock* c = clock.get();
  World world(std::move(clock));
  world.time().targetFrameRate = 20;
  EXPECT_EQ(world.run(3), 3);
  ASSERT_EQ(c->sleeps.size(), 3u);
  // 20 frames a second are 0.05 s apart and the clock starts at 0, so the wake-up times are 0.05,
  // 0.10 and 0.15, one per frame.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(c->sleeps[i], 0.05 * static_cast<double>(i + 1), 1e-9);

  auto hook = world.onPhase(Phase::Update, [&] {
    // The first run left frameCount at 3, so this one does frames 4 and 5; the frame that asks to
    // quit still counts, hence 2.
    if (world.time().frameCount == 5) world.quit();
  });
  EXPECT_EQ(world.run(100), 2);
  EXPECT_TRUE(world.quitRequested());
}

TEST(World, FixedClockNeverSleeps) {
  testing_support::TestWorld tw(0.25);
  EXPECT_EQ(tw->run(4), 4);
  EXPECT_NEAR(tw->time().unscaledTime, 0.75, 1e-9);
}

TEST(World, InjectedEventsArriveInTheNextFramesInputPhase) {
  testing_support::TestWorld tw;
  bool lowMemory = false;
  tw->platform().onLowMemory([&] { lowMemory = true; });
  bool backSeen = false;
  // Latches the release, so a frame without it cannot hide one seen earlier; the test resets the
  // flag by hand before the second frame.
  auto hook = tw->onPhase(Phase::Update, [&] { backSeen = backSeen || Input::GetKeyUp(KeyCode::Escape); });
  tw->platform().inject({PlatformEvent::Kind::BackKey});
  tw->platform().inject({PlatformEvent::Kind::LowMemory});
  tw->platform().inject({PlatformEvent::Kind::NetworkChange, Reachability::ViaCarrierData});
  EXPECT_FALSE(lowMemory);
  tw.frames(1);
  EXPECT_TRUE(lowMemory);
  EXPECT_TRUE(backSeen);
  EXPECT_EQ(tw->platform().reachability(), Reachability::ViaCarrierData);
  backSeen = false;
  tw.frames(1);
  EXPECT_FALSE(backSeen) << "a key release lasts one frame";
}

TEST(World, SceneLoadRequestedInAFrameWaitsForItsEnd) {
  testing_support::TestWorld tw;
  GameObject::create("old");
  bool loaded = false;
  auto hook = tw->onPhase(Phase::Update, [&] {
    if (tw->time().frameCount != 1) return;
    tw->requestSceneLoad([&] {
      tw->resetActiveScene("new");
      GameObject::create("fresh");
      loaded = true;
    });
    // The request has been made, but the old scene must stay whole for the rest of the frame.
    EXPECT_NE(GameObject::Find("old"), nullptr);
  });
  tw.frames(1);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(GameObject::Find("old"), nullptr);
  EXPECT_NE(GameObject::Find("fresh"), nullptr);
}

TEST(World, AHookThatThrowsIsLoggedAndTheFrameGoesOn) {
  struct Thrower : Behaviour {
    const char* where = "";
    void Start() override {
      if (std::string(where) == "Start") throw std::runtime_error("start broke");
    }
    void Update() override {
      if (std::string(where) == "Update") throw std::runtime_error("update broke");
    }
    void LateUpdate() override {
      if (std::string(where) == "LateUpdate") throw std::runtime_error("late broke");
    }
    void OnApplicationPause(bool) override { throw std::runtime_error("pause broke"); }
  };
  testing_support::TestWorld tw;
  order.clear();
  log::Capture log;
  GameObject* go = GameObject::create("broken");
  // The field is set after AddComponent returns, so the test relies on Start being called later,
  // in the frame.
  for (const char* where : {"Start", "Update", "LateUpdate"}) go->AddComponent<Thrower>()->where = where;
  GameObject::create("fine")->AddComponent<Stepper>();
  auto phase = tw->onPhase(Phase::Timelines, [] { throw std::runtime_error("phase broke"); });
  tw->platform().inject(PlatformEvent{PlatformEvent::Kind::Pause});
  tw.frames(2);
  EXPECT_EQ(order, (std::vector<std::string>{"update", "late", "update", "late"})) << "the others still ran";
  for (const char* line : {"Start of", "update broke", "late broke", "pause broke", "the timelines phase: phase broke"})
    EXPECT_TRUE(log.contains(line)) << line;
  EXPECT_TRUE(log.contains("on \"broken\" failed"));
}

TEST(World, AFixedClockRunWaitsForAWorkerJobInRealTime) {
  testing_support::TestWorld tw(0.02);
  std::atomic<bool> finished{false};
  // Starts below any valid time, so a callback that never ran cannot pass the check at the end.
  double gameTimeAtEnd = -1;
  // A worker's job that takes 0.2 s and hands its result back through the main-thread queue.
  std::thread worker([&, inFlight = tw->trackWork()]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tw->mainThread().post([&] {
      gameTimeAtEnd = tw->time().time;
      finished = true;
    });
    // Released only after the post: the other way round, the run could see no work in flight and
    // end before the result was queued.
    inFlight.reset();
  });
  tw->run(50);  // one second of game time, if nothing held it back
  worker.join();
  ASSERT_TRUE(finished) << "the run ended before the job's result arrived";
  // The job takes 0.2 s of real time, so game time must have kept pace with it; 0.18 leaves a
  // little slack.
  EXPECT_GE(gameTimeAtEnd, 0.18);
  EXPECT_EQ(tw->workInFlight(), 0);
}
