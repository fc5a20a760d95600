// The scripts' road to the phone platform: Lua2CSCallPlatform (device identity, the store page, web
// addresses, the screen-to-UI conversion, and the advertising, age-gate, privacy and news operations,
// which in this build accept their arguments and give fixed answers) and GooglePlayServersManager.
#pragma once

#include <cstdint>
#include <string>

#include <glm/glm.hpp>

#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace engine {
class Camera;
class RectTransform;
}

namespace platform {

// The key of the stored device identifier.
inline constexpr const char* kDeviceSingleIdKey = "DeviceSingleID";
// The Android application class and its identifier method; the activity's store-page method.
inline constexpr const char* kAndroidApplicationClass = "com.tq.brightvale.PellApplication";
inline constexpr const char* kGetSingleIdMethod = "GetSingleId";
inline constexpr const char* kOpenGooglePlayMethod = "openGooglePlay";

class Lua2CSCallPlatform : public engine::Object {
 public:
  // The single instance, made on first use.
  static Lua2CSCallPlatform* GetInstance();

  // The stored "DeviceSingleID"; else, on Android the application class's "GetSingleId" and on iOS
  // the platform's vendor identifier, stored once obtained; else the engine's device identifier
  // (not stored).
  std::string GetDeviceSingleID();
  // Opens an http(s) address with the system's handler; nothing on Android and iOS.
  void gotoURL(const std::string& address);
  // Android: the activity's "openGooglePlay".
  void OpenAppStore();
  // The point of `rect`'s local coordinates (relative to its pivot) under `screenPoint` as `camera`
  // sees it: the rectangle's canvas fills the camera's part of the screen (the whole screen without a
  // camera). A missing rectangle answers (0, 0).
  glm::vec2 converScreenToUI(engine::RectTransform* rect, glm::vec2 screenPoint, const engine::Camera* camera);
  std::int64_t createPlayId() const { return _playerId; }

  // Fixed answers.
  std::string getEprivacy() const { return "0"; }
  std::string getProvi() const { return "0"; }
  std::string getAutoNewsOnReady() const { return "0"; }
  std::string getManulNewsOnReady() const { return "0"; }
  std::string getUDIDHash() const { return ""; }
  std::string getManualImagePath() const { return ""; }
  std::string getGdprConsentProvidersFromSetting() const { return ""; }
  int GetK9SDKInitState() const { return 1; }
  bool isExistManualNewsIconFile(const engine::Value&) const { return true; }
  bool isNotificationOpen() const { return true; }
  bool BAndroidDeviceUsableSpace(const engine::Value&) const { return true; }
  bool isPassAgeGatye() const { return false; }
  bool IsRequestAd() const { return false; }
  bool IOSOtherDevice() const { return false; }
  bool IsLoadAdSuccess() const { return false; }
  bool isIOS5() const { return false; }
  bool isAdTrackingDisabled() const { return false; }
  bool FBShowControl() const { return false; }
  bool isEngineEditor() const { return false; }

  static void bind(engine::TypeRegistry::Builder<Lua2CSCallPlatform>& c);

 private:
  Lua2CSCallPlatform() = default;
  std::int64_t _playerId = 0;
};

class GooglePlayServersManager : public engine::Object {
 public:
  static GooglePlayServersManager* GetInstance();
  // Logs ">>>>>>>>>>>>> google play game services init config ".
  void initConfig();
  void initPlayGameServices() {}
  bool bExistGooglePlay() const { return isExistGooglePlay; }

  bool isExistGooglePlay = false;

  static void bind(engine::TypeRegistry::Builder<GooglePlayServersManager>& c);

 private:
  GooglePlayServersManager() = default;
};

}  // namespace platform
