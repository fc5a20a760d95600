// The loading screen of the demo's start scene, driven by events on a fixed clock: creation, the
// start of the facade, the paced bar, download mode, the mobile-data prompt, the end of loading and
// the progress records it posts to a statistics server on loopback.
#include "delivery/game_loading.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/content/scene_loader.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/ui/ui.h"
#include "frame/app_const.h"
#include "frame/data_manager.h"
#include "frame/event_manager.h"
#include "frame/facade.h"
#include "frame/game_manager.h"
#include "frame/lua_helper.h"
#include "frame/manager_name.h"
#include "net/net_types.h"
#include "tests/frame/script_host_fixture.h"
#include "tests/support/http_server.h"
#include "tests/support/test_world.h"

using delivery::GameLoading;
using engine::Value;
using engine::ValueList;

namespace {

struct GameLoadingTest : script_host_test::ScriptHostTest {
  frame::GameManagerServices saved;
  std::vector<std::string> seen;  // "name:values" of the watched events

  GameLoadingTest() {
    net::registerNetTypes();
    delivery::registerLoadingTypes();
    // Only the loading screen's entry: the start-up then runs on the content present, offline.
    saved = frame::GameManager::services();
    frame::GameManager::services() = {};
    delivery::registerLoadingTypes();
    engine::ui::setScreenSize({1080, 1920});
    script("Main.lua", "function Main() end");
    script("Logic/Game.lua", R"lua(
      Game = {}
      function Game.LogTest() end
      guides = {}
      DataCount = {}
      function DataCount.SendFinishGuide(g) guides[#guides + 1] = g end)lua");
    script("Logic/Network.lua", "Network = {}");
  }
  ~GameLoadingTest() override { frame::GameManager::services() = saved; }

  void loadStartScene() {
    engine::SceneLoader loader(testing_support::sourceDir() / "content" / "demo");
    loader.loadScene("start");
  }
  // Loads the start scene and runs the first frame: the facade starts and the screen listens.
  void start() {
    loadStartScene();
    tw.frames(1);
    ASSERT_NE(frame::LuaHelper::GetEventManager(), nullptr);
    for (const char* n : {"go_to_play_first_plot", "ShowAgeGate", "UpdateTipsSelect"})
      frame::LuaHelper::GetEventManager()->addListener(
          n, frame::ManyParamsAction(this, std::hash<std::string>{}(n), [this, n](const ValueList& v) {
            std::string entry = std::string(n) + ":";
            for (const Value& x : v) entry += x.describe();
            seen.push_back(entry);
          }));
  }
  static void send(const char* name, ValueList values = {}) {
    frame::LuaHelper::GetEventManager()->Dispatch(name, values);
  }
  GameLoading* loading() { return GameLoading::instance(); }
  static float barWidth() {
    return engine::GameObject::Find("Loading/ProgressBar")->GetComponent<engine::RectTransform>()->rect().width;
  }
  static engine::GameObject* find(const char* path) { return engine::GameObject::Find(path); }
  static bool shown(const char* path) { return find(path) != nullptr; }
  static std::string text(const char* path) { return find(path)->GetComponent<engine::Text>()->text; }
  // Frames that each come at least 0.15 s of game time after the previous one: one pacing step each.
  void pace(int steps) {
    for (int i = 0; i < steps; ++i) {
      tw.clock().advance(0.15);
      tw.frames(1);
    }
  }
  // Presses the widget at `path` through the hit test at its centre.
  bool clickOn(const char* path) {
    const engine::Rect r = find(path)->GetComponent<engine::RectTransform>()->screenRect();
    return engine::ui::click(tw.world(), {r.x + r.width / 2, r.y + r.height / 2});
  }
};

}  // namespace

TEST_F(GameLoadingTest, CreationCountsTheRunShowsTheVersionAndPreparesTheWidgets) {
  struct Case {
    int before;  // -1: no key
    int after;
  };
  for (const Case c : {Case{-1, 1}, Case{0, 1}, Case{1, 100}, Case{100, 100}, Case{7, 100}}) {
    auto& store = frame::DataManager::store();
    if (c.before < 0) store.DeleteKey("Not_First_Login");
    else store.SetInt("Not_First_Login", c.before);
    store.SetString("GameVersion", "9.0.0.1");
    loadStartScene();
    EXPECT_EQ(frame::DataManager::store().GetInt("Not_First_Login", -5), c.after) << c.before;
  }
  EXPECT_EQ(text("Loading/Version"), "V: 9.0.0.1");
  EXPECT_EQ(text("Loading/LoadingText"), "Loading...");
  EXPECT_FLOAT_EQ(barWidth(), 85.0f);
  const engine::Rect bar = find("Loading/ProgressBar")->GetComponent<engine::RectTransform>()->rect();
  EXPECT_FLOAT_EQ(bar.height, 36.0f);
  EXPECT_FALSE(shown("Loading/Tips"));
  // Place 3 among the roots placed before it: the last, as the scene's later roots come after it.
  EXPECT_EQ(find("Loading")->transform()->GetSiblingIndex(), 1);
  EXPECT_EQ(loading()->gameObject(), find("Loading"));
}

TEST_F(GameLoadingTest, ItsStartStartsTheFacadeAndTheGameManagerLetsItListen) {
  loadStartScene();
  EXPECT_EQ(frame::AppFacade::Instance().GetManager<frame::GameManager>(frame::ManagerName::Game), nullptr);
  tw.frames(1);
  EXPECT_NE(frame::AppFacade::Instance().GetManager<frame::GameManager>(frame::ManagerName::Game), nullptr);
  frame::EventManager* bus = frame::LuaHelper::GetEventManager();
  ASSERT_NE(bus, nullptr);
  for (const char* name : {"ProgressGrow", "RemoveLoadingPanel", "Loading", "DownloadZIP", "DownloadZIPProgress",
                           "ShowTips", "ShowUID", "ShowGameTip"})
    EXPECT_EQ(bus->listenerCount(name), 1u) << name;
}

TEST_F(GameLoadingTest, TheBarAdvancesInPacedStepsCappedByTheHighestStage) {
  start();
  pace(3);
  EXPECT_FLOAT_EQ(barWidth(), 299.0f);  // cap 1 before the scripts' stages
  send("Loading", {Value(3)});
  pace(1);
  EXPECT_FLOAT_EQ(barWidth(), 422.0f);
  pace(3);
  EXPECT_FLOAT_EQ(barWidth(), 668.0f);
  send("Loading", {Value(4)});
  pace(4);
  EXPECT_FLOAT_EQ(barWidth(), 791.0f);  // waits at step 4
  EXPECT_TRUE(shown("Loading/ProgressBar/Head"));
  // Late and out-of-order stages change nothing: 3 after 4, and 2 (which would set the bar to 422).
  send("Loading", {Value(3)});
  send("Loading", {Value(2)});
  pace(2);
  EXPECT_FLOAT_EQ(barWidth(), 791.0f);
  EXPECT_EQ(loading()->step, 4);
  EXPECT_EQ(eval("table.concat(guides, ',')"), Value("103,104"));

  auto& store = frame::DataManager::store();
  store.SetInt("new_user_key", 1);
  store.SetInt("reinstall_user_key", 1);
  send("Loading", {Value(5)});
  pace(1);
  EXPECT_FLOAT_EQ(barWidth(), 967.0f);
  pace(1);
  EXPECT_FLOAT_EQ(barWidth(), 1024.7f);
  EXPECT_FALSE(shown("Loading/ProgressBar/Head"));  // from changeWidth on
  ASSERT_NE(loading(), nullptr);
  EXPECT_TRUE(seen.empty());
  pace(1);  // the step after the full bar ends loading
  EXPECT_EQ(loading(), nullptr);
  EXPECT_EQ(find("Loading"), nullptr);
  EXPECT_EQ(seen, std::vector<std::string>{"go_to_play_first_plot:"});
  EXPECT_EQ(store.GetInt("new_user_key", -1), 0);
  EXPECT_EQ(store.GetInt("reinstall_user_key", -1), 0);
  EXPECT_EQ(eval("table.concat(guides, ',')"), Value("103,104,105"));
  // Its listeners went with it.
  EXPECT_EQ(frame::LuaHelper::GetEventManager()->listenerCount("Loading"), 0u);
}

TEST_F(GameLoadingTest, TheAgeGateStateFromThePlatformDecidesTheEnd) {
  start();
  loading()->OnDataReceive("1");
  EXPECT_EQ(frame::DataManager::store().GetString("K9_AGE_GATE", ""), "1");
  send("Loading", {Value(6)});
  pace(8);
  EXPECT_EQ(seen, std::vector<std::string>{"ShowAgeGate:"});
}

TEST_F(GameLoadingTest, StageTwoSetsTheBarAndShowsTheStoredVersion) {
  start();
  send("DownloadZIP", {Value(2)});
  frame::DataManager::store().SetString("GameVersion", "1.0.0.170");
  send("Loading", {Value(2)});
  EXPECT_FALSE(loading()->currDownload);
  EXPECT_FLOAT_EQ(loading()->size.x, 422.0f);
  EXPECT_EQ(text("Loading/Version"), "V: 1.0.0.170");
}

TEST_F(GameLoadingTest, DownloadModeShowsThePackageAndItsPercentage) {
  start();
  send("DownloadZIP", {Value(3)});
  struct Case {
    Value percent;
    float width;
    const char* description;
    bool head;
  };
  const Case cases[] = {
      {Value(50), 512.35f, "Update (1/3) : 50%", true},
      {Value(0), 85.0f, "Update (1/3) : 0%", true},      // at least minWidth
      {Value(5), 85.0f, "Update (1/3) : 5%", true},
      {Value(97), 993.959f, "Update (1/3) : 97%", false},  // past changeWidth
      {Value(100), 1024.7f, "Update (1/3) : 100%", false},
      {Value(250), 1024.7f, "Update (1/3) : 100%", false},
      {Value("40"), 409.88f, "Update (1/3) : 40%", true},
  };
  for (const Case& c : cases) {
    send("DownloadZIPProgress", {c.percent});
    tw.frames(1);
    EXPECT_NEAR(barWidth(), c.width, 1e-3) << c.description;
    EXPECT_EQ(text("Loading/Description"), c.description);
    EXPECT_EQ(shown("Loading/ProgressBar/Head"), c.head) << c.description;
    EXPECT_FALSE(shown("Loading/LoadingText"));
  }
  // The next package starts from the smallest bar and 0 %.
  send("DownloadZIP", {Value(3)});
  tw.frames(1);
  EXPECT_FLOAT_EQ(barWidth(), 85.0f);
  EXPECT_EQ(text("Loading/Description"), "Update (2/3) : 0%");
  send("DownloadZIPProgress", {Value(20)});
  tw.frames(1);
  // The end of the update leaves download mode; the bar keeps its width until the pacing moves it.
  send("ProgressGrow");
  EXPECT_FALSE(loading()->currDownload);
  EXPECT_NEAR(loading()->size.x, 204.94f, 1e-3);
  tw.frames(1);
  EXPECT_EQ(text("Loading/Description"), "");
  EXPECT_TRUE(shown("Loading/LoadingText"));
}

TEST_F(GameLoadingTest, TheMobileDataPromptAsksOnceAndStopsTheBarWhileOpen) {
  start();
  send("ShowTips", {Value(1), Value(3072.0)});
  EXPECT_TRUE(loading()->isShowTips);
  EXPECT_TRUE(shown("Loading/Tips"));
  EXPECT_TRUE(shown("Loading/Tips/Yes"));
  EXPECT_TRUE(shown("Loading/Tips/No"));
  EXPECT_FALSE(shown("Loading/Tips/Ok"));
  EXPECT_EQ(text("Loading/Tips/Title"), "An update of 3.0 MB is ready. Download it over mobile data?");
  const float before = barWidth();
  pace(3);
  EXPECT_FLOAT_EQ(barWidth(), before);  // stopped while the prompt is open

  ASSERT_TRUE(clickOn("Loading/Tips/No"));
  EXPECT_EQ(seen, std::vector<std::string>{"UpdateTipsSelect:0"});
  EXPECT_FALSE(shown("Loading/Tips"));
  EXPECT_FALSE(loading()->isSelectYes);
  pace(1);
  EXPECT_FLOAT_EQ(barWidth(), 299.0f);

  // A mandatory update offers only "yes"; the second title keeps the size placeholder working.
  send("ShowTips", {Value(2), Value(1536.0)});
  EXPECT_FALSE(shown("Loading/Tips/Yes"));
  EXPECT_FALSE(shown("Loading/Tips/No"));
  EXPECT_TRUE(shown("Loading/Tips/Ok"));
  EXPECT_EQ(text("Loading/Tips/Title"), "An update of 1.5 MB is ready. Download it over mobile data?");
  ASSERT_TRUE(clickOn("Loading/Tips/Ok"));
  EXPECT_EQ(seen.back(), "UpdateTipsSelect:1");
  EXPECT_TRUE(loading()->isSelectYes);
  // A second click on a closed prompt's button cannot answer again.
  engine::GameObject* tips = loading()->tipsPanel->gameObject();
  tips->SetActive(true);
  EXPECT_TRUE(tips->transform()->Find("Ok")->gameObject()->GetComponent<engine::Button>()->Press());
  EXPECT_EQ(seen.size(), 2u);
  tips->SetActive(false);

  // Once agreed, the prompt answers at once and stays closed.
  send("ShowTips", {Value(1), Value(4096.0)});
  EXPECT_EQ(seen.back(), "UpdateTipsSelect:1");
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_FALSE(loading()->isShowTips);
  EXPECT_FALSE(shown("Loading/Tips"));
}

TEST_F(GameLoadingTest, APromptWithoutItsButtonsAnswersNo) {
  start();
  loading()->tipsPanel->objects.resize(3);  // no "no" button
  engine::log::Capture log;
  send("ShowTips", {Value(1), Value(2048.0)});
  EXPECT_EQ(seen, std::vector<std::string>{"UpdateTipsSelect:0"});
  EXPECT_FALSE(loading()->isShowTips);
  EXPECT_TRUE(log.contains("lacks its buttons"));
}

TEST_F(GameLoadingTest, UserIdAndGameTipTexts) {
  start();
  struct Case {
    const char* event;
    Value value;
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"ShowUID", Value("u-42"), "Loading/UserID", "u-42"},
      {"ShowUID", Value(1234567), "Loading/UserID", "1234567"},
      {"ShowGameTip", Value("Match three to win"), "Loading/GameTip", "Match three to win"},
      {"ShowGameTip", Value(7), "Loading/GameTip", ""},  // not a text: cleared
  };
  for (const Case& c : cases) {
    send(c.event, {c.value});
    EXPECT_EQ(text(c.path), c.want) << c.event;
  }
}

TEST_F(GameLoadingTest, RemoveLoadingPanelDestroysTheScreen) {
  start();
  send("RemoveLoadingPanel");
  tw.frames(1);
  EXPECT_EQ(loading(), nullptr);
  EXPECT_EQ(find("Loading"), nullptr);
  send("Loading", {Value(5)});  // nothing listens any more
  EXPECT_EQ(frame::LuaHelper::GetEventManager()->listenerCount("RemoveLoadingPanel"), 0u);
}

TEST_F(GameLoadingTest, StagesOneAndTwoPostTheProgressRecord) {
  testing_support::HttpServer server;
  server.reply("/stat", {200, {}, "ok"});
  frame::AppConst::statserver = server.url("/stat");
  start();
  send("Loading", {Value(1)});
  send("Loading", {Value(2)});
  send("Loading", {Value(3)});  // the scripts' stages go to DataCount.SendFinishGuide instead
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (server.requests().size() < 2 && std::chrono::steady_clock::now() < until) {
    tw.frames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  tw.frames(5);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The two records travel on their own connections, so they may arrive in either order.
  std::set<int> guides;
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/stat?r=statistic/finishguide");
    ASSERT_EQ(r.form.size(), 1u);
    EXPECT_EQ(r.form[0].first, "data");
    const auto record = nlohmann::json::parse(r.form[0].second);
    guides.insert(record.at("Guide").get<int>());
    EXPECT_EQ(record.at("GameEdition"), "1");  // a test package
  }
  EXPECT_EQ(guides, (std::set<int>{101, 102}));
  EXPECT_EQ(eval("table.concat(guides, ',')"), Value("103"));
}
