/*
 * Drives the login SDK wrapper and the Facebook manager against an in-process simulator, frame by
 * frame, and checks the resulting events, stored login flag, log lines and simulator state. The
 * usual path is: addManagers registers both managers, frames are pumped until the guest login has
 * settled, a manager is called, and further frames deliver the answer. The fixture records bus
 * events by name, so a test clears that list before the step it wants to look at. Simulator and
 * facade are shared by the whole process, which is why settings and resets come before the
 * managers are added.
 */
#include "platform/corvane_sdk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/platform.h"
#include "frame/facade.h"
#include "frame/manager_name.h"
#include "platform/corvane_sdk_init_manager.h"
#include "platform/facebook_manager2.h"
#include "tests/platform/platform_fixture.h"

namespace {

using engine::Reachability;
using engine::Value;
using engine::ValueList;
using platform::CorvaneSDKInitManager;
using platform::CorvaneSimulator;
using platform::FacebookManager2;

// The guest and the Facebook session carry different player ids, so a test can tell which login
// produced the current session. Both session keys contain the word SECRET, which lets one
// substring search over the log find either of them.
constexpr const char* kSdkSettings = R"({"corvane_sdk": {
  "express": {"cvid": "guest-42", "session_key": "SECRET-GUEST-KEY"},
  "facebook": {"cvid": "fb-player-7", "session_key": "SECRET-FB-KEY", "sns_id": "fb-1234", "sns_name": "Ann",
               "sns_platform": "facebook"},
  "friends": {"list": [{"id": "f1", "name": "Bo"}, {"id": "f2", "name": "Cy"}]}
}})";

// The base class applies the settings and builds the bus, but the managers are left to the tests,
// which can first change the settings or the network.
struct SdkTest : platform_test::PlatformTest {
  // Null until addManagers fills it. A later call replaces it, as the table of login kinds needs
  // after it has reset the facade.
  CorvaneSDKInitManager* sdk = nullptr;
  // The SDK and loader report every step; tests that look at the log take their own capture.
  engine::log::Capture quiet;
  FacebookManager2* fb = nullptr;

  // These listeners sit on the bus that the base constructor made. A test that resets the facade
  // gets a new bus and has to listen again.
  SdkTest() : PlatformTest(kSdkSettings) {
    listen("CorvaneSDK_Login_Success");
    listen("FacebookResult");
  }
  // The two managers as the start-up adds them: by their registered class names.
  void addManagers(Reachability network = Reachability::ViaLocalAreaNetwork) {
    // Set before any frame runs, because the managers look at the network when they start the
    // login.
    tw->platform().overrideReachability(network);
    frame::AppFacade& f = frame::AppFacade::Instance();
    f.AddManager(frame::ManagerName::CorvaneSdk, "CorvaneSDKInitManager");
    f.AddManager(frame::ManagerName::FB, "FacebookManager2");
    sdk = f.GetManager<CorvaneSDKInitManager>(frame::ManagerName::CorvaneSdk);
    fb = f.GetManager<FacebookManager2>(frame::ManagerName::FB);
    // A failed ASSERT leaves this helper and not the test that called it.
    ASSERT_NE(sdk, nullptr);
    ASSERT_NE(fb, nullptr);
  }
  CorvaneSimulator& sim() { return CorvaneSimulator::instance(); }
  // The default of -1 tells a flag that was never written from the 0 of a guest login and the 1 of
  // a Facebook account.
  int fbLoggedIn() { return store().GetInt(platform::kFBIsLoggedInKey, -1); }
};

// Splits the start-up into its steps: the first frame asks for the install, and the next four
// bring its result, the session and the login.
TEST_F(SdkTest, WithNetworkTheFirstFramesInstallAndLogInAsAGuest) {
  addManagers();
  tw.frames(1);  // Start: install asked
  EXPECT_FALSE(sim().state.installed);
  EXPECT_TRUE(events.empty());
  engine::log::Capture logs;
  tw.frames(4);  // install result, session, login
  EXPECT_TRUE(sim().state.installed);
  EXPECT_TRUE(sim().state.gameServerStarted);
  EXPECT_TRUE(sdk->isLogined);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "CorvaneSDK_Login_Success");
  EXPECT_EQ(events[0].values, ValueList{"loginsuccess"});
  EXPECT_EQ(fbLoggedIn(), 0);  // a guest: no FacebookResult either
  EXPECT_TRUE(logs.contains("[corsdk] SDK successfully installed, message: simulated SDK installed."));
  // Asking again logs nobody in twice.
  sdk->checkSdkInit();
  // Enough frames for a second login to arrive, had the check started one.
  tw.frames(3);
  EXPECT_EQ(eventsNamed("CorvaneSDK_Login_Success").size(), 1u);
}

// The install does not depend on the network but the login does, and it is made up for by calling
// checkSdkInit once the network is there.
TEST_F(SdkTest, WithoutNetworkTheSdkInstallsButNobodyLogsInUntilALaterCheck) {
  addManagers(Reachability::NotReachable);
  tw.frames(6);
  EXPECT_TRUE(sim().state.installed);
  EXPECT_FALSE(sdk->isLogined);
  EXPECT_TRUE(events.empty());
  tw->platform().overrideReachability(Reachability::ViaCarrierData);
  sdk->checkSdkInit();
  // Two frames do here, against the four after a cold start, because the install is already done
  // and just the login is left.
  tw.frames(2);
  EXPECT_TRUE(sdk->isLogined);
  EXPECT_EQ(eventsNamed("CorvaneSDK_Login_Success").size(), 1u);
  EXPECT_EQ(sim().state.session.Cvid, "guest-42");
}

TEST_F(SdkTest, AFailedInstallIsLoggedWithItsLocalizedMessageAndLogsNobodyIn) {
  // Must come before addManagers: it resets the simulator, and the first frame already asks for
  // the install.
  useSettings(R"({"corvane_sdk": {"install": {"ok": false, "code": 503, "msg": "down", "localized": "Service down"}}})");
  engine::log::Capture logs;
  addManagers();
  tw.frames(6);
  EXPECT_FALSE(sim().state.installed);
  EXPECT_FALSE(sdk->isLogined);
  EXPECT_TRUE(events.empty());
  // The log shows the localized text "Service down", not the plain message "down" or the code 503.
  EXPECT_TRUE(logs.contains("[corsdk] SDK failed to installed, error: Service down."));
}

// Runs the guest start and, where asked, a switch to Facebook for each row. In the "facebook" row
// the login event comes twice, once for the guest and once for the switch. In "facebook fails" it
// comes once, for the guest, yet the player ends logged out, since the switch gives up the guest
// login before its answer is known; the stored flag keeps the guest's 0.
TEST_F(SdkTest, LoginKindsAndTheirResults) {
  struct Case {
    const char* name;
    const char* settings;
    bool facebook;  // ChangeAccount_FB after the guest start
    bool logined;
    // Counts the guest login and the switch together.
    std::size_t loginEvents;
    std::vector<ValueList> facebookResults;
    int fbStored;
  } cases[] = {
      {"guest", kSdkSettings, false, true, 1, {}, 0},
      {"facebook", kSdkSettings, true, true, 2, {{"RawResult", "fb-1234"}}, 1},
      {"guest fails", R"({"corvane_sdk": {"express": {"ok": false, "code": 7}}})", false, false, 0, {}, -1},
      {"facebook fails", R"({"corvane_sdk": {"facebook": {"ok": false, "code": 8, "localized": "cancelled"}}})", true,
       false, 1, {}, 0},
      // An answer without a player is no login.
      {"no player id", R"({"corvane_sdk": {"express": {"cvid": ""}}})", false, false, 0, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also resets the simulator, so the install and session of the row before are gone.
    useSettings(c.settings);
    // Takes the old bus away too, so the event manager, the bus pointer and both listeners are set
    // up again below.
    frame::AppFacade::Reset();
    // Without this the flag written by an earlier row would hide the -1 that the failing guest
    // rows expect.
    store().DeleteAll();
    events.clear();
    host = engine::GameObject::create("GameManager");
    frame::AppFacade::Instance().AddManager<frame::EventManager>(frame::ManagerName::Event);
    bus = frame::AppFacade::Instance().GetManager<frame::EventManager>(frame::ManagerName::Event);
    listen("CorvaneSDK_Login_Success");
    listen("FacebookResult");
    engine::log::Capture logs;
    addManagers();
    tw.frames(5);
    if (c.facebook) {
      fb->FBLogin();  // = ChangeAccount_FB
      // Checked before any frame runs: the flag drops in the call itself, not with the answer.
      EXPECT_FALSE(sdk->isLogined);
      tw.frames(3);
    }
    EXPECT_EQ(sdk->isLogined, c.logined);
    EXPECT_EQ(eventsNamed("CorvaneSDK_Login_Success").size(), c.loginEvents);
    std::vector<ValueList> results;
    for (const auto& e : eventsNamed("FacebookResult")) results.push_back(e.values);
    EXPECT_EQ(results, c.facebookResults);
    EXPECT_EQ(fbLoggedIn(), c.fbStored);
    // The session keys are secrets: never in the log.
    for (const std::string& line : logs.lines()) {
      EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
      // Rows whose settings name no key use the simulator's own, such as guest-session-key, which
      // this text matches.
      EXPECT_EQ(line.find("session-key"), std::string::npos) << line;
    }
    host->SetActive(false);
    engine::Destroy(host);
    tw.frames(1);
  }
}

// Binding adds a Facebook account to the player who is logged in, where FBLogin switches the
// login.
TEST_F(SdkTest, BindingAFacebookAccountAndItsFailures) {
  addManagers();
  tw.frames(5);
  ASSERT_TRUE(sdk->isLogined);
  events.clear();
  fb->BindFBLogin();
  tw.frames(2);
  // The exact count also shows that binding raises no second login event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].values, (ValueList{"RawResult", "fb-1234"}));
  EXPECT_EQ(fbLoggedIn(), 1);
  EXPECT_EQ(sim().state.session.Cvid, "guest-42");  // the same player, now with a Facebook account

  // Unbinding succeeds quietly; a second unbinding and a failed binding are only logged.
  engine::log::Capture logs;
  events.clear();
  sdk->unBindFacebook();
  tw.frames(2);
  // With the account gone from the session, the next unbinding has nothing to remove and fails.
  EXPECT_TRUE(sim().state.session.SnsId.empty());
  sdk->unBindFacebook();
  // Changed in place, because useSettings would reset the simulator and lose the login. The three
  // error values are code, message and localized text, logged as "error 42, Binding refused (bind
  // refused)".
  sim().config.bind = {false, {42, "bind refused", "Binding refused"}};
  sdk->BindFacebook();
  tw.frames(2);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(logs.contains("[corsdk] unbinding failed"));
  EXPECT_TRUE(logs.contains("[corsdk] binding failed: error 42, Binding refused (bind refused)"));
  EXPECT_EQ(fbLoggedIn(), 1);  // left as it was
}

TEST_F(SdkTest, GameFriendsArriveAsFriendsDataAndFailuresAreLogged) {
  addManagers();
  tw.frames(5);
  events.clear();
  fb->FBGetFriends();
  EXPECT_TRUE(events.empty());
  tw.frames(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "FacebookResult");
  const std::string text = R"([{"id":"f1","name":"Bo"},{"id":"f2","name":"Cy"}])";
  EXPECT_EQ(events[0].values, (ValueList{"FriendsData", text}));
  // The same text is also kept in a static field, not just sent with the event.
  EXPECT_EQ(platform::CorvaneFBFriend::friendInfos, text);

  events.clear();
  sim().config.friends = {false, {9, "graph error", "Try later"}};
  engine::log::Capture logs;
  fb->FBGetFriends();
  tw.frames(1);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(logs.contains("[corsdk] game friends failed: error 9, Try later, graph error"));
}

// A single id counts as a list of one, and a whole number becomes its decimal digits. One bad
// element refuses the whole list: "a" followed by true sends nothing, not a request to "a" alone.
TEST_F(SdkTest, GameRequestsNeedPlayerIds) {
  addManagers();
  tw.frames(5);
  struct Case {
    Value ids;
    std::vector<std::string> sent;  // empty: refused
  } cases[] = {
      {Value(ValueList{"a", "b"}), {"a", "b"}},
      {Value("solo"), {"solo"}},
      {Value(ValueList{Value(123456789012LL)}), {"123456789012"}},
      {Value(ValueList{}), {}},
      {Value(""), {}},
      {Value(), {}},
      {Value(ValueList{"a", Value(true)}), {}},
      {Value(ValueList{"a", ""}), {}},
  };
  engine::log::Capture logs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids.describe());
    sim().state.requests.clear();
    fb->FBRequest(c.ids, "come play");
    tw.frames(1);
    if (c.sent.empty()) {
      EXPECT_TRUE(sim().state.requests.empty());
    } else {
      ASSERT_EQ(sim().state.requests.size(), 1u);
      EXPECT_EQ(sim().state.requests[0], c.sent);
      // The messages are not cleared between rows, so the last one is the one to compare.
      EXPECT_EQ(sim().state.requestMessages.back(), "come play");
    }
  }
  EXPECT_TRUE(logs.contains("[corsdk] game request sent: request sent"));
}

// No frame is pumped here: player information and conversation reach the SDK within the call.
TEST_F(SdkTest, TheSupportConversationGetsThePlayerInformationFirst) {
  addManagers();
  sdk->showConversation("s1", "u2", "Ann", "30", "2", true);
  EXPECT_EQ(sim().state.userInfo, (std::vector<std::string>{"s1", "u2", "Ann", "30", "2", "true"}));
  EXPECT_EQ(sim().state.conversationsShown, 1);
  // Scripts hand numbers for ids and levels; they reach the SDK as the texts they stand for.
  sdk->showConversation(Value(3), Value(12345678901.0), "Bo", Value(7.0), Value(1.5), false);
  // Whole numbers lose their fraction and get no exponent, so 7.0 becomes "7" and 12345678901.0
  // keeps its eleven digits, while 1.5 stays as it is.
  EXPECT_EQ(sim().state.userInfo, (std::vector<std::string>{"3", "12345678901", "Bo", "7", "1.5", "false"}));
  EXPECT_EQ(sim().state.conversationsShown, 2);
  engine::log::Capture logs;
  sdk->EndGameCorvaneSever();
  EXPECT_TRUE(logs.contains(">>>>>>>>>>>>>>>>> call end game server<<<<<<<<<<<"));
  EXPECT_FALSE(sim().state.gameServerStarted);
  sdk->StartGameCorvaneServer();
  EXPECT_TRUE(sim().state.gameServerStarted);
  EXPECT_FALSE(fb->IsLoggedIn());
}

// The managers go while the install is under way. The simulator still finishes it, but both
// delegates are null by then, so the result reaches nobody and no login follows.
TEST_F(SdkTest, ResultsForAManagerThatWentAreDropped) {
  addManagers();
  tw.frames(1);  // install asked
  frame::AppFacade::Instance().RemoveManager(frame::ManagerName::CorvaneSdk);
  frame::AppFacade::Instance().RemoveManager(frame::ManagerName::FB);
  tw.frames(6);
  EXPECT_TRUE(sim().state.installed);
  EXPECT_EQ(platform::CorvaneSdk::Instance().delegate(), nullptr);
  EXPECT_EQ(platform::CorvaneFacebook::Instance().delegate(), nullptr);
  EXPECT_TRUE(events.empty());
}

// Each text breaks one rule, such as a delay below one frame, a number given as text, a fractional
// code or a friend that is not an object.
TEST(CorvaneSimulatorConfig, BadSettingsAreRefusedWithTheKey) {
  const char* bad[] = {
      R"([])",
      R"({"delay_frames": 0})",
      R"({"delay_frames": "2"})",
      R"({"install": true})",
      R"({"install": {"ok": "no"}})",
      R"({"express": {"ok": false, "code": 1.5}})",
      R"({"facebook": {"sns_id": 5}})",
      R"({"friends": {"list": "a,b"}})",
      R"({"friends": {"list": ["a"]}})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(CorvaneSimulator::parseConfig(nlohmann::json::parse(text)), std::invalid_argument);
  }
  const auto c = CorvaneSimulator::parseConfig(nlohmann::json::parse(
      R"({"delay_frames": 3, "express": {"ok": false, "msg": "m"}, "facebook": {"sns_name": "Zed"}})"));
  EXPECT_EQ(c.delayFrames, 3);
  EXPECT_FALSE(c.expressLogin.ok);
  EXPECT_EQ(c.expressLogin.error.ErrorMsg, "m");
  // With no localized text given, the plain message takes its place.
  EXPECT_EQ(c.expressLogin.error.ErrorLocalizedMsg, "m");
  EXPECT_EQ(c.facebookSession.SnsName, "Zed");
  EXPECT_EQ(c.facebookSession.SnsId, "fb-10001");  // untouched default
}

}  // namespace
