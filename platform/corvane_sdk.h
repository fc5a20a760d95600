// The Corvane publisher SDK as the host sees it: four facades (core, account, social, help desk),
// each one shared instance, whose results come back later, on the main thread, to the delegate each
// facade was given. On this machine the SDK is a simulator: what each operation answers comes from
// the "corvane_sdk" setting (docs/platform.md) and tests may change it through CorvaneSimulator.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

// Account types: the guest ("express") account and a Facebook account.
enum CorvaneAccountType : int { CVAccountTypeExpress = 0, CVAccountTypeFacebook = 2 };

struct CorvaneError {
  std::int64_t ErrorCode = 0;
  std::string ErrorMsg;
  std::string ErrorLocalizedMsg;
};

// A logged-in player. `SessionKey` is a secret: it is never logged.
struct CorvaneSession {
  std::string Cvid;
  std::string SessionKey;
  std::string SnsId;
  std::string SnsName;
  std::string SnsPlatform;
  int AccountType = CVAccountTypeExpress;
};

struct CorvaneFBFriend {
  std::string id;
  std::string name;
  // The SDK's description of the game friends of the last successful request (JSON text).
  static inline std::string friendInfos;
};

// Callbacks of the core facade.
class ICorvaneSdkDelegate {
 public:
  virtual ~ICorvaneSdkDelegate() = default;
  virtual void OnSdkInstallSuccess(const std::string& message) = 0;
  virtual void OnSdkInstallError(const CorvaneError& error) = 0;
  virtual void OnReceiveNotificationMessage(const std::string&) {}
  virtual void OnPushNotificationClickBack(const std::string&) {}
  virtual void OnCorvaneSdkPushRegisterReadyMessage(const std::string&) {}
  virtual void OnReceiveMarketingMessage(const std::string&) {}
  virtual void OnCorvaneSdkUtilsGetGaidSuccess(const std::string&) {}
};

// Callbacks of the account facade.
class ICorvaneAccountDelegate {
 public:
  virtual ~ICorvaneAccountDelegate() = default;
  virtual void OnOpenSession(bool isLoggedIn) = 0;
  virtual void OnLoginSuccess(const CorvaneSession& session) = 0;
  virtual void OnLoginError(const CorvaneError& error) = 0;
  virtual void OnLogout() = 0;
  virtual void OnBindAccountSuccess(const CorvaneSession& session) = 0;
  virtual void OnBindAccountError(const CorvaneError& error) = 0;
  virtual void OnUnbindAccountSuccess(const CorvaneSession& session) = 0;
  virtual void OnUnbindAccountError(const CorvaneError& error) = 0;
  virtual void OnCloseUserCenter() {}
  virtual void OnResetPasswordSuccess(const std::string&) {}
  virtual void OnResetPasswordError(const CorvaneError&) {}
  virtual void OnGetBindInfoSuccess(const std::string&) {}
  virtual void OnGetBindInfoError(const CorvaneError&) {}
};

// Callbacks of the social facade.
class ICorvaneFacebookDelegate {
 public:
  virtual ~ICorvaneFacebookDelegate() = default;
  virtual void OnGetGameFriendsSuccess(const std::vector<CorvaneFBFriend>& friends) = 0;
  virtual void OnGetGameFriendsError(const CorvaneError& error) = 0;
  virtual void OnSendGameRequestSuccess(const std::string& result) = 0;
  virtual void OnSendGameRequestError(const CorvaneError& error) = 0;
};

class CorvaneSdk {
 public:
  static CorvaneSdk& Instance();
  bool IsSdkInstalled() const;
  // The delegate gets the results of later calls; null stops them. Returns the facade for chaining.
  CorvaneSdk& SetDelegate(ICorvaneSdkDelegate* d);
  ICorvaneSdkDelegate* delegate() const { return delegate_; }
  // Later: OnSdkInstallSuccess or OnSdkInstallError.
  void Install();
  void startGameServer();
  void endGameServer();
  void LogUserInfoUpdate(const std::string& serverId, const std::string& userId, const std::string& userName,
                         const std::string& userLevel, const std::string& userVipLevel, bool isPaidUser);

 private:
  ICorvaneSdkDelegate* delegate_ = nullptr;
};

class CorvaneAccount {
 public:
  static CorvaneAccount& Instance();
  CorvaneAccount& SetDelegate(ICorvaneAccountDelegate* d);
  ICorvaneAccountDelegate* delegate() const { return delegate_; }
  // Later: OnOpenSession(whether a player is logged in).
  void OpenSession();
  // Later: OnLoginSuccess or OnLoginError.
  void Login(int accountType);
  // Later: OnLogout.
  void Logout();
  void BindAccount(int accountType);
  void UnbindAccount(int accountType);

 private:
  ICorvaneAccountDelegate* delegate_ = nullptr;
};

class CorvaneFacebook {
 public:
  static CorvaneFacebook& Instance();
  CorvaneFacebook& SetDelegate(ICorvaneFacebookDelegate* d);
  ICorvaneFacebookDelegate* delegate() const { return delegate_; }
  // Later: OnGetGameFriendsSuccess (CorvaneFBFriend::friendInfos set first) or OnGetGameFriendsError.
  void GetGameFriends();
  // Later: OnSendGameRequestSuccess or OnSendGameRequestError.
  void SendGameRequestWithPlatformId(const std::vector<std::string>& ids, const std::string& message);

 private:
  ICorvaneFacebookDelegate* delegate_ = nullptr;
};

class CorvaneHelpshift {
 public:
  static CorvaneHelpshift& Instance();
  void ShowConversation();
};

// The simulated SDK behind the facades.
class CorvaneSimulator {
 public:
  // One operation's outcome: success, or the error it reports.
  struct Outcome {
    bool ok = true;
    CorvaneError error;
  };
  struct Config {
    // Results arrive this many frames after the call (at least 1).
    int delayFrames = 1;
    Outcome install;
    std::string installMessage = "simulated SDK installed";
    // Whether OpenSession finds a player still logged in from an earlier run.
    bool loggedInAtStart = false;
    Outcome expressLogin;
    CorvaneSession expressSession{"cv-guest-0001", "guest-session-key", "", "", "", CVAccountTypeExpress};
    Outcome facebookLogin;
    CorvaneSession facebookSession{"cv-fb-0001", "facebook-session-key", "fb-10001", "Facebook Player", "facebook",
                                   CVAccountTypeFacebook};
    Outcome bind;
    Outcome unbind;
    Outcome friends;
    std::vector<CorvaneFBFriend> friendList;
    Outcome request;
    std::string requestResult = "request sent";
  };

  // What the simulated SDK was asked, for tests and the log.
  struct State {
    bool installed = false;
    bool gameServerStarted = false;
    bool loggedIn = false;
    CorvaneSession session;
    int conversationsShown = 0;
    std::vector<std::string> userInfo;  // the last LogUserInfoUpdate, as texts
    std::vector<std::vector<std::string>> requests;  // ids of each game request sent
    std::vector<std::string> requestMessages;
  };

  static CorvaneSimulator& instance();

  Config config;
  State state;

  // Reads the config from the "corvane_sdk" setting of the current settings, forgets the state and
  // drops every result still on its way.
  void reset();
  // Reads a config from its JSON form; keys it lacks keep their defaults. Throws std::invalid_argument.
  static Config parseConfig(const nlohmann::json& value);

  // Runs `result` on the main thread config.delayFrames frames from now, unless reset() runs first.
  void later(std::function<void()> result);

 private:
  std::uint64_t generation_ = 0;
};

}  // namespace platform
