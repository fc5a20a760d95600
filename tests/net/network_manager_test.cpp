// The protocol manager's own operations: the immediate path and its reply table, the clock offset,
// the device identifier, the command counter, the private bus, the event queue, the script module
// calls and the error report.
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/content/settings.h"
#include "frame/event_manager.h"
#include "frame/game_manager.h"
#include "frame/lua_manager.h"
#include "frame/util.h"
#include "script/vm.h"
#include "tests/net/net_fixture.h"
#include "tests/support/unaccepted_listener.h"

namespace net_test {
namespace {

using testing_support::FixtureReply;

// Calls the manager's operations one by one and checks the result where it lands: on the loopback
// servers, in a recorder, in the log or on the script side. A send with a last argument of 1 posts
// at once, outside the batches, and ends in one call carrying either the reply body or the fixed
// error envelope. The clock offset, the stored identifier, the command counter and the current
// reply function are fields that later calls read, so tests set or save them first. Timeouts, the
// identifier source and the event queue are static and outlive a manager.
const std::string kEnvelope(net::kErrorEnvelope);

struct NetworkManagerTest : NetTest {
  // After this frame the identifier is already stored, so tests of how it is obtained must reset
  // it first.
  NetworkManagerTest() {
    addNetwork();
    tw.frames(1);
  }
};

// Each final state ends in exactly one call. The empty 204 and 304 replies count as answers and
// pass on an empty text, not the envelope.
TEST_F(NetworkManagerTest, TheImmediatePathAnswersByFinalState) {
  struct Case {
    const char* name;
    FixtureReply reply;
    bool reply_text;  // the function gets the body, else the envelope
    const char* logged;
  };
  FixtureReply dropped;
  dropped.drop = true;
  FixtureReply stalled{200, {}, "late"};
  // Longer than the 0.4 seconds allowed below, so the request ends by time-out while the server is
  // still holding its reply.
  stalled.delay = std::chrono::milliseconds(1500);
  net::NetworkManager::immediateTimeout = 0.4;
  const std::vector<Case> cases = {
      {"200", {200, {}, "fine"}, true, "sever respose message to client"},
      {"204", {204, {}, ""}, true, "sever respose message to client"},
      {"304", {304, {}, ""}, true, "sever respose message to client"},
      {"404", {404, {}, "missing"}, false, "Status Code: 404-Not Found Message: missing"},
      {"500", {500, {}, "bad"}, false, "Status Code: 500-Internal Server Error Message: bad"},
      {"dropped", dropped, false, "Request Finished with Error!"},
      {"time-out", stalled, false, "net call Log: Processing the request Timed Out!"},
  };
  // Serves as the position of the planned reply, the recorder's id and, at the end, the number of
  // requests expected.
  std::size_t index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game.plan(index, c.reply);
    Recorder f(static_cast<int>(index));
    const int order = network->CommandOrder;
    network->sendMessageString("now", f.fn, 1);
    // Checked before any frame runs: the counter goes up inside the call, not when the reply
    // arrives.
    EXPECT_EQ(network->CommandOrder, order + 1);
    ASSERT_TRUE(until([&] { return f.count() == 1; }));
    EXPECT_EQ(f.texts()[0], c.reply_text ? c.reply.body : kEnvelope);
    EXPECT_TRUE(log.contains(c.logged));
    ++index;
  }
  net::NetworkManager::immediateTimeout = 60;
  // One request per case, so the dropped and timed-out ones were not tried again.
  EXPECT_EQ(game.batches().size(), index);
  EXPECT_EQ(client().batchesSent(), 0u) << "the immediate path does not go through the batches";
}

TEST_F(NetworkManagerTest, AServerThatNeverAcceptsEndsTheImmediatePathAsAConnectionTimeOut) {
  // The test needs connection attempts that stay unanswered. Where the kernel refuses them
  // instead, the outcome would be a different error, so the test fails with that reason.
  if (!testing_support::UnacceptedListener::kernelDropsOverflow())
    GTEST_FAIL() << "cannot check: tcp_abort_on_overflow is on, so a full accept queue refuses instead of dropping";
  testing_support::UnacceptedListener listener;
  if (listener.port() == 0) GTEST_FAIL() << "cannot check: no loopback listener that never accepts could be set up";
  frame::AppConst::webServer = listener.url("/game");
  net::NetworkManager::immediateConnectTimeout = 0.2;
  Recorder f(1);
  network->sendMessageString("now", f.fn, 1);
  const bool ended = until([&] { return f.count() == 1; });
  // Put back before the assertion, because a failed ASSERT leaves the test at once and the
  // fixture's destructor does not reset this setting.
  net::NetworkManager::immediateConnectTimeout = 20;
  ASSERT_TRUE(ended);
  EXPECT_EQ(f.texts()[0], kEnvelope);
  // The log text separates this case from a server that accepts and then stalls, which is logged
  // as a processing time-out. The scripts get the same envelope for both.
  EXPECT_TRUE(log.contains("net call Log: Connection Timed Out!"));
}

TEST_F(NetworkManagerTest, TheImmediatePathDoesNotWaitForTheSpacingAndIgnoresTheReplyClock) {
  Recorder batched(1), now(2);
  // This batch starts the spacing, and until() moves no game time, so the immediate request below
  // is made while a batched one would still have to wait.
  network->sendMessageString("b", batched.fn, 0);
  ASSERT_TRUE(until([&] { return batched.count() == 1; }));
  // Saved after the batched reply, since that reply may set the offset itself.
  const std::int32_t offset = network->offTime;
  // If the immediate path read the reply's clock, the offset would jump to about 1000.
  game.setLag(1000);
  network->sendMessageString("i", now.fn, 1);
  ASSERT_TRUE(until([&] { return now.count() == 1; }));
  EXPECT_EQ(game.batches().size(), 2u);
  EXPECT_EQ(network->offTime, offset);
}

TEST_F(NetworkManagerTest, WithoutAnAddressTheBatchedPathFailsAtOnceAndTheImmediatePathRaises) {
  frame::AppConst::webServer.clear();
  Recorder f(1);
  network->sendMessageString("m", f.fn, 0);
  // No frame has run, so the envelope is delivered inside the call itself.
  EXPECT_EQ(f.texts(), std::vector<std::string>{kEnvelope});
  EXPECT_EQ(client().queued(), 0u);
  // The immediate path reports the missing address to its caller as an exception, not through the
  // reply function.
  EXPECT_THROW(network->sendMessageString("m", f.fn, 1), std::exception);
}

TEST_F(NetworkManagerTest, ScriptsPutTheHeaderSetOnTheirOwnRequests) {
  testing_support::TempDir data;
  tw->platform().dataFolder = data.str();
  frame::AppFacade::Instance().AddManager<frame::LuaManager>(frame::ManagerName::Lua);
  // The script posts through this manager, so it has to exist before the script runs.
  addReporter();
  auto* lua = frame::AppFacade::Instance().GetManager<frame::LuaManager>(frame::ManagerName::Lua);
  // A script's request is a header record; the set joins it, replacing a header of the same name.
  ASSERT_TRUE(lua->vm()->doString(R"(
    local net = LuaHelper.GetNetManager()
    local header = net:setRequestHeaderInfo(DataCountRequest.createHeader({"X-Game", "demo", "x-ver", "old"}))
    LuaHelper.GetDCRequest():Post(")" + stat.url() + R"(?r=own", header, DataCountRequest.createForm({"data", "x"}),
                                  function(text) posted = text end)
    bare = net:setRequestHeaderInfo(nil).header["X-Platform"]
  )", "headers"));
  ASSERT_TRUE(until([&] { return stat.requests().size() == 1; }));
  const auto r = stat.requests()[0];
  EXPECT_EQ(r.header("X-Game"), "demo");
  EXPECT_EQ(r.header("X-Did"), "device-7");
  EXPECT_EQ(r.header("X-Ver"), frame::AppConst::game_version()) << "the immediate path's version";
  for (const char* name : {"X-Suid", "X-Time", "X-Platform", "X-DiffTime", "X-UserBaseInfo", "X-UserZoneInfo"})
    EXPECT_TRUE(r.header(name).has_value()) << name;
  // Counts both spellings. Names match without regard to case, so the script's x-ver must be
  // replaced, not joined by a second header.
  std::size_t versions = 0;
  for (const auto& [k, v] : r.headers) versions += k == "X-Ver" || k == "x-ver";
  EXPECT_EQ(versions, 1u);
  // Given nil, the call builds a new record that holds the header set.
  EXPECT_EQ(lua->vm()->eval("return bare")->at(0), engine::Value("ios"));
}

TEST_F(NetworkManagerTest, ServerTimeFollowsTheOffset) {
  // The offset is local time minus the given time, here 30, and getServerTime subtracts it from
  // local time again.
  network->setOffTime(std::to_string(net::localSeconds() - 30));
  EXPECT_NEAR(network->offTime, 30, 1);
  EXPECT_NEAR(network->getServerTime(), net::localSeconds() - 30, 1);
  EXPECT_NEAR(frame::EventManager::serverTime(), net::localSeconds() - 30, 1)
      << "the host's own helpers read the same clock";
  // The two long numbers lie one step outside the 32-bit range on either side. A space inside the
  // number is refused, though spaces around it are accepted below.
  for (const char* bad : {"", "abc", "12.5", "2147483648", "-2147483649", "1 2"}) {
    SCOPED_TRACE(bad);
    const std::int32_t before = network->offTime;
    EXPECT_THROW(network->setOffTime(bad), std::invalid_argument);
    // The text is parsed before the offset changes, so a bad value leaves the old one in force.
    EXPECT_EQ(network->offTime, before);
  }
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // Outer spaces and a plus sign are accepted, and both ends of the 32-bit range are still valid.
  for (const Case& c : {Case{"0", 0}, Case{" 17 ", 17}, Case{"+5", 5}, Case{"-2147483648", INT32_MIN},
                        Case{"2147483647", INT32_MAX}})
    EXPECT_EQ(net::parseInt32(c.text), c.value) << c.text;
}

TEST_F(NetworkManagerTest, TheDeviceIdentifierIsAskedAgainOnceAfterAFailure) {
  int asks = 0;
  // The number in the result tells which ask produced it. The first ask fails, and setting asks
  // back to 0 makes the next one fail again.
  net::NetworkManager::setDeviceIdSource([&]() -> std::optional<std::string> {
    if (++asks == 1) throw std::runtime_error("not ready");
    return "dev-" + std::to_string(asks);
  });
  // Clears the identifier stored by the first frame, which would otherwise be returned without
  // asking the source.
  network->UUID.reset();
  EXPECT_EQ(network->getDeviceUUID(), "") << "asked once only";
  EXPECT_EQ(network->getDeviceUUID(), "dev-2") << "a fresh identifier, not stored";
  EXPECT_FALSE(network->UUID.has_value());
  asks = 0;
  // This call asks a second time after the failure and stores what it gets, unlike getDeviceUUID
  // above.
  EXPECT_EQ(network->DeviceUUID(), "dev-2");
  EXPECT_EQ(network->UUID, "dev-2");
  // A stored identifier is returned as it is; another ask would have given dev-3.
  EXPECT_EQ(network->getDeviceUUID(), "dev-2");
  network->pushUUID("pushed");
  EXPECT_EQ(network->getDeviceUUID(), "pushed");
  net::NetworkManager::setDeviceIdSource([]() -> std::optional<std::string> { throw std::runtime_error("never"); });
  network->UUID.reset();
  EXPECT_EQ(network->DeviceUUID(), "");
  // When both asks fail, nothing is stored, not even the empty text that was returned.
  EXPECT_FALSE(network->UUID.has_value());
}

// Uses the plain fixture because the stored identifier must be in place before the manager's first
// frame, which the other fixture has already run.
TEST_F(NetTest, TheDeviceIdentifierIsThePlatformBridgesStoredOne) {
  // Stored by an earlier run (the platform bridge's "DeviceSingleID"): it wins over the engine's.
  testing_support::TempDir data;
  tw->platform().dataFolder = data.str();
  frame::DataManager::store().SetString("DeviceSingleID", "single-42");
  frame::AppFacade::Instance().AddManager<frame::LuaManager>(frame::ManagerName::Lua);
  addNetwork();
  tw.frames(1);
  EXPECT_EQ(network->UUID, "single-42") << "the first frame stores it";
  auto* lua = frame::AppFacade::Instance().GetManager<frame::LuaManager>(frame::ManagerName::Lua);
  ASSERT_TRUE(lua->vm()->doString(R"(
    local net = LuaHelper.GetNetManager()
    uuid = net:getDeviceUUID()
    net:sendMessageString('{"cmd":"hello"}', function(reply) replied = true end, 0)
  )", "device"));
  EXPECT_EQ(lua->vm()->eval("return uuid")->at(0), engine::Value("single-42"));
  ASSERT_TRUE(until([&] { return game.batches().size() == 1; }));
  EXPECT_EQ(game.batches()[0].header("X-Did"), "single-42");
  // The statistics record is built by a static function, yet it carries the same identifier as the
  // request header.
  EXPECT_EQ(nlohmann::json::parse(net::DataCountRequest::progressRecord(1))["DeviceId"], "single-42");
}

TEST_F(NetworkManagerTest, SmallOperations) {
  EXPECT_EQ(network->getNextCmdOrder(), 1);
  // Asking for the next number does not use it up: the result is CommandOrder plus one, and the
  // field stays as it was.
  EXPECT_EQ(network->getNextCmdOrder(), 1);
  network->CommandOrder = 41;
  EXPECT_EQ(network->getNextCmdOrder(), 42);
  EXPECT_EQ(network->GetOtherValue("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(network->GetValuePrefix(), engine::Settings::current().valuePrefix());
  EXPECT_EQ(network->getDevicePlatform(), "Linux 6.1 (Debian 12)");
  struct Case {
    engine::PlatformId platform;
    const char* name;
  };
  // Only the two phone platforms have a name here; the others give an empty text.
  for (const Case& c : {Case{engine::PlatformId::Android, "Android"}, Case{engine::PlatformId::IPhone, "Ios"},
                        Case{engine::PlatformId::Desktop, ""}, Case{engine::PlatformId::Editor, ""}}) {
    tw->platform().platform = c.platform;
    EXPECT_EQ(network->getRuntimePlatform(), c.name);
  }
  EXPECT_FALSE(network->getGameExit());
  // Marks the game as exiting without asking the engine to quit, which is the work of quitGame.
  network->setGameState();
  EXPECT_TRUE(network->getGameExit());
  network->quitGame();
  EXPECT_TRUE(tw->quitRequested());
}

TEST_F(NetworkManagerTest, ThePrivateBusCarriesNetMessagesOnly) {
  Recorder handler(1);
  network->AddMessageEvent(handler.fn);
  network->Dispatch(engine::Value("payload"));
  EXPECT_EQ(handler.texts(), std::vector<std::string>{"payload"});
  frame::AppFacade::Instance().AddManager<frame::EventManager>(frame::ManagerName::Event);
  auto* global = frame::AppFacade::Instance().GetManager<frame::EventManager>(frame::ManagerName::Event);
  // Has the same event name as the private bus but goes out on the global one, so the handler's
  // count must stay at one.
  global->Dispatch("NET_MESSAGE", {engine::Value("global")});
  EXPECT_EQ(handler.count(), 1u);
  // AddMessageEvent must not have registered the handler on the global bus either.
  EXPECT_EQ(global->listenerCount("NET_MESSAGE"), 0u);
}

TEST_F(NetworkManagerTest, EventsQueuedFromAnyThreadAreDiscardedAtTheNextFrame) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      // The ids of the four threads do not overlap: thread 2 uses 2000 to 2199. Each AddEvent runs
      // beside the others, so one lost to a race would show in the total of 800.
      for (int i = 0; i < 200; ++i) network->AddEvent(t * 1000 + i, std::string(8, 'x'));
    });
  for (auto& t : threads) t.join();
  {
    // The block releases the lock before the frame runs, because the frame empties the queue that
    // this lock guards.
    std::lock_guard lock(net::NetworkManager::m_lockObject);
    EXPECT_EQ(net::NetworkManager::mEvents.size(), 800u);
  }
  tw.frames(1);
  std::lock_guard lock(net::NetworkManager::m_lockObject);
  EXPECT_TRUE(net::NetworkManager::mEvents.empty());
}

TEST_F(NetworkManagerTest, ScriptModuleCallsGoToNetwork) {
  frame_test::RecordingBridge bridge;
  // The list is spread out, so its two elements arrive as two separate arguments.
  network->CallMethod("OnReply", engine::Value(engine::ValueList{1, "two"}));
  frame::GameManager::services().initNetwork();
  // Both service calls go to the same script module as CallMethod, as the functions Start and
  // Unload with no arguments.
  frame::GameManager::services().unloadNetwork();
  ASSERT_EQ(bridge.calls.size(), 3u);
  EXPECT_EQ(bridge.calls[0].module, "Network");
  EXPECT_EQ(bridge.calls[0].function, "OnReply");
  EXPECT_EQ(bridge.calls[0].args, (engine::ValueList{1, "two"}));
  EXPECT_EQ(bridge.calls[1].function, "Start");
  EXPECT_TRUE(bridge.calls[1].args.empty());
  EXPECT_EQ(bridge.calls[2].function, "Unload");
  // The arguments must come as a list; a bare number is refused with an exception.
  EXPECT_THROW(network->CallMethod("X", engine::Value(3)), std::exception);
}

TEST_F(NetworkManagerTest, ALayerErrorReachesTheCurrentFunctionAsTheEnvelope) {
  game.plan(0, {503, {}, "secret details"});
  Recorder first(1), latest(2);
  network->sendMessageString("a", first.fn, 0);
  // Replaces the current function while the message is on its way. An error goes to whichever
  // function is current when it arrives, so the one passed with the message hears nothing.
  network->NET_EVENT = latest.fn;
  ASSERT_TRUE(until([&] { return latest.count() == 1; }));
  EXPECT_EQ(latest.texts()[0], kEnvelope) << "no status or body reaches the scripts";
  EXPECT_EQ(first.count(), 0u);
  // The server's text goes to the log only.
  EXPECT_TRUE(log.contains("net call Log:net exception .............. secret details"));
}

TEST_F(NetworkManagerTest, AScriptErrorReportGoesToTheStatisticsServer) {
  network->sendLuaException("boom \\n trace");
  ASSERT_TRUE(until([&] { return stat.requests().size() == 1; }));
  const auto r = stat.requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/stat?r=statistic/unusual");
  // The report holds a backslash and the letter n, not a line break, and both characters arrive
  // unchanged as the single form field.
  EXPECT_EQ(r.form, (std::vector<std::pair<std::string, std::string>>{{"data", "boom \\n trace"}}));
}

TEST_F(NetworkManagerTest, SendMessageRequestsTheDevelopmentAddressWithoutTheBytes) {
  engine::Settings settings;
  settings.overlayText(R"({"dev_message_url": ")" + game.server().url("/dev") + R"("})", "test");
  // The changed settings are current only while this object lives, so other tests keep theirs.
  engine::SettingsScope scope(std::move(settings));
  Recorder f(1);
  // The explicit length makes this a string of three raw bytes.
  network->SendMessage(std::string("\x01\x02\x03", 3), f.fn);
  ASSERT_TRUE(until([&] { return f.count() == 1; }));
  // The fixture records requests to this path too, so the message shows up in the same list as the
  // batches.
  const auto r = game.batches().at(0);
  EXPECT_EQ(r.target, "/dev");
  EXPECT_TRUE(r.body.empty());
}

}  // namespace
}  // namespace net_test
