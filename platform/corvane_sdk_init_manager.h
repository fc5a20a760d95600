// The publisher SDK session manager ("CorvaneSDKInitManager"): installs the SDK, logs the player in
// as a guest or with Facebook, binds and unbinds a Facebook account, and opens the support
// conversation. Results reach the scripts as "CorvaneSDK_Login_Success" and "FacebookResult" events
// and as the stored "FBIsLoggedIn".
#pragma once

#include <string>

#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "frame/base.h"
#include "platform/corvane_sdk.h"

namespace platform {

inline constexpr const char* kFBIsLoggedInKey = "FBIsLoggedIn";

class CorvaneSDKInitManager : public frame::Manager, public ICorvaneSdkDelegate, public ICorvaneAccountDelegate {
 public:
  CorvaneSDKInitManager() = default;
  ~CorvaneSDKInitManager() override;

  bool isLogined = false;

  // The first frame runs the SDK start.
  void Start() override;
  void OnDestroy() override;

  // Installs the SDK when it is not; otherwise, with network and nobody logged in, logs in as a guest.
  void checkSdkInit();
  void StartGameCorvaneServer();
  void EndGameCorvaneSever();
  void BindFacebook();
  void unBindFacebook();
  // Logs out and logs in with Facebook.
  void ChangeAccount_FB();
  // The player information goes to the SDK as texts: scripts may hand numbers (levels, ids) too.
  void showConversation(const engine::Value& serverId, const engine::Value& userId, const engine::Value& userName,
                        const engine::Value& userLevel, const engine::Value& userVipLevel, bool isPaidUser);

  // True while a login asked of the SDK has not answered.
  bool loginPending() const { return loginPending_; }

  // SDK callbacks.
  void OnSdkInstallSuccess(const std::string& message) override;
  void OnSdkInstallError(const CorvaneError& error) override;
  void OnReceiveNotificationMessage(const std::string& message) override;
  void OnPushNotificationClickBack(const std::string& message) override;
  void OnCorvaneSdkPushRegisterReadyMessage(const std::string& message) override;
  void OnReceiveMarketingMessage(const std::string& message) override;
  void OnOpenSession(bool isLoggedIn) override;
  void OnLoginSuccess(const CorvaneSession& session) override;
  void OnLoginError(const CorvaneError& error) override;
  void OnLogout() override;
  void OnBindAccountSuccess(const CorvaneSession& session) override;
  void OnBindAccountError(const CorvaneError& error) override;
  void OnUnbindAccountSuccess(const CorvaneSession& session) override;
  void OnUnbindAccountError(const CorvaneError& error) override;

  static void bind(engine::TypeRegistry::Builder<CorvaneSDKInitManager>& c);

 private:
  void login(int accountType);
  void releaseDelegates();
  bool loginPending_ = false;
  bool installPending_ = false;
};

// Whether the device has network access now.
bool hasNetwork();

}  // namespace platform
