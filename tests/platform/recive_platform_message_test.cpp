#include "platform/recive_platform_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/input/inject.h"
#include "engine/platform/native_messages.h"
#include "frame/game_manager.h"
#include "tests/platform/platform_fixture.h"

namespace {

using engine::NativeDelivery;
using engine::NativeMessages;
using engine::Value;
using engine::ValueList;

struct ReceiverTest : platform_test::PlatformTest {
  ReceiverTest() {
    // Each event expected below is listened for here; a case with a new event needs its name
    // added.
    for (const char* e : {"check_gender_state", "country_codde_info_event", "Open_Auto_News_Event", "play_Ad_State",
                          "GoToDownloadOK"})
      listen(e);
  }
};

TEST_F(ReceiverTest, EveryPlatformMessageHasItsEventOrStoredValue) {
  platform::RecivePlatformMessage::create();
  // A row names either an event or a storage key, and the null one is checked as well: no event
  // may be raised. GoToDownloadMessage has a payload but an empty value list, because its event
  // carries nothing.
  struct Case {
    const char* method;
    const char* payload;
    const char* event;      // null: none
    ValueList values;       // of the event
    const char* storedKey;  // null: none
  } cases[] = {
      {"K9GenderGateStateMessage", "female", "check_gender_state", {"female"}, nullptr},
      {"K9CountryListMessage", "[\"DE\",\"FR\"]", "country_codde_info_event", {"[\"DE\",\"FR\"]"}, nullptr},
      {"K9ImagePathMessage", "/sdcard/pic.png", nullptr, {}, "K9_IMG_PATH"},
      {"OpenAutoNewsMessage", "news-1", "Open_Auto_News_Event", {"news-1"}, nullptr},
      {"PlayAdState", "finished", "play_Ad_State", {"finished"}, nullptr},
      {"AgeGateMessage", "1", nullptr, {}, "K9_AGE_GATE"},
      {"UpdateAndNewPreferencesMessage", "{\"a\":1}", nullptr, {}, "update_and_new_preferences"},
      {"GoToDownloadMessage", "ignored", "GoToDownloadOK", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // Without this the events of earlier rows would be counted again and the size check below
    // would fail from the second event on.
    events.clear();
    engine::log::Capture logs;
    EXPECT_EQ(NativeMessages::deliver({"RecivePlatformMessage", c.method, c.payload}), NativeDelivery::Delivered);
    if (c.event) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].name, c.event);
      EXPECT_EQ(events[0].values, c.values);
    } else {
      EXPECT_TRUE(events.empty());
    }
    if (c.storedKey) {
      // The fallback differs from every payload, so a value that was never stored cannot pass.
      EXPECT_EQ(store().GetString(c.storedKey, "<none>"), c.payload);
    }
  }
}

TEST_F(ReceiverTest, ResumeGameSetsTheTimeScaleBackToOne) {
  platform::RecivePlatformMessage::create();
  // Any value but 1 would do; it makes the change visible.
  tw->time().timeScale = 0;
  NativeMessages::deliver({"RecivePlatformMessage", "ResumGameMessage", ""});
  EXPECT_EQ(tw->time().timeScale, 1);
  EXPECT_TRUE(events.empty());
}

TEST_F(ReceiverTest, UnknownMessagesAndOddPayloadsAreHarmless) {
  platform::RecivePlatformMessage::create();
  engine::log::Capture logs;
  EXPECT_EQ(NativeMessages::deliver({"RecivePlatformMessage", "K9UnknownMessage", "x"}), NativeDelivery::NoMethod);
  // Members of the receiver's bases are not messages.
  EXPECT_EQ(NativeMessages::deliver({"RecivePlatformMessage", "RegisterMessage", "x"}), NativeDelivery::NoMethod);
  // One letter too many in the object name: the lookup is exact, and a missing object is told
  // apart from a missing method.
  EXPECT_EQ(NativeMessages::deliver({"RecivePlatformMessages", "PlayAdState", "x"}), NativeDelivery::NoReceiver);
  EXPECT_TRUE(events.empty());
  // The explicit length keeps the zero byte, at which a plain C string would end. The last payload
  // is 1 << 20 = 1048576 characters, to show that nothing is cut short.
  const std::string odd[] = {"", std::string("\xc3\x28\x00\xff", 4), std::string(1 << 20, 'x')};
  for (const std::string& payload : odd) {
    events.clear();
    NativeMessages::deliver({"RecivePlatformMessage", "K9CountryListMessage", payload});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].values, ValueList{payload});
    NativeMessages::deliver({"RecivePlatformMessage", "AgeGateMessage", payload});
    EXPECT_EQ(store().GetString(platform::kAgeGateKey, "<none>"), payload);
  }
}

TEST_F(ReceiverTest, TheGameManagerMakesAPersistentReceiverAndInitialisesGameServices) {
  engine::log::Capture logs;
  frame::AppFacade::Instance().AddManager<frame::GameManager>(frame::ManagerName::Game);
  engine::GameObject* go = engine::GameObject::Find("RecivePlatformMessage");
  // An ASSERT, since the pointer is used on the next lines.
  ASSERT_NE(go, nullptr);
  EXPECT_NE(go->GetComponent<platform::RecivePlatformMessage>(), nullptr);
  // The persistent scene outlives a change of level, and messages can arrive at any time.
  EXPECT_EQ(go->scene(), &tw->persistentScene());
  EXPECT_TRUE(logs.contains(">>>>>>>>>>>>> google play game services init config "));
  // Messages reach it; an injected one too.
  engine::EventInjector injector;
  injector.loadText(R"({"frame": 1, "message": {"object": "RecivePlatformMessage", "method": "K9CountryListMessage", "payload": "JP"}})",
                    "inject.jsonl");
  injector.attach(tw.world());
  // The injected message is marked for frame 1, so one frame has to run before it is delivered.
  tw.frames(1);
  const auto got = eventsNamed("country_codde_info_event");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].values, ValueList{"JP"});
  // A second receiver is not made.
  platform::RecivePlatformMessage::create();
  int receivers = 0;
  // Counts the roots of all scenes, because a duplicate could land in the active scene beside the
  // persistent one.
  for (engine::Scene* s : tw->scenes())
    for (engine::GameObject* root : s->rootObjects())
      if (root->name() == "RecivePlatformMessage") ++receivers;
  EXPECT_EQ(receivers, 1);
}

// The loading screen's operations, reached by class and operation name.
class FakeGameLoading : public engine::Behaviour {
 public:
  std::vector<std::string> got;
  void OnDataReceive(const std::string& text) { got.push_back("1:" + text); }
  void OnDataReceive2(const std::string& text) { got.push_back("2:" + text); }
  // Only methods bound here can be reached by a message; the name given is the one looked up.
  static void bind(engine::TypeRegistry::Builder<FakeGameLoading>& c) {
    c.base<engine::Behaviour>();
    c.method("OnDataReceive", &FakeGameLoading::OnDataReceive);
    c.method("OnDataReceive2", &FakeGameLoading::OnDataReceive2);
  }
};

TEST_F(ReceiverTest, TheLoadingScreenTakesItsMessagesByName) {
  // The type has to be registered before AddComponent and before a method is looked up by name.
  engine::registry().add<FakeGameLoading>("GameLoading");
  auto* loading = engine::GameObject::create("GameLoading")->AddComponent<FakeGameLoading>();
  EXPECT_EQ(NativeMessages::deliver({"GameLoading", "OnDataReceive", "1"}), NativeDelivery::Delivered);
  EXPECT_EQ(NativeMessages::deliver({"GameLoading", "OnDataReceive2", "hello"}), NativeDelivery::Delivered);
  // The prefixes show which of the two methods took which payload, and in what order.
  EXPECT_EQ(loading->got, (std::vector<std::string>{"1:1", "2:hello"}));
}

}  // namespace
