/*
 * Checks the platform operations that scripts call: their answers, the native calls they cause and
 * what they leave in the store. Operations are looked up by name in the type registry, so their
 * registration is tested along with their behaviour. Tests switch the platform id to reach the
 * different branches and clear the recorded native calls between cases, because the recorder keeps
 * adding to its list. The screen point test also goes through the script machine itself, to cover
 * passing components from a script.
 */
#include "platform/platform_bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/render/camera.h"
#include "engine/ui/ui.h"
#include "frame/facade.h"
#include "frame/lua_manager.h"
#include "frame/manager_name.h"
#include "script/vm.h"
#include "tests/platform/platform_fixture.h"

namespace {

using engine::DesktopNativePlatform;
using engine::PlatformId;
using engine::Value;
using engine::ValueList;
using platform::Lua2CSCallPlatform;

struct BridgeTest : platform_test::PlatformTest {
  // Calls an operation as a script does: by its name, with script values.
  Value call(const std::string& name, ValueList args = {}) {
    // A wrong name is reported as a failure and gives an empty value, so a table of operations
    // carries on with its next row.
    const engine::TypeInfo* type = engine::registry().find("Lua2CSCallPlatform");
    EXPECT_NE(type, nullptr);
    const auto methods = type->findMethods(name);
    // Exactly one method may have the name, because the first one found is the one called.
    EXPECT_EQ(methods.size(), 1u) << name;
    if (methods.empty()) return {};
    return methods[0]->call(Lua2CSCallPlatform::GetInstance(), args);
  }
};

// The answers ignore the arguments and the device: a path that does not exist still counts as an
// existing icon file, and any amount of space is said to be usable.
TEST_F(BridgeTest, TheInertOperationsGiveTheirFixedAnswers) {
  struct Case {
    const char* name;
    ValueList args;
    Value expected;
  } cases[] = {
      {"createPlayId", {}, Value(0)},
      {"getEprivacy", {}, Value("0")},
      {"getProvi", {}, Value("0")},
      {"getAutoNewsOnReady", {}, Value("0")},
      {"getManulNewsOnReady", {}, Value("0")},
      {"getUDIDHash", {}, Value("")},
      {"getManualImagePath", {}, Value("")},
      {"getGdprConsentProvidersFromSetting", {}, Value("")},
      {"GetK9SDKInitState", {}, Value(1)},
      {"isExistManualNewsIconFile", {"/no/such/file.png"}, Value(true)},
      {"isNotificationOpen", {}, Value(true)},
      {"BAndroidDeviceUsableSpace", {"999999999"}, Value(true)},
      {"isPassAgeGatye", {}, Value(false)},
      {"IsRequestAd", {}, Value(false)},
      {"IOSOtherDevice", {}, Value(false)},
      {"IsLoadAdSuccess", {}, Value(false)},
      {"isIOS5", {}, Value(false)},
      {"isAdTrackingDisabled", {}, Value(false)},
      {"FBShowControl", {}, Value(false)},
      {"isEngineEditor", {}, Value(false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Value got = call(c.name, c.args);
    // The kind is compared on its own because the number 0, the text "0" and false are different
    // things to a script, and the operations here use all three.
    EXPECT_EQ(got.kind(), c.expected.kind()) << got.describe();
    EXPECT_EQ(got, c.expected);
  }
  // The same instance every time.
  EXPECT_EQ(Lua2CSCallPlatform::GetInstance(), Lua2CSCallPlatform::GetInstance());
}

TEST_F(BridgeTest, TheOperationsWithoutEffectTakeAnyArgumentsAndChangeNothing) {
  const std::vector<std::pair<const char*, ValueList>> cases = {
      {"playAd", {}}, {"playBanner", {}}, {"playInterstitial", {}}, {"loadRewardAd", {}}, {"testAds", {}},
      {"addAndSendEventToK9", {Value(ValueList{Value("a")}), true}},
      {"FromCSTOIOSEvent", {1, 2, 3, "p1", "p2", "p3", "p4", "p5", "data", false}},
      {"checkAgeGate", {}}, {"sendAgeGate", {"type", 1990}}, {"setGdprInfo", {"x"}}, {"setCountryCode", {"DE"}},
      {"openManaulNews", {}}, {"openAutoNews", {}}, {"hadEnterLuaCode", {}}, {"registNotificationSettings", {}},
      {"sendGameUserIdToK9", {"user", true}}, {"changeCheckBoxAd", {true}}, {"IOSTestCrash", {"cond", "stack"}},
      {"DownloadTip", {"title", "content"}}};
  // Android is where other operations do make native calls, so an empty call list says more here
  // than on a desktop.
  tw->platform().platform = PlatformId::Android;
  for (const auto& [name, args] : cases) {
    SCOPED_TRACE(name);
    // An operation without a result gives an empty list, not an empty value.
    EXPECT_EQ(call(name, args), Value(ValueList{}));
  }
  // Looked at after the loop, so it covers the whole table.
  EXPECT_TRUE(native->calls().empty());
  EXPECT_FALSE(store().HasKey(platform::kDeviceSingleIdKey));
}

// A stored identifier wins on the platforms tried and causes no native call. With none stored,
// Android asks its application object and iPhone takes the vendor identifier, and both store the
// answer. Desktop and editor use the engine's identifier and store nothing.
TEST_F(BridgeTest, TheDeviceIdentifierOnEachPlatform) {
  useSettings(R"({"platform_single_id": "android-single", "platform_vendor_id": "ios-vendor"})");
  struct Case {
    PlatformId platform;
    const char* stored;  // null: nothing stored before
    const char* expected;
    const char* storedAfter;  // null: still nothing stored
    // Of these rows, only Android with an empty store records a call.
    std::vector<DesktopNativePlatform::Call> nativeCalls;
  } cases[] = {
      {PlatformId::Android, "kept-id", "kept-id", "kept-id", {}},
      {PlatformId::IPhone, "kept-id", "kept-id", "kept-id", {}},
      {PlatformId::Desktop, "kept-id", "kept-id", "kept-id", {}},
      {PlatformId::Android, nullptr, "android-single", "android-single",
       {{"application", "com.tq.brightvale.PellApplication", "GetSingleId"}}},
      // The platform's own identifier, not a fixed text shared by every device.
      {PlatformId::IPhone, nullptr, "ios-vendor", "ios-vendor", {}},
      {PlatformId::Desktop, nullptr, "engine-device-id", nullptr, {}},
      {PlatformId::Editor, nullptr, "engine-device-id", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(engine::platformName(c.platform)) + (c.stored ? " stored" : " empty"));
    // Removes what the row before stored; otherwise the "empty" rows would get that identifier
    // back.
    store().DeleteKey(platform::kDeviceSingleIdKey);
    if (c.stored) store().SetString(platform::kDeviceSingleIdKey, c.stored);
    native->clearCalls();
    tw->platform().platform = c.platform;
    EXPECT_EQ(call("GetDeviceSingleID"), Value(c.expected));
    if (c.storedAfter) {
      EXPECT_EQ(store().GetString(platform::kDeviceSingleIdKey, ""), c.storedAfter);
    } else {
      EXPECT_FALSE(store().HasKey(platform::kDeviceSingleIdKey));
    }
    EXPECT_EQ(native->calls(), c.nativeCalls);
  }
}

// Both sources are empty here, so the answer is empty too. It is not stored, which leaves a later
// call free to ask the platform again.
TEST_F(BridgeTest, AnEmptyNativeAnswerFallsBackToTheEngineIdentifierAndStoresNothing) {
  useSettings(R"({"platform_single_id": ""})");
  tw->platform().platform = PlatformId::Android;
  tw->platform().deviceUniqueIdentifier = "";
  EXPECT_EQ(call("GetDeviceSingleID"), Value(""));
  EXPECT_FALSE(store().HasKey(platform::kDeviceSingleIdKey));
}

TEST_F(BridgeTest, WebAddressesOpenOnDesktopsOnlyAndTheStorePageOnAndroidOnly) {
  // "true" stands in for the system's handler: it starts and ends at once.
  useSettings(R"({"url_handler": "true"})");
  const std::string url = "https://example.com/news";
  engine::log::Capture quiet;
  for (PlatformId p : {PlatformId::Android, PlatformId::IPhone, PlatformId::Desktop, PlatformId::Editor}) {
    SCOPED_TRACE(engine::platformName(p));
    tw->platform().platform = p;
    native->clearCalls();
    call("gotoURL", {url});
    call("OpenAppStore");
    // Stays empty for iPhone, where neither operation does anything. On the other platforms
    // exactly one of the two leaves a call.
    std::vector<DesktopNativePlatform::Call> expected;
    if (p == PlatformId::Android) expected.push_back({"activity", "", "openGooglePlay"});
    if (p == PlatformId::Desktop || p == PlatformId::Editor) expected.push_back({"openUrl", url, ""});
    EXPECT_EQ(native->calls(), expected);
  }
  // An option-like or non-web address is refused before any handler.
  tw->platform().platform = PlatformId::Desktop;
  // The last round of the loop left its openUrl call in the list.
  native->clearCalls();
  engine::log::Capture logs;
  call("gotoURL", {"--new-window=file:///etc/passwd"});
  call("gotoURL", {"file:///etc/passwd"});
  EXPECT_TRUE(native->calls().empty());
  EXPECT_TRUE(logs.contains("refused"));
}

// The result is the screen point less the position of the pivot, in canvas units.
TEST_F(BridgeTest, AScreenPointBecomesAPointOfTheRectangleRelativeToItsPivot) {
  // The canvas fills this screen, so the panel's centre lies at 1000/2 + 100 = 600 and 800/2 + 50
  // = 450, and the panel covers 500 to 700 by 400 to 500.
  engine::ui::setScreenSize({1000, 800});
  engine::GameObject* canvas = engine::GameObject::create("Canvas");
  canvas->AddComponent<engine::Canvas>();
  engine::GameObject* panel = engine::GameObject::create("Panel", canvas);
  auto* rect = panel->AddComponent<engine::RectTransform>();
  rect->sizeDelta = {200, 100};
  rect->anchoredPosition = {100, 50};  // centre of the panel at (600, 450)
  struct Case {
    glm::vec2 pivot;
    glm::vec2 screen;
    glm::vec2 expected;
  } cases[] = {
      {{0.5f, 0.5f}, {600, 450}, {0, 0}},
      {{0.5f, 0.5f}, {500, 400}, {-100, -50}},
      {{0.5f, 0.5f}, {0, 0}, {-600, -450}},
      {{0.0f, 0.0f}, {600, 450}, {100, 50}},
      {{1.0f, 1.0f}, {600, 450}, {-100, -50}},
  };
  for (const Case& c : cases) {
    rect->pivot = c.pivot;
    // Moving the pivot alone would shift the panel, so the anchored position makes up for it. For
    // pivot (0, 0) it becomes (0, 0), which puts the pivot on the corner at (500, 400), and the
    // screen point (600, 450) is then (100, 50) from it.
    rect->anchoredPosition = {100 + (c.pivot.x - 0.5f) * 200, 50 + (c.pivot.y - 0.5f) * 100};  // same place
    // The rectangle is passed by its object id, and the empty last value means no camera.
    const Value got = call("converScreenToUI", {Value(rect->id()), Value(c.screen), Value()});
    EXPECT_NEAR(got.asVector2().x, c.expected.x, 1e-3) << c.pivot.x;
    EXPECT_NEAR(got.asVector2().y, c.expected.y, 1e-3) << c.pivot.y;
  }
  // Without a rectangle the answer is the zero point, not an error.
  EXPECT_EQ(call("converScreenToUI", {Value(), Value(glm::vec2{1, 2}), Value()}), Value(glm::vec2{0, 0}));

  // Through a camera that draws on the right half of the screen, as a script asks: the canvas fills
  // that half, so its middle (750, 400) is the canvas point (500, 400).
  rect->pivot = {0.5f, 0.5f};
  // The loop ended with the pivot in the far corner, so the centred placement is restored for the
  // script calls.
  rect->anchoredPosition = {100, 50};
  auto* cam = engine::GameObject::create("UICamera")->AddComponent<engine::Camera>();
  cam->rect = {0.5f, 0, 0.5f, 1};
  frame::AppFacade::Instance().AddManager<frame::LuaManager>(frame::ManagerName::Lua);
  auto* lua = frame::AppFacade::Instance().GetManager<frame::LuaManager>(frame::ManagerName::Lua);
  // The camera is given as script text and pasted into the call. A script that fails gives an
  // empty value, which matches neither expected point, so the test fails without reading a missing
  // result.
  const auto viaScript = [&](const std::string& camera) {
    auto r = lua->vm()->eval("return Lua2CSCallPlatform.GetInstance():converScreenToUI("
                             "GameObject.Find('Canvas/Panel'):GetComponent(RectTransform), Vector2(750, 400), " +
                                 camera + ")",
                             "ui");
    return r && !r->empty() ? (*r)[0] : Value();
  };
  // The canvas point (500, 400) less the pivot at (600, 450) gives (-100, -50). Without the camera
  // the point stays (750, 400), which gives (150, -50).
  EXPECT_EQ(viaScript("GameObject.Find('UICamera'):GetComponent(Camera)"), Value(glm::vec2{-100, -50}));
  EXPECT_EQ(viaScript("nil"), Value(glm::vec2{150, -50})) << "no camera: the whole screen";
  // The screen size is shared by the whole process, so it is set back for the tests that follow.
  engine::ui::setScreenSize({1080, 1920});
}

// Both init calls run first, to show that they do not make the services appear.
TEST_F(BridgeTest, GooglePlayServicesAreNeverThere) {
  auto* gp = platform::GooglePlayServersManager::GetInstance();
  EXPECT_EQ(gp, platform::GooglePlayServersManager::GetInstance());
  engine::log::Capture logs;
  gp->initConfig();
  gp->initPlayGameServices();
  EXPECT_TRUE(logs.contains(">>>>>>>>>>>>> google play game services init config "));
  EXPECT_FALSE(gp->bExistGooglePlay());
  const engine::TypeInfo* type = engine::registry().find("GooglePlayServersManager");
  ASSERT_NE(type, nullptr);
  // Scripts can read the field but not set it.
  EXPECT_TRUE(type->findField("isExistGooglePlay")->readOnly());
}

}  // namespace
