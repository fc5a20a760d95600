// The start-up from the start scene to the scripts: the game manager's creation, start and
// destruction, its answers to script events, the stand-in for first-run extraction, and the whole
// chain from a real scene file in a test world.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/content/scene_loader.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "frame/app_const.h"
#include "frame/event_manager.h"
#include "frame/game_manager.h"
#include "frame/lua_helper.h"
#include "frame/pending_managers.h"
#include "script/engine_kinds.h"
#include "tests/frame/script_host_fixture.h"
#include "tests/support/test_world.h"

using engine::Value;
using engine::ValueList;
using script_host_test::ScriptHostTest;

namespace {

// The packaged scripts of a small game: each records what ran, in order.
void packageScripts(const testing_support::TempDir& content) {
  // Main.lua creates the global ran list that the other two scripts append to, so it has to run
  // before them; loaded first, either of them would fail on #ran of a nil value.
  content.write("lua/Main.lua", R"lua(
    ran = {"Main.lua"}
    frames = 0
    function Main(...)
      ran[#ran + 1] = "Main(" .. select("#", ...) .. ")"
      FrameEvent.Update:Add(function() frames = frames + 1 end)
    end)lua");
  // The count comes from select("#", ...), which also counts nil arguments, so "Game.LogTest(0)"
  // means a call with no values rather than one with nils. logTest is replaced on each call and so
  // holds the latest arguments.
  content.write("lua/Logic/Game.lua", R"lua(
    ran[#ran + 1] = "Logic/Game"
    Game = {}
    function Game.LogTest(...)
      ran[#ran + 1] = "Game.LogTest(" .. select("#", ...) .. ")"
      logTest = {...}
    end)lua");
  content.write("lua/Logic/Network.lua", R"lua(ran[#ran + 1] = "Logic/Network" Network = {})lua");
}

struct StartUpTest : ScriptHostTest {
  std::vector<std::string> seen;  // "name:values" of the recorded dispatches

  // Files the main bus first, so the start-up's own dispatches can be watched.
  void watchBus(const std::vector<std::string>& names) {
    // The bus has to exist before the listeners can be added, and the listeners before the game
    // manager, whose creation already dispatches.
    frame::AppFacade::Instance().AddManager<frame::EventManager>(frame::ManagerName::Event);
    // The lambda copies n because the listener is called long after this loop's string reference
    // is gone.
    for (const std::string& n : names)
      frame::LuaHelper::GetEventManager()->addListener(
          n, frame::ManyParamsAction(this, std::hash<std::string>{}(n), [this, n](const ValueList& v) {
            // An event without values leaves just "CancelQuit:", while Loading with the value 0
            // gives "Loading:0". Several values are joined with no separator.
            std::string entry = n + ":";
            for (const Value& x : v) entry += x.describe();
            seen.push_back(entry);
          }));
  }
  // Creation effects have happened when this returns; the start effects, such as the Loading
  // dispatch, need a frame after it.
  frame::GameManager* addGameManager() {
    frame::AppFacade::Instance().AddManager<frame::GameManager>(frame::ManagerName::Game);
    return frame::AppFacade::Instance().GetManager<frame::GameManager>(frame::ManagerName::Game);
  }
};

}  // namespace

TEST_F(StartUpTest, AReleaseBuildSwitchesTheLogOffForTheGameManagersLife) {
  struct Case {
    const char* what;
    int packageType;
    bool forced;
    bool logOn;
  };
  // Package type 0 silences the log unless a level is forced; the third case differs from the
  // first in that flag alone.
  const Case cases[] = {{"release", 0, false, false}, {"test package", 1, false, true}, {"forced level", 0, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The package type and the forced level are set before the manager is created, because the log
    // is expected to be switched by the time creation returns.
    frame::AppFacade::Reset();
    frame::AppConst::packageType = c.packageType;
    if (c.forced) engine::log::forceLevel("info");
    // The capture opens before the manager exists and outlives it, so it can catch the message
    // written during destruction.
    engine::log::Capture log;
    frame::GameManager* gm = addGameManager();
    EXPECT_EQ(engine::log::enabled(), c.logOn);
    // The immediate form finishes the destruction inside the call, so the log state can be checked
    // on the next line without running a frame.
    engine::DestroyImmediate(gm);
    EXPECT_TRUE(engine::log::enabled());
    // Its last words reach the log only while the log is on.
    EXPECT_EQ(log.contains("~GameManager was destroyed"), c.logOn);
    // The forced level is global state; left set, it would keep the log on in a later case or test
    // that expects it off.
    engine::log::clearForcedLevel();
  }
}

TEST_F(StartUpTest, CreationAnnouncesCancelQuitAndSetsUpTheFrame) {
  // Loading and ProgressGrow are watched to show that creation alone does not send them: the list
  // below must hold CancelQuit and nothing else.
  watchBus({"CancelQuit", "Loading", "ProgressGrow"});
  // A start value other than the expected -1 proves that creation wrote the setting.
  script::screen().sleepTimeout = 30;
  engine::log::Capture log;
  frame::GameManager* gm = addGameManager();
  EXPECT_EQ(seen, (std::vector<std::string>{"CancelQuit:"}));
  EXPECT_TRUE(log.contains("--------- init get server config"));
  EXPECT_EQ(tw->time().targetFrameRate, 30);
  EXPECT_EQ(script::screen().sleepTimeout, -1);
  // The object the manager sits on has left the active scene for the persistent one.
  EXPECT_EQ(host->scene(), &tw->persistentScene());
  // The count must be exactly one: none would leave the event unanswered, and two would answer it
  // twice.
  for (const char* name : {"StopEditor", "DownloadHotfix", "GetServerConfig"})
    EXPECT_EQ(frame::LuaHelper::GetEventManager()->listenerCount(name), 1u) << name;
  EXPECT_EQ(gm->loadingState(), 0);
}

TEST_F(StartUpTest, TheScriptEventsItListensToAreAnswered) {
  frame::AppFacade::Instance().AddManager<frame::EventManager>(frame::ManagerName::Event);
  addGameManager();
  // The payload's first entry is the callback. The "extra" entry shows that the rest of the list
  // is not handed on to it, since the recorded argument count is 0.
  run(R"(answers = {}
         local bus = LuaHelper.GetEventManager()
         bus:Dispatch("GetServerConfig", {function(...) answers[#answers + 1] = select("#", ...) end, "extra"}))");
  EXPECT_EQ(eval("table.concat(answers, ',')"), Value("0"));  // at once, with no values

  engine::log::Capture log;
  run(R"(LuaHelper.GetEventManager():Dispatch("GetServerConfig", {"not a function"}))");
  EXPECT_TRUE(log.contains("GetServerConfig needs a function"));
  run(R"(LuaHelper.GetEventManager():DownloadSceneHotfix(1, 2, {}, false, "pkg"))");
  EXPECT_TRUE(log.contains("DownloadHotfix ignored"));

  // Checked before the dispatch as well, so that the quit request can be put down to StopEditor.
  EXPECT_FALSE(tw->quitRequested());
  run(R"(LuaHelper.GetEventManager():Dispatch("StopEditor"))");
  EXPECT_TRUE(tw->quitRequested());
}

TEST_F(StartUpTest, PauseResumeAndQuitReachTheScriptsThroughTheBus) {
  packageScripts(content);
  watchBus({"QuitGame", "CancelQuit"});
  lua();
  addGameManager();
  // Creation has already dispatched CancelQuit; without this the list would start with one entry
  // too many.
  seen.clear();
  // A frame follows each injected event, so they are handled one at a time: Pause gives QuitGame,
  // Resume gives CancelQuit, and Quit gives QuitGame again.
  for (auto kind : {engine::PlatformEvent::Kind::Pause, engine::PlatformEvent::Kind::Resume,
                    engine::PlatformEvent::Kind::Quit}) {
    tw->platform().inject({kind});
    tw.frames(1);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"QuitGame:", "CancelQuit:", "QuitGame:"}));
}

TEST_F(StartUpTest, ThePackagedScriptsAreCopiedOnceIntoTheDataFolder) {
  packageScripts(content);
  // A file two folders down shows that the copy descends into subfolders.
  content.write("lua/Logic/Deep/Nested.lua", "-- nested");
  ASSERT_TRUE(frame::GameManager::ProvidePackagedScripts());
  EXPECT_EQ(testing_support::readFile(scriptFolder() / "Main.lua"), testing_support::readFile(content.path() / "lua/Main.lua"));
  EXPECT_TRUE(std::filesystem::exists(scriptFolder() / "Logic/Deep/Nested.lua"));

  // Scripts already in the data folder (an update installed them) are left alone.
  script("Main.lua", "-- updated");
  // The two files catch different mistakes: a second copy would overwrite the changed Main.lua,
  // and replacing the whole folder would lose OnlyHere.lua.
  script("Logic/OnlyHere.lua", "-- update only");
  ASSERT_TRUE(frame::GameManager::ProvidePackagedScripts());
  EXPECT_EQ(testing_support::readFile(scriptFolder() / "Main.lua"), "-- updated");
  EXPECT_TRUE(std::filesystem::exists(scriptFolder() / "Logic/OnlyHere.lua"));

  engine::log::Capture log;
  // Both folders have to go. With scripts still in the data folder the call would succeed as it
  // did above, without reaching the search for packaged ones.
  std::filesystem::remove_all(scriptFolder());
  std::filesystem::remove_all(content.path() / "lua");
  EXPECT_FALSE(frame::GameManager::ProvidePackagedScripts());
  EXPECT_TRUE(log.contains("none packaged"));
  // Both failures answer false, so the log text is what tells them apart.
  tw->platform().dataFolder.clear();
  EXPECT_FALSE(frame::GameManager::ProvidePackagedScripts());
  EXPECT_TRUE(log.contains("no data folder"));
}

TEST_F(StartUpTest, TheStartUpRunsFromTheSceneFileToGameLogTest) {
  packageScripts(content);
  // The GameManager object has no components in the scene file. StartUpTrigger on the other object
  // is the one component there, and the managers found later come from the start-up it sets off.
  content.write("scenes/start.json", R"({"name": "start", "objects": [
      {"name": "GameManager"},
      {"name": "Loading", "components": [{"type": "StartUpTrigger"}]}]})");
  frame::AppConst::packageType = 0;  // as released
  // Removed at once, so that the fixture's host is gone before the scene creates its GameManager
  // object.
  engine::DestroyImmediate(host);    // the scene brings its own
  engine::SceneLoader(content.path()).loadScene("start");
  // Loading the scene does not yet create the script host; the frame below does.
  EXPECT_EQ(frame::LuaHelper::GetLuaManager(), nullptr);

  tw.frames(1);
  EXPECT_TRUE(engine::log::enabled() == false);
  ASSERT_NE(frame::LuaHelper::GetLuaManager(), nullptr);
  EXPECT_NE(frame::LuaHelper::GetDataManager(), nullptr);
  // One frame covers the whole order: Main.lua is loaded, its Main is called without arguments,
  // the two Logic files follow, and Game.LogTest comes last, with no values because no version
  // entry is set.
  EXPECT_EQ(eval("table.concat(ran, ' > ')"), Value("Main.lua > Main(0) > Logic/Game > Logic/Network > Game.LogTest(0)"));
  EXPECT_TRUE(frame::GameManager::initialize);
  EXPECT_TRUE(std::filesystem::exists(scriptFolder() / "Logic/Game.lua"));
  tw.frames(2);
  EXPECT_GE(eval("frames").asNumber(), 2);

  // Closing down: the game manager closes the script host and gives the log back.
  auto* gm = frame::AppFacade::Instance().GetManager<frame::GameManager>(frame::ManagerName::Game);
  // Fetched before the destruction, because the check below is about this same script host.
  auto* lua = frame::LuaHelper::GetLuaManager();
  // Unlike DestroyImmediate, this takes effect with a frame, hence the frame before the checks.
  engine::Destroy(gm);
  tw.frames(1);
  EXPECT_FALSE(lua->isOpen());
  EXPECT_TRUE(engine::log::enabled());
}

TEST_F(StartUpTest, StartDispatchesLoadingAndProgressGrowOutsideTheEditorScene) {
  packageScripts(content);
  for (const char* scene : {"start", "Creator"}) {
    SCOPED_TRACE(scene);
    frame::AppFacade::Reset();
    // The scene gets its name before the game manager starts, since that name decides whether
    // ProgressGrow follows Loading.
    tw->resetActiveScene(scene);
    host = engine::GameObject::create("GameManager");
    // Entries from the previous round would otherwise be compared too.
    seen.clear();
    watchBus({"Loading", "ProgressGrow"});
    lua();
    addGameManager();
    tw.frames(1);
    if (std::string(scene) == "Creator")
      EXPECT_EQ(seen, (std::vector<std::string>{"Loading:0"}));
    else
      EXPECT_EQ(seen, (std::vector<std::string>{"Loading:0", "ProgressGrow:"}));
  }
}

TEST_F(StartUpTest, AKnownVersionEntryReachesGameLogTestAndTheAddressGetters) {
  packageScripts(content);
  // OnInitialize is called directly below and no start-up frame runs, so the scripts are put into
  // the data folder by hand.
  ASSERT_TRUE(frame::GameManager::ProvidePackagedScripts());
  lua();
  frame::GameManager* gm = addGameManager();

  // No entry: the fallback content URL three times, the default servers.
  const std::pair<int, std::string> fallback[] = {{0, frame::AppConst::WebUrl}, {1, frame::AppConst::WebUrl},
                                                  {2, frame::AppConst::WebUrl}, {3, "endIndex"}, {-1, "endIndex"}};
  // Indexes 0 to 2 are answered, and anything outside, on either side, gives the text "endIndex"
  // instead of an error.
  for (const auto& [i, url] : fallback) EXPECT_EQ(gm->GetWebUrl(i), url) << i;
  EXPECT_EQ(gm->GetWebServerUrl(), frame::AppConst::webServer);
  EXPECT_EQ(frame::AppConst::DataCountUrl(), frame::AppConst::statserver);

  struct Case {
    Value update;
    bool expected;
  };
  // The update flag may be a boolean or the text "True" or "False"; the script receives a real
  // boolean in both forms.
  for (const Case& c : {Case{true, true}, Case{Value("True"), true}, Case{Value("False"), false}, Case{false, false}}) {
    // The entry is set before OnInitialize, which passes update and app_url on to Game.LogTest as
    // its first two arguments.
    gm->setVersionEntry(Value(engine::ValueMap{{"update", c.update},
                                              {"app_url", "https://store.invalid/brightvale"},
                                              {"webserver", "https://game-2.invalid/"},
                                              {"statserver", "https://stat-2.invalid/"},
                                              {"cdn", ValueList{"https://a.invalid/", "https://b.invalid/"}}}));
    gm->OnInitialize();
    EXPECT_EQ(eval("logTest[1]"), Value(c.expected)) << c.update.describe();
    EXPECT_EQ(eval("logTest[2]"), Value("https://store.invalid/brightvale"));
  }
  // The entry's cdn list replaces the fallback entirely: with two addresses in it, index 2 is
  // already past the end, although it was valid before.
  EXPECT_EQ(gm->GetWebUrl(0), "https://a.invalid/");
  EXPECT_EQ(gm->GetWebUrl(1), "https://b.invalid/");
  EXPECT_EQ(gm->GetWebUrl(2), "endIndex");
  EXPECT_EQ(gm->GetWebServerUrl(), "https://game-2.invalid/");
  EXPECT_EQ(frame::AppConst::DataCountUrl(), "https://stat-2.invalid/");
  EXPECT_EQ(eval("GameManager.initialize"), Value(true));
}
