/*
 * Drives ResourceManager through its whole cycle: finding a package file from a request, loading
 * dependencies from the manifest, serving assets and unloading again. Two records are compared
 * throughout: the manager's own table, keyed by path below the data folder, and the engine's list
 * of loaded packages, which goes by package name. They can differ, since a table entry may outlive
 * its package and a package may outlive its entry. Tests write their files first and then call
 * Initialize(), and many operations are triggered by events on the bus instead of direct calls.
 */
#include "assets/resource_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "engine/core/log.h"
#include "frame/game_manager.h"
#include "frame/memory.h"
#include "tests/assets/assets_fixture.h"

namespace {

using assets_test::AssetsTest;
using engine::AssetKind;
using engine::AssetPackage;

// Keeps the engine's order, which the dependency test below reads as the order of loading. A
// manifest package is in this list as well.
std::vector<std::string> loadedNames() {
  std::vector<std::string> out;
  for (AssetPackage* p : AssetPackage::GetAllLoadedAssetBundles()) out.push_back(p->name());
  return out;
}

long loadedCount(const std::string& name) {
  const auto names = loadedNames();
  return std::count(names.begin(), names.end(), name);
}

// Listens for "Addabresources" from the start, so announcements made during Initialize() would be
// recorded too.
struct ResourceManagerTest : AssetsTest {
  // The events the manager dispatches, as "name:first value".
  std::vector<std::string> added;
  ResourceManagerTest() {
    bus().addListener("Addabresources", frame::ManyParamsAction(this, 1, [this](const engine::ValueList& v) {
      // An announcement should carry two values, the name and the id of a live package. Anything
      // else is recorded with " (no package)" added, which makes a comparison with the plain name
      // fail.
      const bool hasPackage = v.size() == 2 && v[1].kind() == engine::ValueKind::Object &&
                              dynamic_cast<AssetPackage*>(engine::ObjectTable::find(v[1].asObject()));
      added.push_back(v.at(0).asString() + (hasPackage ? "" : " (no package)"));
    }));
  }
};

// A request gets "panel" appended unless it already ends that way, and the file is sought at the
// top level before "activity". So "shop" and "shoppanel" meet in one file, and "x" ends at
// "activity/xpanel".
TEST_F(ResourceManagerTest, TheNamingRuleFindsPackagesAtTheTopOrUnderActivity) {
  textPackage("shoppanel", "Icon", "shop");
  textPackage("shop.panel", "Icon", "dotted");
  textPackage("activity/xpanel", "Icon", "x");
  rm().Initialize();
  struct Case {
    const char* request;
    const char* text;  // of the package's Icon, or "<none>"
  };
  const Case cases[] = {
      {"shop", "shop"},          {"shoppanel", "shop"}, {"shop.panel", "dotted"},
      {"x", "x"},                {"xpanel", "x"},       {"nothing", "<none>"},
      {"Shop", "<none>"},  // the name is used as given: there is no file "Shoppanel"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // A request without a file returns null and does not throw, hence the check before LoadAsset.
    AssetPackage* p = rm().LoadAssetBundle(c.request);
    EXPECT_EQ(textOf(p ? p->LoadAsset("Icon") : nullptr), c.text);
  }
  // Five of the requests succeed but leave three entries, because the entry is keyed by the file
  // found and not by the request.
  EXPECT_EQ(table(), (std::vector<std::string>{"activity/xpanel", "shop.panel", "shoppanel"}));
  EXPECT_EQ(loadedNames().size(), 3u) << "each package was read once";
  // LoadAsset lower-cases the package name first.
  EXPECT_EQ(textOf(rm().LoadAsset("SHOP", "Icon")), "shop");
  EXPECT_EQ(rm().LoadAsset("shop", "Missing"), nullptr);
}

TEST_F(ResourceManagerTest, ActivityPackagesBringTheirDependenciesTopLevelOnesDoNot) {
  textPackage("commonpanel", "Icon", "common");
  textPackage("wpanel", "Icon", "w");
  textPackage("activity/zpanel", "Icon", "z");
  textPackage("activity/ypanel", "Icon", "y");
  textPackage("shoppanel", "Icon", "shop");
  // The keys are paths as in the table, while the dependencies are short requests that go through
  // the naming rule again: "z" becomes "activity/zpanel" and "common" becomes "commonpanel".
  manifest(R"({"packages": {
      "activity/ypanel": ["z", "common"],
      "activity/zpanel": ["w"],
      "shoppanel": ["common"]}})");
  rm().Initialize();

  // The manifest does list "common" for this package, but dependencies are looked at just for
  // packages under "activity".
  rm().LoadAssetBundle("shop");
  EXPECT_EQ(table(), (std::vector<std::string>{"shoppanel"})) << "a top-level package loads alone";

  ASSERT_NE(rm().LoadAssetBundle("y"), nullptr);
  // z's own dependency comes before z, and both before y.
  std::vector<std::string> order = loadedNames();
  // The manifest's own package is loaded as well and is removed here, because its place in the
  // order is not under test.
  order.erase(std::remove(order.begin(), order.end(), "iOS"), order.end());
  // Depth first: y needs z, z needs w, so w and z come first, then y's second dependency common,
  // and y itself last.
  EXPECT_EQ(order, (std::vector<std::string>{"shoppanel", "wpanel", "zpanel", "commonpanel", "ypanel"}));
  EXPECT_EQ(table(), (std::vector<std::string>{"activity/ypanel", "activity/zpanel", "commonpanel", "shoppanel", "wpanel"}));
}

TEST_F(ResourceManagerTest, WithoutAManifestPackagesLoadWithoutDependencies) {
  textPackage("commonpanel", "Icon", "common");
  textPackage("activity/ypanel", "Icon", "y");
  rm().Initialize();
  // No manifest file is an ordinary state, answered with false and not with an exception.
  EXPECT_FALSE(rm().RefreshManifest());
  ASSERT_NE(rm().LoadAssetBundle("y"), nullptr);
  EXPECT_EQ(table(), (std::vector<std::string>{"activity/ypanel"}));
}

// a asks for b and b asks for a again. The second visit to a must be recognised as still in
// progress, logged and skipped, or the recursion would not end.
TEST_F(ResourceManagerTest, ADependencyCycleEndsAndLoadsEachPackageOnce) {
  textPackage("activity/apanel", "Icon", "a");
  textPackage("activity/bpanel", "Icon", "b");
  manifest(R"({"packages": {"activity/apanel": ["b"], "activity/bpanel": ["a"]}})");
  rm().Initialize();
  engine::log::Capture log;
  ASSERT_NE(rm().LoadAssetBundle("a"), nullptr);
  EXPECT_EQ(table(), (std::vector<std::string>{"activity/apanel", "activity/bpanel"}));
  EXPECT_TRUE(log.contains("dependency cycle"));
}

TEST_F(ResourceManagerTest, VariantRemappingPicksTheLowestActiveVariant) {
  // The manifest lists hd before sd and ld, so the cases below show that the order of the active
  // list decides and not this one.
  manifest(R"({"packages": {}, "variants": ["base.hd", "base.sd", "base.ld", "other.hd"]})");
  rm().Initialize();
  struct Case {
    std::vector<std::string> active;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {{}, "base.hd", "base.hd"},                  // no active variant: every name stays
      {{"sd", "hd"}, "base.hd", "base.sd"},        // sd comes first among the active ones
      {{"ld", "sd"}, "base.sd", "base.ld"},
      {{"xx"}, "base.hd", "base.hd"},              // no candidate's variant is active
      {{"sd"}, "other.hd", "other.hd"},            // no other.sd exists
      {{"sd"}, "plain", "plain"},                  // not a variant-bearing name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is assigned directly and replaced for each case, so no case sees the variants of
    // the one before.
    rm().m_Variants = c.active;
    EXPECT_EQ(rm().RemapVariantName(c.name), c.expected);
  }
}

// The same dependency "base.hd" leads to different files: remapping happens first and the "panel"
// ending is added afterwards, giving "base.hdpanel" or "base.sdpanel".
TEST_F(ResourceManagerTest, DependenciesGoThroughTheVariantRemapping) {
  textPackage("base.hdpanel", "Icon", "hd");
  textPackage("base.sdpanel", "Icon", "sd");
  textPackage("activity/vpanel", "Icon", "v");
  manifest(R"({"packages": {"activity/vpanel": ["base.hd"]}, "variants": ["base.hd", "base.sd"]})");
  rm().Initialize();
  rm().LoadAssetBundle("v");
  EXPECT_EQ(table(), (std::vector<std::string>{"activity/vpanel", "base.hdpanel"})) << "the empty variant list keeps base.hd";

  rm().UnloadAssetBundles();
  // Emptying the table leaves the package loaded in the engine, so it is unloaded by hand, under
  // its bare name without "activity/". The next request then starts from the file.
  AssetPackage::findLoaded("vpanel")->Unload(true);
  rm().m_Variants = {"sd"};
  rm().LoadAssetBundle("v");
  EXPECT_EQ(table(), (std::vector<std::string>{"activity/vpanel", "base.sdpanel"}));
}

// Once a file "pvr2_abresources" exists, typed loads take their asset from it and ignore the
// package name they are given; "anything" works although no such package exists.
TEST_F(ResourceManagerTest, TheSinglePackageModeServesEveryTypedLoad) {
  textPackage("shoppanel", "Icon", "shop");
  textPackage("pvr2_abresources", "Icon", "pvr2");
  rm().Initialize();
  EXPECT_EQ(textOf(rm().LoadAssetTyped<engine::TextAsset>("shop", "Icon")), "pvr2");
  EXPECT_EQ(textOf(rm().LoadAssetTyped<engine::TextAsset>("anything", "Icon")), "pvr2");
  EXPECT_EQ(table(), (std::vector<std::string>{"pvr2_abresources"})) << "shoppanel was never touched";
  EXPECT_EQ(added, (std::vector<std::string>{"pvr2_abresources"})) << "dispatched once, when it was loaded";
  // The asset is found but is a text, so a request for a GameObject gives null.
  EXPECT_EQ(rm().LoadAssetTyped<engine::GameObject>("shop", "Icon"), nullptr) << "the typed load keeps its type";
  // The untyped load still follows the naming rule.
  EXPECT_EQ(textOf(rm().LoadAsset("shop", "Icon")), "shop");
}

// The fallback depends on the package and not on the asset: no package leads to
// "abResources/Icon", a package that lacks the asset leads to null.
TEST_F(ResourceManagerTest, WithoutAPackageTheTypedLoadFallsBackToBuiltInResources) {
  content.write("Resources/abResources/Icon.txt", "built in");
  rm().Initialize();
  EXPECT_EQ(textOf(rm().LoadAssetTyped<engine::TextAsset>("shop", "Icon")), "built in");
  EXPECT_EQ(rm().LoadAsset("shop", "Icon"), nullptr) << "the untyped load has no fallback";
  // Written after two failed requests. The last load must find it, so a miss may not be
  // remembered.
  textPackage("shoppanel", "Other", "x");
  EXPECT_EQ(rm().LoadAssetTyped<engine::TextAsset>("shop", "Icon"), nullptr) << "a package without the asset does not fall back";
}

TEST_F(ResourceManagerTest, LoadPrefabHandsOverTheAssetsFoundInOrder) {
  package("shoppanel", {{"A", AssetKind::Text, "a.txt", "a"}, {"C", AssetKind::Text, "c.txt", "c"}});
  rm().Initialize();
  // Shared with the callable, so the calls can be counted and their arguments read after each
  // load.
  auto calls = std::make_shared<std::vector<engine::ValueList>>();
  auto f = std::make_shared<frame_test::TestCallable>(1, calls);
  rm().LoadPrefab("SHOP", {"A", "B", "C"}, f);
  ASSERT_EQ(calls->size(), 1u);
  ASSERT_EQ(calls->front().size(), 1u);
  // The function receives one argument, a list of object ids. "B" is missing from the package and
  // is skipped, leaving a and c in the order requested.
  const engine::ValueList& found = calls->front()[0].asList();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(textOf(engine::ObjectTable::find(found[0].asObject())), "a");
  EXPECT_EQ(textOf(engine::ObjectTable::find(found[1].asObject())), "c");

  rm().LoadPrefab("nothing", {"A"}, f);
  ASSERT_EQ(calls->size(), 2u);
  EXPECT_TRUE(calls->back()[0].asList().empty()) << "called with an empty array";
  // A null function is accepted and simply not called.
  rm().LoadPrefab("shop", {"A"}, nullptr);
  rm().LoadTextAsset("shop", "A", f);
  EXPECT_EQ(calls->size(), 2u) << "LoadTextAsset never calls back";
}

// Unloading destroys the packages but keeps their names in the table. Such a dead entry blocks a
// fresh load until UnloadAssetBundles() empties the table.
TEST_F(ResourceManagerTest, UnloadAllKeepsTheResidentsAndDeadEntriesUntilTheTableIsEmptied) {
  textPackage("shoppanel", "Icon", "shop");
  textPackage("gameuimaintest", "Icon", "resident");
  content.write("Resources/abResources/Icon.txt", "built in");
  rm().Initialize();
  ASSERT_NE(rm().LoadAssetBundle("shop"), nullptr);
  // This event loads the resident package, which the unloading below has to spare.
  bus().Dispatch("addAB_resources_gameuimaintest");
  ASSERT_EQ(table(), (std::vector<std::string>{"gameuimaintest", "shoppanel"}));

  bus().Dispatch("UnloadAllAssetBundles");
  EXPECT_EQ(loadedNames(), (std::vector<std::string>{"gameuimaintest"}));
  EXPECT_EQ(table(), (std::vector<std::string>{"dead:shoppanel", "gameuimaintest"}));
  EXPECT_EQ(rm().LoadAsset("shop", "Icon"), nullptr) << "the dead entry yields no package";
  // A dead entry counts as no package, so the typed load takes the built-in resource although
  // shoppanel's file still exists.
  EXPECT_EQ(textOf(rm().LoadAssetTyped<engine::TextAsset>("shop", "Icon")), "built in");

  rm().UnloadAssetBundles();
  EXPECT_TRUE(table().empty());
  EXPECT_EQ(textOf(rm().LoadAsset("shop", "Icon")), "shop") << "loaded again from its file";
}

TEST_F(ResourceManagerTest, ResidentPackagesLoadOnceAndAnnounceThemselves) {
  textPackage("gameuimaintest", "Icon", "resident");
  rm().Initialize();
  bus().Dispatch("addAB_resources_gameuimaintest");
  // The second event must neither load nor announce the package again.
  bus().Dispatch("addAB_resources_gameuimaintest");
  EXPECT_EQ(added, (std::vector<std::string>{"gameuimaintest"})) << "the missing pvr2_abresources is skipped silently";
  EXPECT_EQ(table(), (std::vector<std::string>{"gameuimaintest"}));
  // Loaded by the engine already, even after the table forgot it: not loaded again.
  rm().UnloadAssetBundles();
  bus().Dispatch("addAB_resources_gameuimaintest");
  // Still one announcement: the check asks the engine and not just the table, which was emptied
  // above.
  EXPECT_EQ(added.size(), 1u);
}

TEST_F(ResourceManagerTest, CollectingReleasesUnheldAssetsAndRunsTheScriptCollectorTwice) {
  textPackage("shoppanel", "Icon", "shop");
  rm().Initialize();
  int collections = 0;
  // The hook writes to a local variable of this test and counts how often the script collection
  // step runs.
  auto hook = frame::MemoryHooks::add(frame::MemoryStep::ScriptCollect, [&] { ++collections; });
  // A Ref does not keep its object alive; it turns false when the object is gone, which is how the
  // release is observed.
  engine::Ref<engine::Object> icon(rm().LoadAsset("shop", "Icon"));
  // Unload(false) drops the package but leaves the assets already taken from it alive, so the icon
  // survives until the collection.
  rm().LoadAssetBundle("shop")->Unload(false);
  ASSERT_TRUE(icon);
  bus().Dispatch("GCCollect");
  EXPECT_FALSE(icon);
  EXPECT_EQ(collections, 2);
}

// Unlike "UnloadAllAssetBundles", this clearing leaves no dead entries behind, so the load at the
// end reads the file again without another step.
TEST_F(ResourceManagerTest, TheSecondMemoryClearingUnloadsPackagesAndEmptiesTheTable) {
  textPackage("shoppanel", "Icon", "shop");
  rm().Initialize();
  engine::Ref<engine::Object> icon(rm().LoadAsset("shop", "Icon"));
  frame::ClearMemory2();
  EXPECT_TRUE(loadedNames().empty());
  EXPECT_TRUE(table().empty());
  EXPECT_FALSE(icon) << "nothing held the asset of the unloaded package";
  EXPECT_EQ(textOf(rm().LoadAsset("shop", "Icon")), "shop");
}

TEST_F(ResourceManagerTest, TheManifestPathFollowsThePlatform) {
  // The editor shares Android's folder, and the desktop shares that of iOS, which is why the
  // manifest helper writes to "iOS" by default.
  const std::pair<engine::PlatformId, const char*> cases[] = {
      {engine::PlatformId::Android, "Android"},
      {engine::PlatformId::Editor, "Android"},
      {engine::PlatformId::IPhone, "iOS"},
      {engine::PlatformId::Desktop, "iOS"},
  };
  for (const auto& [platform, folder] : cases) {
    SCOPED_TRACE(folder);
    // Must be set before Initialize(), which works out the path from the current platform; the
    // call is repeated for each case.
    tw->platform().platform = platform;
    rm().Initialize();
    EXPECT_EQ(rm().manifestPath, (dataPath() / "activity" / folder).string());
  }
}

TEST_F(ResourceManagerTest, RefreshManifestReadsTheFileAgain) {
  manifest(R"({"packages": {"activity/ypanel": ["a"]}})");
  rm().Initialize();
  ASSERT_TRUE(rm().manifest);
  // The names come back as the manifest spells them, without the "panel" ending.
  EXPECT_EQ(rm().manifest->GetAllDependencies("activity/ypanel"), (std::vector<std::string>{"a"}));
  // With the old manifest package out of the engine, the next refresh has to read the new file.
  // The last part of the test repeats this with the package still loaded.
  AssetPackage::UnloadAllAssetBundles(false);
  manifest(R"({"packages": {"activity/ypanel": ["b"]}})");
  EXPECT_TRUE(rm().RefreshManifest());
  EXPECT_EQ(rm().manifest->GetAllDependencies("activity/ypanel"), (std::vector<std::string>{"b"}));
  // A refresh while the old manifest package is loaded replaces it.
  manifest(R"({"packages": {"activity/ypanel": ["c"]}})");
  EXPECT_TRUE(rm().RefreshManifest());
  EXPECT_EQ(rm().manifest->GetAllDependencies("activity/ypanel"), (std::vector<std::string>{"c"}));
  // Two packages of the same name would mean that the replaced one was not unloaded.
  EXPECT_EQ(loadedCount("iOS"), 1);
}

TEST_F(ResourceManagerTest, BadPackagesFailTheCallNamingThePackageAndLeaveTheTableAsItWas) {
  textPackage("shoppanel", "Icon", "shop");
  std::filesystem::create_directories(dataPath() / "activity");
  // Plain text without a zip signature; the script test covers a file that has the signature but
  // nothing valid after it.
  std::ofstream(dataPath() / "brokenpanel") << "not a zip at all";
  textPackage("activity/xpanel", "Icon", "x");
  manifest(R"({"packages": {"activity/xpanel": ["broken"]}})");
  rm().Initialize();
  rm().LoadAssetBundle("shop");
  struct Case {
    const char* request;
    const char* named;
  };
  // "x" is a good package whose dependency is broken, so the error must name the dependency and
  // not the package that was asked for.
  for (const Case& c : {Case{"broken", "brokenpanel"}, Case{"x", "brokenpanel"}}) {
    SCOPED_TRACE(c.request);
    try {
      rm().LoadAssetBundle(c.request);
      // Reached when nothing was thrown; without it the test would pass silently in that case.
      ADD_FAILURE() << "no error";
    } catch (const engine::AssetPackageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("not a package"), std::string::npos) << e.what();
    }
    // xpanel must be absent too: a package whose dependency fails gets no entry, and the earlier
    // shoppanel is untouched.
    EXPECT_EQ(table(), (std::vector<std::string>{"shoppanel"}));
  }
  EXPECT_EQ(textOf(rm().LoadAsset("shop", "Icon")), "shop") << "the manager goes on";
}

TEST_F(ResourceManagerTest, AManifestFileThatIsNoManifestIsReportedAndNotUsed) {
  // A well-formed package at the manifest's path that holds a text and no manifest, so reading it
  // works and the refusal comes from its content.
  textPackage("activity/iOS", "Readme", "just text");
  textPackage("commonpanel", "Icon", "common");
  textPackage("activity/ypanel", "Icon", "y");
  {
    engine::log::Capture log;
    // Initialize() logs the problem and carries on, so start-up is not stopped; RefreshManifest()
    // below throws for the same file.
    rm().Initialize();
    EXPECT_TRUE(log.contains("not a manifest package")) << "logged by Initialize";
  }
  EXPECT_FALSE(rm().manifest);
  try {
    rm().RefreshManifest();
    ADD_FAILURE() << "no error";
  } catch (const engine::AssetPackageError& e) {
    EXPECT_NE(std::string(e.what()).find("activity/iOS"), std::string::npos) << e.what();
  }
  // Leaving it loaded would keep the name "iOS" taken in the engine.
  EXPECT_EQ(loadedCount("iOS"), 0) << "the refused package was let go";
  // The dependency step meets the same error: the load fails, the table stays as it was.
  EXPECT_THROW(rm().LoadAssetBundle("y"), engine::AssetPackageError);
  EXPECT_TRUE(table().empty());
}

TEST_F(ResourceManagerTest, TheStartUpServiceInitialisesTheManager) {
  // Asserted before use, since the next step calls it. It is the route by which the game manager
  // starts this one without naming its class.
  ASSERT_TRUE(frame::GameManager::services().initResources);
  manifest(R"({"packages": {}})");
  // Does the work of a direct Initialize(): afterwards both the manifest and its path are set.
  frame::GameManager::services().initResources();
  EXPECT_TRUE(rm().manifest);
  EXPECT_EQ(rm().manifestPath, (dataPath() / "activity" / "iOS").string());
}

}  // namespace

namespace {

TEST_F(ResourceManagerTest, DestructionDropsTheManifestAndSaysSo) {
  manifest(R"({"packages": {}})");
  rm().Initialize();
  ASSERT_TRUE(rm().manifest);
  engine::log::Capture log;
  // Destroys the manager at once, in the middle of the test. The fixture's own clean-up works
  // through static engine calls and does not need rm(), so it can still run afterwards.
  engine::DestroyImmediate(&rm());
  EXPECT_TRUE(log.contains("~ResourceManager was destroy!"));
  // The events it listened to reach nothing now.
  bus().Dispatch("UnloadAllAssetBundles");
}

}  // namespace
