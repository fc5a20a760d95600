// The platform classes as scripts use them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/platform/native_messages.h"
#include "frame/facade.h"
#include "frame/lua_manager.h"
#include "frame/manager_name.h"
#include "platform/recive_platform_message.h"
#include "script/vm.h"
#include "tests/platform/platform_fixture.h"

namespace {

using engine::Value;

// Adds the script, SDK and Facebook managers to the shared facade on top of the platform fixture,
// so that the scripts of both tests can reach them.
struct PlatformScriptTest : platform_test::PlatformTest {
  // The SDK and loader report every step; tests that look at the log take their own capture.
  engine::log::Capture quiet;
  PlatformScriptTest() {
    // Set before any manager is added, so that nothing they look up while starting sees a network.
    tw->platform().overrideReachability(engine::Reachability::NotReachable);
    frame::AppFacade& f = frame::AppFacade::Instance();
    f.AddManager<frame::LuaManager>(frame::ManagerName::Lua);
    f.AddManager(frame::ManagerName::CorvaneSdk, "CorvaneSDKInitManager");
    f.AddManager(frame::ManagerName::FB, "FacebookManager2");
  }
  script::Vm& vm() { return *frame::AppFacade::Instance().GetManager<frame::LuaManager>(frame::ManagerName::Lua)->vm(); }
  // Runs a chunk and answers its first returned value. A script error fails the test but does not
  // stop it: the caller goes on with an empty Value, and the last line of the local capture is
  // printed as the reason.
  Value eval(const std::string& code) {
    engine::log::Capture log;
    auto r = vm().eval(code, "test");
    EXPECT_TRUE(r.has_value()) << (log.lines().empty() ? "" : log.lines().back());
    return r && !r->empty() ? r->front() : Value();
  }
};

TEST_F(PlatformScriptTest, TheBridgeAnswersScripts) {
  store().SetString("DeviceSingleID", "stored-id");
  // table.concat takes only strings and numbers, so the boolean answers have to go through
  // tostring first.
  EXPECT_EQ(eval(R"(
    local b = Lua2CSCallPlatform.GetInstance()
    b:playAd(); b:addAndSendEventToK9({name = "x"}, true); b:sendAgeGate(1, 1990)
    return table.concat({b:GetDeviceSingleID(), b:getEprivacy(), b:getUDIDHash(), tostring(b:GetK9SDKInitState()),
                         tostring(b:isPassAgeGatye()), tostring(b:isNotificationOpen()), tostring(b:createPlayId()),
                         tostring(GooglePlayServersManager.GetInstance():bExistGooglePlay())}, ",")
  )"),
            Value("stored-id,0,,1,false,true,0,false"));
}

TEST_F(PlatformScriptTest, TheSdkManagersAndPlatformEventsReachScripts) {
  // got is a global on purpose: a later chunk reads it once the message has come through.
  EXPECT_EQ(eval(R"(
    got = {}
    LuaHelper.GetEventManager():addListener("country_codde_info_event", function(info) got[#got + 1] = info end)
    LuaHelper.GetFBManager():FBRequest({"p1", "p2"}, "hello")
    return tostring(LuaHelper.GetCorvaneSDKInitManager().isLogined) .. "," .. tostring(LuaHelper.GetFBManager():IsLoggedIn())
  )"),
            Value("false,false"));
  // Messages are addressed by object name, so the receiver must exist before the delivery.
  platform::RecivePlatformMessage::create();
  engine::NativeMessages::deliver({"RecivePlatformMessage", "K9CountryListMessage", "FR"});
  tw.frames(2);
  EXPECT_EQ(eval("return got[1]"), Value("FR"));
  // An ASSERT, because the next line indexes the first request.
  ASSERT_EQ(platform::CorvaneSimulator::instance().state.requests.size(), 1u);
  EXPECT_EQ(platform::CorvaneSimulator::instance().state.requests[0], (std::vector<std::string>{"p1", "p2"}));
}

}  // namespace
