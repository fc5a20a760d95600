/*
 * Gives the scripts two shared objects for talking to the device: one for the device id, web
 * addresses, the store page and screen coordinates, the other for Google Play game services.
 * Scripts fetch each through its static GetInstance, which creates it on first use. Methods that
 * depend on the device ask currentPlatform and then go through engine::NativePlatform. The bind
 * functions decide which names scripts can call, including a table of names that do nothing.
 */
#include "platform/platform_bridge.h"

#include <span>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/platform/native_platform.h"
#include "engine/render/camera.h"
#include "engine/ui/ui.h"
#include "frame/data_manager.h"

namespace platform {

namespace {

// Without a world the answer is Desktop, so the Android and iPhone branches below are not taken.
engine::PlatformId currentPlatform() {
  engine::World* w = engine::World::currentOrNull();
  return w ? w->platform().platform : engine::PlatformId::Desktop;
}

// Operations the scripts call on every platform that have nothing to do in this build: any
// arguments, no result.
engine::ValueList noEffect(engine::Object*, std::span<const engine::Value>) { return {}; }

// bind registers each of these names with noEffect, so a further do-nothing operation needs only
// an entry here.
constexpr const char* kNoEffect[] = {
    "playAd", "playBanner", "playInterstitial", "loadRewardAd", "testAds", "addAndSendEventToK9", "FromCSTOIOSEvent",
    "checkAgeGate", "sendAgeGate", "setGdprInfo", "setCountryCode", "openManaulNews", "openAutoNews", "hadEnterLuaCode",
    "registNotificationSettings", "sendGameUserIdToK9", "changeCheckBoxAd", "IOSTestCrash", "DownloadTip"};

}  // namespace

// ---- Lua2CSCallPlatform ----

Lua2CSCallPlatform* Lua2CSCallPlatform::GetInstance() {
  // Never destroyed: scripts may hold its handle until the very end.
  static Lua2CSCallPlatform* instance = new Lua2CSCallPlatform;
  // Typed once the registry knows the class (a call before registration leaves it untyped).
  if (!instance->type()) instance->setType(engine::registry().find<Lua2CSCallPlatform>());
  return instance;
}

// Tries three sources in order: the id stored earlier, the id from the phone's own system, and the
// engine's device identifier. Once an id has been stored, later calls return it without asking the
// system again.
std::string Lua2CSCallPlatform::GetDeviceSingleID() {
  frame::EncryptedPreferences& store = frame::DataManager::store();
  std::string id = store.GetString(kDeviceSingleIdKey, "");
  if (id.empty()) {
    const engine::PlatformId p = currentPlatform();
    if (p == engine::PlatformId::Android)
      id = engine::NativePlatform::current().callApplicationString(kAndroidApplicationClass, kGetSingleIdMethod);
    else if (p == engine::PlatformId::IPhone)
      id = engine::NativePlatform::current().vendorIdentifier();
    // An empty answer is not stored, so the next call asks the system again.
    if (!id.empty()) store.SetString(kDeviceSingleIdKey, id);
  }
  // Reached on platforms other than Android and iPhone when nothing is stored, or when the phone
  // gave no id. This fallback is not stored, so a system id obtained later can still take its
  // place. With no world either, the result is empty, and callers must be ready for that.
  if (id.empty()) {
    engine::World* w = engine::World::currentOrNull();
    return w ? w->platform().deviceUniqueIdentifier : std::string();
  }
  return id;
}

// Does nothing on Android and iPhone; on other platforms, or with no world, the address is opened.
void Lua2CSCallPlatform::gotoURL(const std::string& address) {
  const engine::PlatformId p = currentPlatform();
  if (p == engine::PlatformId::Android || p == engine::PlatformId::IPhone) return;
  engine::NativePlatform::current().openUrl(address);
}

void Lua2CSCallPlatform::OpenAppStore() {
  if (currentPlatform() != engine::PlatformId::Android) return;
  engine::NativePlatform::current().callActivity(kOpenGooglePlayMethod);
}

glm::vec2 Lua2CSCallPlatform::converScreenToUI(engine::RectTransform* rect, glm::vec2 screenPoint,
                                              const engine::Camera* camera) {
  // A missing rect gives zero, which is also the answer for a point exactly on the pivot, so
  // callers cannot tell the two apart by the result.
  if (!rect) return {0.0f, 0.0f};
  // A canvas seen through a camera fills that camera's part of the screen: the point is taken from the
  // camera's viewport onto the canvas first.
  if (camera) screenPoint = glm::vec2(camera->ScreenToViewportPoint(glm::vec3(screenPoint, 0))) * engine::Camera::screenSize();
  const engine::Rect r = rect->screenRect();
  // The pivot is a fraction of the rect's size. A rect at (100, 50) of 200 by 80 with pivot (0.5,
  // 0.5) has its pivot at (200, 90), so the point (250, 100) gives (50, 10).
  const glm::vec2 pivotOnScreen{r.x + rect->pivot.x * r.width, r.y + rect->pivot.y * r.height};
  // The offset stays in the units of screenRect; no canvas scale or rotation is applied to it.
  return screenPoint - pivotOnScreen;
}

void Lua2CSCallPlatform::bind(engine::TypeRegistry::Builder<Lua2CSCallPlatform>& c) {
  // Unlike the managers, this class registers no base; scripts reach its one object through
  // GetInstance.
  c.script();
  c.staticMethod("GetInstance", &Lua2CSCallPlatform::GetInstance);
  c.method("GetDeviceSingleID", &Lua2CSCallPlatform::GetDeviceSingleID);
  c.method("gotoURL", &Lua2CSCallPlatform::gotoURL);
  c.method("OpenAppStore", &Lua2CSCallPlatform::OpenAppStore);
  c.method("converScreenToUI", &Lua2CSCallPlatform::converScreenToUI);
  c.method("createPlayId", &Lua2CSCallPlatform::createPlayId);
  c.method("getEprivacy", &Lua2CSCallPlatform::getEprivacy);
  c.method("getProvi", &Lua2CSCallPlatform::getProvi);
  c.method("getAutoNewsOnReady", &Lua2CSCallPlatform::getAutoNewsOnReady);
  c.method("getManulNewsOnReady", &Lua2CSCallPlatform::getManulNewsOnReady);
  c.method("getUDIDHash", &Lua2CSCallPlatform::getUDIDHash);
  c.method("getManualImagePath", &Lua2CSCallPlatform::getManualImagePath);
  c.method("getGdprConsentProvidersFromSetting", &Lua2CSCallPlatform::getGdprConsentProvidersFromSetting);
  c.method("GetK9SDKInitState", &Lua2CSCallPlatform::GetK9SDKInitState);
  c.method("isExistManualNewsIconFile", &Lua2CSCallPlatform::isExistManualNewsIconFile);
  c.method("isNotificationOpen", &Lua2CSCallPlatform::isNotificationOpen);
  c.method("BAndroidDeviceUsableSpace", &Lua2CSCallPlatform::BAndroidDeviceUsableSpace);
  c.method("isPassAgeGatye", &Lua2CSCallPlatform::isPassAgeGatye);
  c.method("IsRequestAd", &Lua2CSCallPlatform::IsRequestAd);
  c.method("IOSOtherDevice", &Lua2CSCallPlatform::IOSOtherDevice);
  c.method("IsLoadAdSuccess", &Lua2CSCallPlatform::IsLoadAdSuccess);
  c.method("isIOS5", &Lua2CSCallPlatform::isIOS5);
  c.method("isAdTrackingDisabled", &Lua2CSCallPlatform::isAdTrackingDisabled);
  c.method("FBShowControl", &Lua2CSCallPlatform::FBShowControl);
  c.method("isEngineEditor", &Lua2CSCallPlatform::isEngineEditor);
  // Runs after the real methods are registered; the names come from kNoEffect, and all of them
  // share one function.
  for (const char* name : kNoEffect) c.rawMethod(name, &noEffect, false);
}

// ---- GooglePlayServersManager ----

GooglePlayServersManager* GooglePlayServersManager::GetInstance() {
  // Never destroyed: scripts may hold its handle until the very end.
  static GooglePlayServersManager* instance = new GooglePlayServersManager;
  // Typed once the registry knows the class (a call before registration leaves it untyped).
  if (!instance->type()) instance->setType(engine::registry().find<GooglePlayServersManager>());
  return instance;
}

// Only writes a log line; no state changes, so repeated calls do no more than log again.
void GooglePlayServersManager::initConfig() {
  engine::log::info(">>>>>>>>>>>>> google play game services init config ");
}

void GooglePlayServersManager::bind(engine::TypeRegistry::Builder<GooglePlayServersManager>& c) {
  c.script();
  c.staticMethod("GetInstance", &GooglePlayServersManager::GetInstance);
  c.method("initConfig", &GooglePlayServersManager::initConfig);
  c.method("initPlayGameServices", &GooglePlayServersManager::initPlayGameServices);
  c.method("bExistGooglePlay", &GooglePlayServersManager::bExistGooglePlay);
  // Scripts can read this field but not set it.
  c.field("isExistGooglePlay", &GooglePlayServersManager::isExistGooglePlay, engine::Script | engine::ReadOnly);
}

}  // namespace platform
