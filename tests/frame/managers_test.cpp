/*
 * Checks the timer manager, the object pool manager and the AppConst settings through the
 * application facade. The timer and pool tests file their manager first, fetch it back under its
 * manager name, and then step the test world frame by frame where time or delayed destruction
 * matters. The AppConst tests write static settings, directly or from a settings object or file
 * text, and read them back, also through the type registry as scripts see them.
 */
#include <gtest/gtest.h>

#include "engine/content/settings.h"

#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "frame/app_const.h"
#include "frame/facade.h"
#include "frame/manager_name.h"
#include "frame/object_pool_manager.h"
#include "frame/timer_manager.h"
#include "tests/frame/frame_fixture.h"

using engine::Value;

namespace {

// Notes the game time of each timer tick, so the tests can check when ticks came and not just how
// many. It asks for no frame hooks, so entries in the list come from TimerUpdate alone.
struct Ticking : engine::Behaviour, frame::ITimerBehaviour {
  Ticking() : Behaviour(NoFrameHooks) {}
  std::vector<double> at;
  void TimerUpdate() override { at.push_back(engine::World::current().time().time); }
};

struct ManagersTest : frame_test::FrameTest {
  // Files the manager and then looks it up by name, so the tests use the instance the facade
  // holds.
  frame::TimerManager* timers() {
    frame::AppFacade::Instance().AddManager<frame::TimerManager>(frame::ManagerName::Timer);
    return frame::AppFacade::Instance().GetManager<frame::TimerManager>(frame::ManagerName::Timer);
  }
};

}  // namespace

TEST_F(ManagersTest, TheTimerTicksItsEntriesEveryInterval) {
  frame::TimerManager* timer = timers();
  auto* target = host->AddComponent<Ticking>();
  // This entry names its target by object id, while byFunction below carries a callable. Both are
  // locals passed by pointer: the test reads tick and sets stop on them directly, so they must
  // outlive their use by the manager.
  frame::TimerInfo byObject("Ticking", Value(target->id()));
  int calls = 0;
  // Counts through a pointer because call() is const and the counter belongs to the test. Two of
  // these are equal only when they are the same object.
  struct Fn : engine::Callable {
    int* calls;
    explicit Fn(int* c) : calls(c) {}
    std::vector<Value> call(std::span<const Value>) const override { ++*calls; return {}; }
    bool equals(const engine::Callable& o) const override { return &o == this; }
    bool alive() const override { return true; }
  };
  frame::TimerInfo byFunction("fn", Value(engine::CallablePtr(std::make_shared<Fn>(&calls))));
  timer->AddTimerEvent(&byObject);
  timer->AddTimerEvent(&byObject);
  timer->AddTimerEvent(&byFunction);
  // Three adds give two entries, because adding byObject again is ignored.
  EXPECT_EQ(timer->count(), 2u);

  tw.frames(1);  // game time 0
  timer->StartTimer(0.5f);
  // At 60 frames a second, 72 frames are 1.2 s. The first tick comes a full interval after the
  // start, so 0.5 and 1.0 fit and 1.5 does not.
  tw.frames(72);  // up to 1.2 s: ticks at 0.5 and 1.0
  ASSERT_EQ(target->at.size(), 2u);
  EXPECT_NEAR(target->at[0], 0.5, 1e-6);
  EXPECT_NEAR(target->at[1], 1.0, 1e-6);
  EXPECT_EQ(byObject.tick, 2);
  EXPECT_EQ(calls, 2);

  // The two ways to silence an entry differ: a stopped entry keeps its place and can resume, a
  // removed one leaves the list.
  byFunction.stop = true;
  timer->RemoveTimerEvent(&byObject);
  // This brings the total to 112 frames, about 1.87 s: past the tick at 1.5 and short of the one
  // at 2.0.
  tw.frames(40);  // a tick at 1.5
  EXPECT_EQ(target->at.size(), 2u);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(timer->count(), 1u);  // the deleted entry left, the stopped one stays

  // The function entry is made active again first, so that only StopTimer can explain why two
  // further intervals pass without a call.
  byFunction.stop = false;
  timer->StopTimer();
  tw.frames(60);
  EXPECT_EQ(calls, 2);
}

TEST_F(ManagersTest, PooledObjectsAreReusedUpToTheLimit) {
  frame::AppFacade::Instance().AddManager<frame::ObjectPoolManager>(frame::ManagerName::ObjectPool);
  auto* pools = frame::AppFacade::Instance().GetManager<frame::ObjectPoolManager>(frame::ManagerName::ObjectPool);
  auto* prefab = engine::GameObject::create("Coin");

  // The pool starts with two idle copies and keeps at most two.
  auto* pool = pools->CreatePool("coins", 2, 2, prefab);
  ASSERT_NE(pool, nullptr);
  // A name already in use returns the existing pool. The new sizes are ignored, as the idle count
  // of 2 on the next line shows.
  EXPECT_EQ(pools->CreatePool("coins", 5, 5, prefab), pool);
  EXPECT_EQ(pool->idleCount(), 2u);
  EXPECT_EQ(pools->poolRoot()->transform()->parent(), host->transform());

  engine::GameObject* a = pools->Get("coins");
  engine::GameObject* b = pools->Get("coins");
  engine::GameObject* c = pools->Get("coins");  // the pool is empty: a new copy
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a->activeSelf() && c->activeSelf());
  EXPECT_EQ(pool->idleCount(), 0u);
  EXPECT_EQ(pools->Get("nothing"), nullptr);

  // Watches the third copy through a Ref, which turns empty when the object is destroyed; the raw
  // pointer c could not be tested after that.
  engine::Ref<engine::GameObject> third(c);
  pools->Release("coins", a);
  pools->Release("coins", b);
  pools->Release("coins", c);  // over the limit: destroyed
  EXPECT_FALSE(a->activeSelf());
  // The surplus copy is checked after a frame, when its destruction has taken effect.
  tw.frames(1);
  EXPECT_FALSE(third);
  // The last object released is the first handed out: a went in before b, so b comes back.
  EXPECT_EQ(pools->Get("coins"), b);
}

TEST_F(ManagersTest, PlainPoolsReuseObjectsAndRunTheirActions) {
  frame::AppFacade::Instance().AddManager<frame::ObjectPoolManager>(frame::ManagerName::ObjectPool);
  auto* pools = frame::AppFacade::Instance().GetManager<frame::ObjectPoolManager>(frame::ManagerName::ObjectPool);
  struct Item {
    int uses = 0;
    bool clean = true;
  };
  // The first action runs on Get and the second on Release, so clean tells which of them ran last.
  pools->CreatePool<Item>("items", [](Item& i) { ++i.uses; i.clean = false; }, [](Item& i) { i.clean = true; });
  auto first = pools->Get<Item>("items");
  // Keeps the address, since Release takes over the ownership held by first. Reading through raw
  // afterwards works because the pool stores the item instead of deleting it.
  Item* raw = first.get();
  EXPECT_FALSE(first->clean);
  pools->Release<Item>("items", std::move(first));
  EXPECT_TRUE(raw->clean);
  auto again = pools->Get<Item>("items");
  EXPECT_EQ(again.get(), raw);
  // One use per Get: the item keeps its state between owners, and only the actions change it.
  EXPECT_EQ(again->uses, 2);
  EXPECT_EQ(pools->Get<Item>("other"), nullptr);
  EXPECT_EQ(pools->GetPool<int>("items"), nullptr);  // a pool of another type is not this one
}

// ---- AppConst ----

TEST_F(ManagersTest, AppConstDefaultsReachNobodyAndSettingsReplaceThem) {
  // The .invalid top-level domain is reserved and never resolves, so an unconfigured build cannot
  // contact a real server through these addresses.
  for (const std::string& url : frame::AppConst::serverConfigUrl) EXPECT_NE(url.find(".invalid/"), std::string::npos);
  EXPECT_EQ(frame::AppConst::serverConfigUrl.size(), 3u);
  // Sixteen bytes is the length of an AES-128 key.
  EXPECT_EQ(frame::AppConst::AesKey.size(), 16u);

  frame::AppSettings s;
  s.webServer = "https://game.example/";
  s.aesKey = "0123456789abcdef";
  frame::AppConst::applySettings(s);
  EXPECT_EQ(frame::AppConst::webServer, "https://game.example/");
  EXPECT_EQ(frame::AppConst::AesKey, "0123456789abcdef");
  EXPECT_EQ(frame::AppConst::statserver, frame::AppConst::DefaultStatServer);  // absent keys keep their value

  frame::AppSettings bad;
  // One address where three are expected: the whole list is refused, the old three stay, and the
  // log names the offending key.
  bad.serverConfigUrls = std::vector<std::string>{"https://a.example/"};
  engine::log::Capture capture;
  frame::AppConst::applySettings(bad);
  EXPECT_EQ(frame::AppConst::serverConfigUrl.size(), 3u);
  EXPECT_TRUE(capture.contains("server_config_urls"));
}

TEST_F(ManagersTest, AppConstTakesTheDeploymentSettingsFile) {
  engine::Settings settings;
  settings.overlayText(R"({"web_server": "https://game.example/", "stat_server": "https://stat.example/",
      "server_config_urls": ["https://a.example/c", "https://b.example/c", "https://c.example/c"]})", "settings.json");
  frame::AppConst::applySettings(settings);
  EXPECT_EQ(frame::AppConst::webServer, "https://game.example/");
  EXPECT_EQ(frame::AppConst::statserver, "https://stat.example/");
  EXPECT_EQ(frame::AppConst::serverConfigUrl[2], "https://c.example/c");
  // A fresh Settings object serves as the source of the default, so the check does not repeat the
  // address.
  EXPECT_EQ(frame::AppConst::WebUrl, engine::Settings().webUrl()) << "keys left out keep their defaults";
}

TEST_F(ManagersTest, AppConstPropertiesFollowTheirSources) {
  frame::AppConst::set_game_version("1.2.3.4");
  EXPECT_EQ(frame::AppConst::game_version(), "1.2.3.4");
  frame::AppConst::useTestVersion = true;
  EXPECT_EQ(frame::AppConst::game_version(), "1.0.0.1");
  frame::AppConst::set_game_version("2.0.0.0");
  frame::AppConst::useTestVersion = false;
  EXPECT_EQ(frame::AppConst::game_version(), "2.0.0.0");

  // FrameworkRoot follows the platform's content folder, so a change there shows on the next call.
  tw->platform().contentFolder = "/content/demo";
  EXPECT_EQ(frame::AppConst::FrameworkRoot(), "/content/demo");

  frame::AppConst::statserver = "https://stats.example/";
  EXPECT_EQ(frame::AppConst::DataCountUrl(), "https://stats.example/");
  EXPECT_EQ(frame::AppConst::WebServerUrl(), frame::AppConst::webServer);
}

TEST_F(ManagersTest, ScriptsMayChangeSettingsButNotConstants) {
  const engine::TypeInfo* type = engine::registry().find("AppConst");
  ASSERT_NE(type, nullptr);
  EXPECT_TRUE(type->scriptVisible);
  // Lists fixed fields and changeable ones side by side. A field that moves from one group to the
  // other changes what scripts may assign.
  const struct {
    const char* name;
    bool writable;
  } fields[] = {{"DebugMode", false}, {"AppName", false}, {"AesKey", false}, {"WebUrl", false},
                {"packageType", true}, {"useTestVersion", true}, {"game_version", true}, {"serverConfigUrl", true}};
  for (const auto& f : fields) {
    const engine::FieldInfo* info = type->findField(f.name);
    ASSERT_NE(info, nullptr) << f.name;
    EXPECT_EQ(!info->readOnly(), f.writable) << f.name;
  }
  // The fields are static, so get and set take a null object.
  EXPECT_TRUE(type->findField("packageType")->set(nullptr, Value(1)));
  EXPECT_EQ(frame::AppConst::packageType, 1);
  EXPECT_EQ(type->findField("AppName")->get(nullptr), Value("Brightvale"));

  const engine::TypeInfo* noti = engine::registry().find("NotiConst");
  ASSERT_NE(noti, nullptr);
  EXPECT_EQ(noti->findField("TOUCH_CLICK")->get(nullptr), Value("TouchSimpleTap"));
  EXPECT_EQ(noti->findField("LOCAlIZATION_CHANGE")->get(nullptr), Value("LocalizationChange"));
}
