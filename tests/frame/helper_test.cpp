/*
 * Exercises Helper, which keeps a single "__SPARK__" object in the persistent scene and hangs
 * modules, routines, hook relays and folder set-up on it. A typical case calls
 * Helper::sparkObject() to find or build that object, steps the world, then looks at what the
 * object's runner did. deliver() injects an event and runs one frame, so its effect can be checked
 * straight after. Cases that need particular platform folders set them before the first Helper
 * call, because that call is what builds the object and makes the folders. The last case runs with
 * no world at all.
 */
#include "frame/helper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/content/scene_loader.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/routine.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"
#include "frame/scheduler.h"
#include "tests/frame/lifecycle_fixture.h"
#include "tests/support/test_world.h"

using frame::Helper;
using lifecycle_test::Kind;
using lifecycle_test::LifecycleWorld;

namespace {

// Carries no state or hooks of its own: the module test compares its address only, to show that
// the same component is still there after a scene load.
struct Marker : engine::Behaviour {
  Marker() : Behaviour(NoFrameHooks) {}
};

// Counts once when started and once for each later frame, so a start followed by two frames gives
// 3. It has no way out of the loop, so it ends only by being stopped from outside. The counter
// behind the pointer must stay alive as long as the routine can be resumed.
engine::Routine countFrames(int* frames) {
  for (;;) {
    ++*frames;
    co_await engine::NextFrame{};
  }
}

struct HelperTest : LifecycleWorld {
  // Every module object named "__SPARK__" in the world.
  int moduleObjects() {
    // Looks at scene roots, not at children, and adds each comparison as 0 or 1. A result of 1
    // therefore rules out both a missing object and a second one left in another scene.
    int n = 0;
    for (engine::Scene* scene : tw->scenes())
      for (engine::GameObject* root : scene->rootObjects()) n += root->name() == frame::kModuleObjectName;
    return n;
  }
};

// ---- the module object ----

TEST_F(HelperTest, TheModuleObjectIsMadeOnceAndSurvivesSceneLoads) {
  engine::GameObject* spark = Helper::sparkObject();
  ASSERT_NE(spark, nullptr);
  EXPECT_EQ(spark->name(), "__SPARK__");
  EXPECT_EQ(spark->scene(), &tw->persistentScene());
  ASSERT_NE(Helper::sparkBehaviour(), nullptr);
  EXPECT_EQ(Helper::sparkBehaviour()->gameObject(), spark);

  auto* module = Helper::CreateModule<Marker>();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->gameObject(), spark);
  EXPECT_EQ(Helper::sparkObject(), spark);

  // Replaces the active scene; the module object is expected to come through because it sits in
  // the persistent scene.
  tw->resetActiveScene("Next");
  tw.frames(1);
  EXPECT_EQ(Helper::sparkObject(), spark);
  EXPECT_EQ(spark->GetComponent<Marker>(), module);
  EXPECT_EQ(moduleObjects(), 1);
}

TEST_F(HelperTest, AnExistingModuleObjectIsAdoptedAndADestroyedOneReplaced) {
  engine::GameObject* existing = engine::GameObject::create("__SPARK__");
  EXPECT_EQ(Helper::sparkObject(), existing);
  // Adopted, it is kept across loads as well.
  EXPECT_EQ(existing->scene(), &tw->persistentScene());
  EXPECT_EQ(moduleObjects(), 1);

  engine::Destroy(existing);
  // Going at the end of the frame already counts as gone.
  engine::GameObject* next = Helper::sparkObject();
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, existing);
  // Lets the pending destroy finish. After it the replacement must still be the one found, and the
  // count must be back to exactly one.
  tw.frames(1);
  EXPECT_EQ(Helper::sparkObject(), next);
  EXPECT_EQ(moduleObjects(), 1);

  // A lost runner is replaced on the same object.
  Helper::Behaviour* runner = Helper::sparkBehaviour();
  engine::Destroy(runner);
  tw.frames(1);
  ASSERT_NE(Helper::sparkBehaviour(), nullptr);
  EXPECT_EQ(Helper::sparkBehaviour()->gameObject(), next);
}

TEST_F(HelperTest, TheBuiltInTemplateBuildsTheModuleObject) {
  testing_support::TempDir content;
  content.write("Resources/__SPARK__.json",
                R"({"name": "Spark", "children": [{"name": "AssetIndex"}], "components": [{"type": "Helper.Behaviour"}]})");
  tw->platform().contentFolder = content.str();
  engine::GameObject* spark = Helper::sparkObject();
  ASSERT_NE(spark, nullptr);
  EXPECT_EQ(spark->name(), "__SPARK__");
  // The child exists only in the template, so finding it proves that the template was used and not
  // an empty object. The template's own name, "Spark", must have given way to "__SPARK__".
  EXPECT_NE(spark->transform()->Find("AssetIndex"), nullptr);
  // The template's runner is the module's runner: no second one.
  int runners = 0;
  // Walks all components because a single lookup could not reveal a duplicate runner.
  for (const auto& c : spark->components()) runners += dynamic_cast<Helper::Behaviour*>(c.get()) != nullptr;
  EXPECT_EQ(runners, 1);
  EXPECT_EQ(Helper::sparkBehaviour()->gameObject(), spark);
}

TEST_F(HelperTest, ABrokenTemplateIsLoggedAndAnEmptyModuleObjectMade) {
  testing_support::TempDir content;
  // The text stops inside the children array, so it cannot be parsed. Nothing of the half-read
  // template may show up: the object made instead has no children.
  content.write("Resources/__SPARK__.json", R"({"name": "Spark", "children": [)");
  tw->platform().contentFolder = content.str();
  engine::log::Capture log;
  engine::GameObject* spark = Helper::sparkObject();
  ASSERT_NE(spark, nullptr);
  EXPECT_EQ(spark->transform()->childCount(), 0u);
  EXPECT_TRUE(log.contains("__SPARK__.json"));
  EXPECT_EQ(moduleObjects(), 1);
}

TEST_F(HelperTest, TheSchedulersRunnerLivesOnTheModuleObject) {
  int runs = 0;
  const std::int32_t id = frame::Scheduler::Update([&runs] { ++runs; });
  ASSERT_NE(Helper::sparkObject()->GetComponent<frame::SchedulerRunner>(), nullptr);
  tw.frames(2);
  EXPECT_EQ(runs, 2);
  // The callback refers to a local variable, so it is taken off the scheduler before that variable
  // goes.
  frame::Scheduler::Remove(id);
}

// ---- folders ----

TEST_F(HelperTest, TheModuleFoldersAreMadeOnFirstUseUnderThePersistentDataFolder) {
  testing_support::TempDir data;
  tw->platform().dataFolder = data.str();
  tw->platform().contentFolder = "/packaged";
  // Setting the folder alone creates nothing; the directories appear with the sparkObject() call
  // below.
  EXPECT_FALSE(std::filesystem::exists(data.path() / "data"));
  Helper::sparkObject();
  EXPECT_TRUE(std::filesystem::is_directory(data.path() / "data"));
  EXPECT_TRUE(std::filesystem::is_directory(data.path() / "assets"));
  EXPECT_EQ(Helper::persistentDataPath(), data.str());
  EXPECT_EQ(Helper::dataPath(), data.str() + "/data");
  EXPECT_EQ(Helper::assetsPath(), data.str() + "/assets");
  EXPECT_EQ(Helper::staticAssetsPath(), "/packaged/StaticAssets");

  // Another data folder (a new run) gets its own.
  testing_support::TempDir other;
  tw->platform().dataFolder = other.str();
  EXPECT_EQ(Helper::dataPath(), other.str() + "/data");
  EXPECT_TRUE(std::filesystem::is_directory(other.path() / "assets"));
}

TEST_F(HelperTest, WithoutADataFolderNothingIsWrittenAndThePathsAreEmpty) {
  tw->platform().dataFolder.clear();
  tw->platform().contentFolder.clear();
  // "" + "/data" would be a folder at the file-system root.
  const bool rootDataBefore = std::filesystem::exists("/data");
  ASSERT_NE(Helper::sparkObject(), nullptr);
  EXPECT_EQ(Helper::dataPath(), "");
  EXPECT_EQ(Helper::assetsPath(), "");
  EXPECT_EQ(Helper::staticAssetsPath(), "");
  // Checked only if the machine had no such folder beforehand, since an existing one would say
  // nothing about Helper.
  if (!rootDataBefore) {
    EXPECT_FALSE(std::filesystem::exists("/data"));
  }
}

// ---- hook lists ----

TEST_F(HelperTest, TheRunnerRelaysPauseFocusQuitAndTheBackKeyToTheHookLists) {
  // The runner on this object does the relaying, so it has to exist before any event is delivered.
  Helper::sparkObject();
  std::vector<std::string> heard;
  auto pause = Helper::onAppPause.add([&](bool p) { heard.push_back(p ? "pause" : "resume"); });
  auto focus = Helper::onAppFocus.add([&](bool f) { heard.push_back(f ? "focus" : "blur"); });
  auto quit = Helper::onAppQuit.add([&] { heard.push_back("quit"); });
  // A call with false would be recorded as "back?", so the exact list below also proves that the
  // hook is not called with false in frames without a release.
  auto back = Helper::onBackButtonPressed.add([&](bool pressed) { heard.push_back(pressed ? "back" : "back?"); });
  tw.frames(1);

  deliver(Kind::Pause);
  deliver(Kind::Resume);
  deliver(Kind::FocusLost);
  deliver(Kind::FocusGained);
  deliver(Kind::BackKey);
  // The back key counts in the frame it is released, not after.
  tw.frames(1);
  deliver(Kind::Quit);
  EXPECT_EQ(heard, (std::vector<std::string>{"pause", "resume", "blur", "focus", "back", "quit"}));

  // Dropped subscriptions hear nothing.
  heard.clear();
  // Shows both ways to end a subscription: resetting it and assigning an empty one over it. The
  // focus and quit hooks stay subscribed, but neither of their events follows.
  pause.reset();
  back = {};
  deliver(Kind::Pause);
  deliver(Kind::BackKey);
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(Helper::onBackButtonPressed.empty());
}

TEST_F(HelperTest, AStrayCopyOfTheModuleObjectRelaysNothing) {
  engine::GameObject* spark = Helper::sparkObject();
  int pauses = 0;
  auto sub = Helper::onAppPause.add([&](bool) { ++pauses; });
  // The copy brings its own runner along. If that one relayed too, a single pause would be counted
  // twice.
  engine::Instantiate(spark);
  tw.frames(1);
  deliver(Kind::Pause);
  EXPECT_EQ(pauses, 1);
}

TEST_F(HelperTest, AHookThatThrowsIsLoggedAndTheOthersStillRun) {
  Helper::sparkObject();
  std::vector<int> order;
  auto first = Helper::onAppFocus.add([&](bool) { order.push_back(1); });
  auto bad = Helper::onAppFocus.add([](bool) { throw std::runtime_error("hook broke"); });
  frame::HookList<bool>::Subscription late;
  // A hook may subscribe another (heard from the next call on) and drop one not yet called.
  frame::HookList<bool>::Subscription last;
  // On the first call the order is 1, the throw, then 3; this hook adds the one that pushes 5 and
  // drops the one that pushes 4, so neither is heard and the list is {1, 3}. On the second call 5
  // is heard after 3, and the guard on late keeps it from being added again.
  auto adder = Helper::onAppFocus.add([&](bool) {
    order.push_back(3);
    if (!late) late = Helper::onAppFocus.add([&](bool) { order.push_back(5); });
    last.reset();
  });
  last = Helper::onAppFocus.add([&](bool) { order.push_back(4); });
  tw.frames(1);
  engine::log::Capture log;
  deliver(Kind::FocusLost);
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  EXPECT_TRUE(log.contains("hook broke"));
  deliver(Kind::FocusGained);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 1, 3, 5}));
}

// ---- routines ----

TEST_F(HelperTest, RoutinesRunOnTheModulesRunnerAndStopWithIt) {
  int mine = 0, theirs = 0;
  const engine::RoutineId id = Helper::StartRoutine(countFrames(&mine));
  ASSERT_NE(id, 0u);
  const engine::RoutineId foreign = tw->routines().start(countFrames(&theirs));
  tw.frames(2);
  // One count from the start itself and one from each of the two frames.
  EXPECT_EQ(mine, 3);

  // Only routines started through Helper are Helper's to stop.
  Helper::StopRoutine(foreign);
  EXPECT_TRUE(tw->routines().running(foreign));
  Helper::StopRoutine(id);
  EXPECT_FALSE(tw->routines().running(id));
  tw.frames(2);
  // Still 3 after two more frames: a stopped routine is not resumed.
  EXPECT_EQ(mine, 3);

  // The runner owns them: they end when the module object goes.
  const engine::RoutineId again = Helper::StartRoutine(countFrames(&mine));
  engine::Destroy(Helper::sparkObject());
  tw.frames(2);
  EXPECT_FALSE(tw->routines().running(again));
  EXPECT_TRUE(tw->routines().running(foreign));
  tw->routines().stop(foreign);
}

TEST_F(HelperTest, StopAllRoutinesEndsOnlyTheModulesRoutines) {
  int a = 0, b = 0, c = 0;
  const engine::RoutineId first = Helper::StartRoutine(countFrames(&a));
  const engine::RoutineId second = Helper::StartRoutine(countFrames(&b));
  const engine::RoutineId foreign = tw->routines().start(countFrames(&c));
  Helper::StopAllRoutines();
  EXPECT_FALSE(tw->routines().running(first));
  EXPECT_FALSE(tw->routines().running(second));
  EXPECT_TRUE(tw->routines().running(foreign));
  // Helper left this one running, so the test stops it itself while its counter is still in scope.
  tw->routines().stop(foreign);
}

// Uses plain TEST, without the fixture, because the fixture would create a world. The first check
// makes sure that none is left over from elsewhere.
TEST(HelperWithoutWorld, AnswersNothing) {
  ASSERT_EQ(engine::World::currentOrNull(), nullptr);
  EXPECT_EQ(Helper::sparkObject(), nullptr);
  EXPECT_EQ(Helper::CreateModule<Marker>(), nullptr);
  // The null counter is harmless only as long as the routine's body never runs, which is part of
  // what is tested: id 0 means that nothing was started.
  EXPECT_EQ(Helper::StartRoutine(countFrames(nullptr)), 0u);
  EXPECT_EQ(Helper::dataPath(), "");
}

}  // namespace
