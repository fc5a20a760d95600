/*
 * Carries the scripts' social requests to the SDK and brings the answers back. Friend and game
 * requests go straight to the social facade, while login and binding are passed on to
 * CorvaneSDKInitManager, which owns the account state. Start takes the facade's callbacks through
 * FBInit, and destruction gives them up. A friends answer goes on to the scripts as a
 * FacebookResult event; errors and game request results end in the log.
 */
#include "platform/facebook_manager2.h"

#include <exception>

#include "engine/core/log.h"
#include "frame/event_manager.h"
#include "frame/facade.h"
#include "frame/lua_helper.h"
#include "frame/manager_name.h"
#include "platform/corvane_sdk_init_manager.h"

namespace platform {

namespace {

// Looked up anew on each call, so no pointer to the other manager is kept. The cast gives null
// both when nothing is registered under that name and when the object has another type; callers
// then do nothing.
CorvaneSDKInitManager* sessionManager() {
  auto* m = dynamic_cast<CorvaneSDKInitManager*>(frame::AppFacade::Instance().GetManager(frame::ManagerName::CorvaneSdk));
  if (!m) engine::log::warn("[corsdk] no CorvaneSDKInitManager is registered");
  return m;
}

// Social ids as texts: scripts may hand numbers too. Nothing for a value that holds no usable id.
std::vector<std::string> idsOf(const engine::Value& ids) {
  std::vector<std::string> out;
  const auto take = [&out](const engine::Value& v) {
    // Only non-empty texts and Int values count as ids; other kinds add nothing to the list.
    if (v.kind() == engine::ValueKind::String && !v.asString().empty()) out.push_back(v.asString());
    else if (v.kind() == engine::ValueKind::Int) out.push_back(std::to_string(v.asInt()));
  };
  if (ids.kind() == engine::ValueKind::List) {
    // The size check after this loop finds skipped entries: {"a", "", 7} gives two ids for three
    // entries, so the result is emptied and FBRequest refuses it.
    for (const engine::Value& v : ids.asList()) take(v);
    // One bad entry refuses the whole request rather than sending it to fewer players than meant.
    if (out.size() != ids.asList().size()) out.clear();
  } else {
    take(ids);
  }
  return out;
}

}  // namespace

FacebookManager2::~FacebookManager2() {
  // Covers a manager destroyed without OnDestroy. The comparison leaves a delegate that another
  // object has set since in place.
  if (CorvaneFacebook::Instance().delegate() == this) CorvaneFacebook::Instance().SetDelegate(nullptr);
}

void FacebookManager2::Start() { FBInit(); }

void FacebookManager2::OnDestroy() {
  if (CorvaneFacebook::Instance().delegate() == this) CorvaneFacebook::Instance().SetDelegate(nullptr);
}

void FacebookManager2::FBInit() { CorvaneFacebook::Instance().SetDelegate(this); }

void FacebookManager2::BindFBLogin() {
  if (CorvaneSDKInitManager* m = sessionManager()) m->BindFacebook();
}

void FacebookManager2::FBLogin() {
  if (CorvaneSDKInitManager* m = sessionManager()) m->ChangeAccount_FB();
}

void FacebookManager2::FBRequest(const engine::Value& ids, const std::string& message) {
  std::vector<std::string> players = idsOf(ids);
  if (players.empty()) {
    engine::log::warn("[corsdk] a game request needs one or more player ids (texts); not sent");
    return;
  }
  // Takes the callbacks again, so the answer comes here even if FBInit has not run or another
  // delegate was set since.
  CorvaneFacebook::Instance().SetDelegate(this).SendGameRequestWithPlatformId(players, message);
}

void FacebookManager2::FBGetFriends() { CorvaneFacebook::Instance().SetDelegate(this).GetGameFriends(); }

// The scripts get the SDK's JSON text, which the facade sets before this callback; the list itself
// only supplies the count for the log.
void FacebookManager2::OnGetGameFriendsSuccess(const std::vector<CorvaneFBFriend>& friends) {
  engine::log::info("[corsdk] game friends: {}, {}", friends.size(), CorvaneFBFriend::friendInfos);
  frame::EventManager* bus = frame::LuaHelper::GetEventManager();
  if (!bus) return;
  // Keeps a failing listener's exception from travelling back into the SDK's callback.
  try {
    bus->Dispatch("FacebookResult", {"FriendsData", CorvaneFBFriend::friendInfos});
  } catch (const std::exception& e) {
    engine::log::error("[corsdk] a listener of FacebookResult failed: {}", e.what());
  }
}

void FacebookManager2::OnGetGameFriendsError(const CorvaneError& error) {
  engine::log::error("[corsdk] game friends failed: error {}, {}, {}", error.ErrorCode, error.ErrorLocalizedMsg,
                     error.ErrorMsg);
}

void FacebookManager2::OnSendGameRequestSuccess(const std::string& result) {
  engine::log::info("[corsdk] game request sent: {}", result);
}

void FacebookManager2::OnSendGameRequestError(const CorvaneError& error) {
  engine::log::error("[corsdk] game request failed: error {}, {}, {}", error.ErrorCode, error.ErrorLocalizedMsg,
                     error.ErrorMsg);
}

void FacebookManager2::bind(engine::TypeRegistry::Builder<FacebookManager2>& c) {
  c.base<frame::Manager>().script();
  c.method("FBInit", &FacebookManager2::FBInit);
  c.method("BindFBLogin", &FacebookManager2::BindFBLogin);
  c.method("FBLogin", &FacebookManager2::FBLogin);
  c.method("FBRequest", &FacebookManager2::FBRequest);
  c.method("FBGetFriends", &FacebookManager2::FBGetFriends);
  c.method("FBLogout", &FacebookManager2::FBLogout);
  c.method("FBInvite", &FacebookManager2::FBInvite);
  c.method("FBGetAPPLinkUrl", &FacebookManager2::FBGetAPPLinkUrl);
  c.method("IsLoggedIn", &FacebookManager2::IsLoggedIn);
}

}  // namespace platform
