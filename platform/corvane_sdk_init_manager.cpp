/*
 * Takes the player from an uninstalled SDK to a login and hands the outcome to the scripts. Start
 * runs checkSdkInit, whose install answer opens a session, whose answer in turn may start a guest
 * login; each step waits for the SDK callback of the one before. The two pending flags are raised
 * when an install or login is asked for and lowered by either of its answers, which keeps the
 * automatic steps from asking twice. Since answers go to the facade's current delegate, requests
 * whose results matter here set this object as delegate first.
 */
#include "platform/corvane_sdk_init_manager.h"

#include <cstdint>
#include <exception>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/data_manager.h"
#include "frame/event_manager.h"
#include "frame/lua_helper.h"

namespace platform {

namespace {

// A listener's exception ends here, so the SDK callback that sent the event still finishes its own
// work: OnLoginSuccess, for one, stores the Facebook flag after its first event.
void dispatch(std::string_view name, const engine::ValueList& values) {
  frame::EventManager* bus = frame::LuaHelper::GetEventManager();
  if (!bus) {
    engine::log::warn("[corsdk] no event bus; {} not dispatched", name);
    return;
  }
  try {
    bus->Dispatch(name, values);
  } catch (const std::exception& e) {
    engine::log::error("[corsdk] a listener of {} failed: {}", name, e.what());
  }
}

void storeFacebookLogin(bool facebook) { frame::DataManager::store().SetInt(kFBIsLoggedInKey, facebook ? 1 : 0); }

// The player and social account of a session; never its session key.
void logSocial(std::string_view what, const CorvaneSession& s) {
  engine::log::info("[corsdk] {}: player {}, social id {}, name {}, platform {}", what, s.Cvid, s.SnsId, s.SnsName,
                    s.SnsPlatform);
}

void logError(std::string_view what, const CorvaneError& e) {
  engine::log::error("[corsdk] {}: error {}, {} ({})", what, e.ErrorCode, e.ErrorLocalizedMsg, e.ErrorMsg);
}

// A text as it is, a whole number without a decimal point, anything else empty.
std::string textOf(const engine::Value& v) {
  switch (v.kind()) {
    case engine::ValueKind::String: return v.asString();
    case engine::ValueKind::Int: return std::to_string(v.asInt());
    case engine::ValueKind::Number: {
      const double d = v.asNumber();
      if (d == static_cast<double>(static_cast<std::int64_t>(d)) && d > -9.0e15 && d < 9.0e15)
        return std::to_string(static_cast<std::int64_t>(d));
      // Fractions keep their decimals: 2.5 becomes "2.5", while 30.0 has already left above as
      // "30".
      return fmt::format("{}", d);
    }
    default: return {};
  }
}

}  // namespace

// No current world counts as no network, so the automatic guest login is not tried before a world
// exists.
bool hasNetwork() {
  engine::World* w = engine::World::currentOrNull();
  return w && w->platform().reachability() != engine::Reachability::NotReachable;
}

CorvaneSDKInitManager::~CorvaneSDKInitManager() { releaseDelegates(); }

// Gives up only the facades that still point here, so a delegate set since by another object
// stays. OnDestroy and the destructor both call this; the second call finds nothing left to
// release. Without it a late answer would go to a destroyed object.
void CorvaneSDKInitManager::releaseDelegates() {
  if (CorvaneSdk::Instance().delegate() == this) CorvaneSdk::Instance().SetDelegate(nullptr);
  if (CorvaneAccount::Instance().delegate() == this) CorvaneAccount::Instance().SetDelegate(nullptr);
}

void CorvaneSDKInitManager::Start() { checkSdkInit(); }

void CorvaneSDKInitManager::OnDestroy() { releaseDelegates(); }

void CorvaneSDKInitManager::checkSdkInit() {
  CorvaneSdk& sdk = CorvaneSdk::Instance();
  if (!sdk.IsSdkInstalled()) {
    // One install at a time: a second call while the first has not answered waits for it.
    if (sdk.delegate() == this && installPending_) return;
    // Raised before the install is asked for and lowered by both install callbacks, so after a
    // failure another checkSdkInit call can try again.
    installPending_ = true;
    sdk.SetDelegate(this).Install();
    return;
  }
  // Nothing is queued when a condition fails: without network the call simply ends, and a later
  // checkSdkInit has to ask again.
  if (hasNetwork() && !isLogined && !loginPending_) login(CVAccountTypeExpress);
}

// Does not test loginPending_ itself; the guest paths in checkSdkInit and OnOpenSession do that
// before they call it.
void CorvaneSDKInitManager::login(int accountType) {
  loginPending_ = true;
  CorvaneAccount::Instance().SetDelegate(this).Login(accountType);
}

void CorvaneSDKInitManager::StartGameCorvaneServer() { CorvaneSdk::Instance().startGameServer(); }

void CorvaneSDKInitManager::EndGameCorvaneSever() {
  engine::log::info(">>>>>>>>>>>>>>>>> call end game server<<<<<<<<<<<");
  CorvaneSdk::Instance().endGameServer();
}

void CorvaneSDKInitManager::BindFacebook() { CorvaneAccount::Instance().SetDelegate(this).BindAccount(CVAccountTypeFacebook); }

void CorvaneSDKInitManager::unBindFacebook() {
  CorvaneAccount::Instance().SetDelegate(this).UnbindAccount(CVAccountTypeFacebook);
}

// The logout answer comes later, so isLogined is cleared here at once for scripts that read it.
// The login is asked for without waiting for OnLogout, and its pending flag keeps checkSdkInit
// from starting a guest login in the meantime.
void CorvaneSDKInitManager::ChangeAccount_FB() {
  CorvaneAccount::Instance().SetDelegate(this).Logout();
  isLogined = false;
  login(CVAccountTypeFacebook);
}

void CorvaneSDKInitManager::showConversation(const engine::Value& serverId, const engine::Value& userId,
                                             const engine::Value& userName, const engine::Value& userLevel,
                                             const engine::Value& userVipLevel, bool isPaidUser) {
  // The player's data goes out before the conversation is opened. A level handed over as the
  // number 30.0 arrives as "30", and a value that is neither text nor number arrives as an empty
  // text.
  CorvaneSdk::Instance().LogUserInfoUpdate(textOf(serverId), textOf(userId), textOf(userName), textOf(userLevel),
                                           textOf(userVipLevel), isPaidUser);
  CorvaneHelpshift::Instance().ShowConversation();
}

void CorvaneSDKInitManager::OnSdkInstallSuccess(const std::string& message) {
  installPending_ = false;
  engine::log::info("[corsdk] SDK successfully installed, message: {}.", message);
  // The account delegate has to be set before OpenSession, because OnOpenSession is delivered
  // through it and decides on the guest login.
  CorvaneAccount::Instance().SetDelegate(this);
  CorvaneSdk::Instance().startGameServer();
  CorvaneAccount::Instance().OpenSession();
}

void CorvaneSDKInitManager::OnSdkInstallError(const CorvaneError& error) {
  installPending_ = false;
  engine::log::error("[corsdk] SDK failed to installed, error: {}.", error.ErrorLocalizedMsg);
}

// This handler and the three after it only log, at warning level; no event goes to the scripts.
void CorvaneSDKInitManager::OnReceiveNotificationMessage(const std::string& message) {
  engine::log::warn("[corsdk] notification message: {}", message);
}

void CorvaneSDKInitManager::OnPushNotificationClickBack(const std::string& message) {
  engine::log::warn("[corsdk] push notification clicked: {}", message);
}

void CorvaneSDKInitManager::OnCorvaneSdkPushRegisterReadyMessage(const std::string& message) {
  engine::log::warn("[corsdk] push registration ready: {}", message);
}

void CorvaneSDKInitManager::OnReceiveMarketingMessage(const std::string& message) {
  engine::log::warn("[corsdk] marketing message: {}", message);
}

// A login already on its way wins: if a Facebook login was asked for while the session was being
// opened, no guest login is started on top of it.
void CorvaneSDKInitManager::OnOpenSession(bool isLoggedIn) {
  if (!isLoggedIn && hasNetwork() && !loginPending_) login(CVAccountTypeExpress);
}

void CorvaneSDKInitManager::OnLoginSuccess(const CorvaneSession& session) {
  loginPending_ = false;
  // A session without a player is no login, whatever the SDK calls it.
  if (session.Cvid.empty()) {
    isLogined = false;
    engine::log::error("[corsdk] login answered without a player id; treated as a failed login");
    return;
  }
  // Set before the events go out, so a listener that reads isLogined already sees true.
  isLogined = true;
  // Sent for guest and Facebook logins alike; only the Facebook branch adds a FacebookResult
  // event.
  dispatch("CorvaneSDK_Login_Success", {"loginsuccess"});
  if (session.AccountType == CVAccountTypeFacebook) {
    // Stored before FacebookResult is sent, so listeners of that event read 1.
    storeFacebookLogin(true);
    logSocial("facebook login", session);
    // The first value names the kind of result and the second carries it. FacebookManager2 sends
    // the same event with "FriendsData", so listeners have to look at the first value.
    dispatch("FacebookResult", {"RawResult", session.SnsId});
  } else {
    // Clears the 1 that an earlier Facebook login or binding may have left in the store.
    storeFacebookLogin(false);
    engine::log::info("[corsdk] guest login: player {}", session.Cvid);
  }
}

// With both flags down, the next checkSdkInit may log in again; nothing here repeats the login by
// itself.
void CorvaneSDKInitManager::OnLoginError(const CorvaneError& error) {
  loginPending_ = false;
  isLogined = false;
  logError("login failed", error);
}

void CorvaneSDKInitManager::OnLogout() {
  isLogined = false;
  engine::log::info("[corsdk] logged out");
}

// Reports a binding to the scripts just as a Facebook login is reported, but leaves isLogined
// alone, since binding is not a login.
void CorvaneSDKInitManager::OnBindAccountSuccess(const CorvaneSession& session) {
  logSocial("facebook bound", session);
  storeFacebookLogin(true);
  dispatch("FacebookResult", {"RawResult", session.SnsId});
}

void CorvaneSDKInitManager::OnBindAccountError(const CorvaneError& error) { logError("binding failed", error); }

void CorvaneSDKInitManager::OnUnbindAccountSuccess(const CorvaneSession& session) {
  engine::log::info("[corsdk] facebook unbound: player {}", session.Cvid);
}

void CorvaneSDKInitManager::OnUnbindAccountError(const CorvaneError& error) { logError("unbinding failed", error); }

// The quoted names are what scripts use, so a changed spelling, even of "EndGameCorvaneSever",
// changes the script interface. The SDK callbacks and login are not registered here.
void CorvaneSDKInitManager::bind(engine::TypeRegistry::Builder<CorvaneSDKInitManager>& c) {
  c.base<frame::Manager>().script();
  c.field("isLogined", &CorvaneSDKInitManager::isLogined, engine::Script);
  c.method("checkSdkInit", &CorvaneSDKInitManager::checkSdkInit);
  c.method("StartGameCorvaneServer", &CorvaneSDKInitManager::StartGameCorvaneServer);
  c.method("EndGameCorvaneSever", &CorvaneSDKInitManager::EndGameCorvaneSever);
  c.method("BindFacebook", &CorvaneSDKInitManager::BindFacebook);
  c.method("unBindFacebook", &CorvaneSDKInitManager::unBindFacebook);
  c.method("ChangeAccount_FB", &CorvaneSDKInitManager::ChangeAccount_FB);
  c.method("showConversation", &CorvaneSDKInitManager::showConversation);
}

}  // namespace platform
