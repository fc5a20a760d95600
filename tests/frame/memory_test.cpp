/*
 * Checks the memory clean-up: hooks registered per step, the two clean-up functions that run those
 * steps, and the component that unloads listed assets when it is destroyed. A hook lives as long
 * as its Registration object, so the tests control what runs by the scope of these objects. The
 * clean-up functions also look at which managers are filed in the facade. Most hooks here only
 * write to a list, which is then compared with the expected order.
 */
#include "frame/memory.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/content/scene_loader.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "frame/destroy_object_clear_memory.h"
#include "frame/facade.h"
#include "frame/manager_name.h"
#include "frame/pending_managers.h"
#include "tests/frame/lifecycle_fixture.h"
#include "tests/support/test_world.h"

using frame::MemoryHooks;
using frame::MemoryStep;
using lifecycle_test::LifecycleWorld;

namespace {

// Records which clean-up step ran, in order, for as long as it lives.
struct StepJournal {
  std::vector<std::string> ran;
  // Declared after ran, so it is destroyed first and no hook is left that could write to a dead
  // list.
  std::vector<MemoryHooks::Registration> held;
  StepJournal() {
    const std::pair<MemoryStep, const char*> steps[] = {
        {MemoryStep::UnloadUnusedAssets, "unused assets"},
        {MemoryStep::UnloadAssetPackages, "packages"},
        {MemoryStep::ScriptCollect, "script collect"},
        {MemoryStep::ReleaseAssetPackages, "manager release"},
    };
    // Each hook captures this, so the journal must stay where it was built. The name is copied as
    // a pointer to a string literal and outlives the loop.
    for (const auto& [step, name] : steps) held.push_back(MemoryHooks::add(step, [this, n = name] { ran.push_back(n); }));
  }
};

struct MemoryTest : LifecycleWorld {
  // Files the real script host by its type, but the asset manager by class name, which needs no
  // header for it here.
  void fileManagers(bool script, bool assets) {
    frame::AppFacade& f = frame::AppFacade::Instance();
    if (script) f.AddManager<frame::LuaManager>(frame::ManagerName::Lua);
    if (assets) f.AddManager(frame::ManagerName::Resource, "ResourceManager");
  }
};

// The two functions differ in more than order. ClearMemory starts with the unused assets and never
// reaches the manager release, even with an asset manager filed. ClearMemory2 starts with the
// packages and ends with that release if the asset manager is there. Script collection depends on
// the script host in both.
TEST_F(MemoryTest, EachCleanUpRunsItsStepsInOrderAndOnlyWhileTheirOwnersAreRegistered) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    bool script, assets;
    void (*clear)();
    V expected;
  };
  const Case cases[] = {
      {"ClearMemory, bare", false, false, &frame::ClearMemory, V{"unused assets", "packages"}},
      {"ClearMemory, script host", true, false, &frame::ClearMemory, V{"unused assets", "packages", "script collect"}},
      {"ClearMemory, asset manager too", true, true, &frame::ClearMemory, V{"unused assets", "packages", "script collect"}},
      {"ClearMemory2, bare", false, false, &frame::ClearMemory2, V{"packages", "unused assets"}},
      {"ClearMemory2, script host", true, false, &frame::ClearMemory2, V{"packages", "unused assets", "script collect"}},
      {"ClearMemory2, asset manager", false, true, &frame::ClearMemory2, V{"packages", "unused assets", "manager release"}},
      {"ClearMemory2, both", true, true, &frame::ClearMemory2,
       V{"packages", "unused assets", "script collect", "manager release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the managers of the previous case, which would otherwise make its steps run here too.
    frame::AppFacade::Reset();
    fileManagers(c.script, c.assets);
    // Lives for one case only, so its four hooks are gone before the next case registers its own.
    StepJournal journal;
    c.clear();
    EXPECT_EQ(journal.ran, c.expected);
  }
}

TEST_F(MemoryTest, WithNoHooksTheCleanUpsSkipEveryStep) {
  // Stand-ins under the names: the real script host registers its own collection step.
  frame::AppFacade& f = frame::AppFacade::Instance();
  // With both names filed, the script and release steps become due, so a missing hook is the only
  // reason left to skip them.
  f.AddManager(frame::ManagerName::Lua, host->AddComponent<frame::Manager>());
  f.AddManager(frame::ManagerName::Resource, host->AddComponent<frame::Manager>());
  for (MemoryStep step : {MemoryStep::UnloadUnusedAssets, MemoryStep::UnloadAssetPackages, MemoryStep::ScriptCollect,
                          MemoryStep::ReleaseAssetPackages}) {
    EXPECT_EQ(MemoryHooks::count(step), 0u) << frame::memoryStepName(step);
    // run() returns false when the step has no hook to call.
    EXPECT_FALSE(MemoryHooks::run(step));
  }
  engine::log::Capture log;
  frame::ClearMemory();
  frame::ClearMemory2();
  // A step without hooks is skipped silently, not reported as an error.
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(MemoryTest, ARegistrationHoldsItsHookUntilItGoes) {
  int runs = 0;
  MemoryHooks::Registration moved;
  {
    MemoryHooks::Registration r = MemoryHooks::add(MemoryStep::UnloadUnusedAssets, [&runs] { ++runs; });
    EXPECT_TRUE(r);
    moved = std::move(r);
    // The move empties r, so the end of this scope does not remove the hook, which now belongs to
    // moved.
    EXPECT_FALSE(r);
  }
  EXPECT_TRUE(MemoryHooks::run(MemoryStep::UnloadUnusedAssets));
  EXPECT_EQ(runs, 1);
  // Replacing a registration drops the hook it held.
  moved = MemoryHooks::add(MemoryStep::ScriptCollect, [] {});
  EXPECT_EQ(MemoryHooks::count(MemoryStep::UnloadUnusedAssets), 0u);
  EXPECT_FALSE(MemoryHooks::run(MemoryStep::UnloadUnusedAssets));
  EXPECT_EQ(runs, 1);
  moved.reset();
  EXPECT_EQ(MemoryHooks::count(MemoryStep::ScriptCollect), 0u);
  // A null function is not registered, and the result is an empty registration that tests as
  // false.
  EXPECT_FALSE(MemoryHooks::add(MemoryStep::ScriptCollect, nullptr));
}

TEST_F(MemoryTest, AFailingHookIsLoggedAndTheOthersStillRun) {
  std::vector<int> ran;
  // Declared before the first hook, which captures it by reference, and filled last, so that its
  // own hook stands at the end of the queue.
  MemoryHooks::Registration later;
  auto first = MemoryHooks::add(MemoryStep::UnloadAssetPackages, [&] {
    ran.push_back(1);
    // Dropping a hook that has not run yet keeps it from running.
    later.reset();
  });
  auto bad = MemoryHooks::add(MemoryStep::UnloadAssetPackages, [] { throw std::runtime_error("package table locked"); });
  auto third = MemoryHooks::add(MemoryStep::UnloadAssetPackages, [&] { ran.push_back(3); });
  later = MemoryHooks::add(MemoryStep::UnloadAssetPackages, [&] { ran.push_back(4); });
  engine::log::Capture log;
  frame::ClearMemory();
  // Hooks run in the order they were added. The second throws and the third still runs; the fourth
  // was dropped by the first during the same run, so 4 is missing.
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_TRUE(log.contains("package table locked"));
  // The log gives the step's name along with the error text, which tells the reader where the
  // failure happened.
  EXPECT_TRUE(log.contains("unload asset packages"));
}

// ---- DestroyObjectClearMemory ----

struct DestroyObjectClearMemoryTest : LifecycleWorld {
  // Stands in for an asset system: it unloads nothing and only notes the name of each object it is
  // given, or "?" for one that is not a GameObject.
  DestroyObjectClearMemoryTest() {
    unloader = MemoryHooks::addAssetUnloader([this](engine::Object& o) {
      auto* go = dynamic_cast<engine::GameObject*>(&o);
      unloaded.push_back(go ? go->name() : "?");
    });
  }
  // Stand-ins for assets: objects of their own scene root.
  engine::GameObject* asset(const char* name) { return engine::GameObject::create(name); }

  // Must stay above unloader: members are destroyed in reverse order, so the callback is
  // unregistered before the list it writes to goes.
  std::vector<std::string> unloaded;
  MemoryHooks::Registration unloader;
};

TEST_F(DestroyObjectClearMemoryTest, GoingUnloadsEveryListedAssetStillPresent) {
  auto* holder = engine::GameObject::create("Panel");
  auto* clear = holder->AddComponent<frame::DestroyObjectClearMemory>();
  engine::GameObject* gone = asset("Gone");
  clear->objs = {asset("Atlas"), gone, asset("Music")};
  engine::Destroy(gone);
  tw.frames(1);
  // Destroying a listed asset is not what sets off the unloading; only the end of the component
  // does.
  EXPECT_TRUE(unloaded.empty());
  engine::Destroy(holder);
  tw.frames(1);
  // The slot of the destroyed object is passed over, and the others are unloaded in list order.
  EXPECT_EQ(unloaded, (std::vector<std::string>{"Atlas", "Music"}));
}

TEST_F(DestroyObjectClearMemoryTest, ASceneMarkedAsClearedAtStartUnloadsNothing) {
  engine::SceneLoader loader(testing_support::sourceDir());
  // This text is a printf format with one %s for the flag. Another percent sign in it would be
  // read as a conversion.
  const char* scene = R"({"name": "Shop", "objects": [
      {"name": "Atlas"}, {"name": "Music"},
      {"name": "Panel", "components": [{"type": "DestroyObjectClearMemory",
        "fields": {"isStartClear": %s, "objs": [{"ref": "Atlas"}, {"ref": "Music"}]}}]}]})";
  for (const bool startClear : {true, false}) {
    SCOPED_TRACE(startClear);
    unloaded.clear();
    char text[512];
    // snprintf cuts off text longer than the buffer, so a larger scene needs a larger buffer or
    // the loader gets broken JSON.
    std::snprintf(text, sizeof text, scene, startClear ? "true" : "false");
    loader.loadSceneFromText("Shop", text, "Shop.json");
    auto* clear = engine::GameObject::Find("Panel")->GetComponent<frame::DestroyObjectClearMemory>();
    ASSERT_NE(clear, nullptr);
    ASSERT_EQ(clear->objs.size(), 2u);
    // Only the component is destroyed. Atlas and Music are still in the scene, so an empty list in
    // the first pass comes from the flag and not from missing objects.
    engine::Destroy(clear);
    tw.frames(1);
    EXPECT_EQ(unloaded, startClear ? std::vector<std::string>{} : (std::vector<std::string>{"Atlas", "Music"}));
  }
}

TEST_F(DestroyObjectClearMemoryTest, WithoutAnAssetSystemNothingHappens) {
  unloader.reset();
  EXPECT_EQ(MemoryHooks::assetUnloaderCount(), 0u);
  auto* holder = engine::GameObject::create("Panel");
  holder->AddComponent<frame::DestroyObjectClearMemory>()->objs = {asset("Atlas")};
  engine::Destroy(holder);
  tw.frames(1);
  EXPECT_TRUE(unloaded.empty());
  // Without an unloader the component leaves the listed object itself alone.
  EXPECT_NE(engine::GameObject::Find("Atlas"), nullptr);
}

}  // namespace
