// The social manager ("FacebookManager2"): asks the publisher SDK for the player's game friends and
// sends game requests; its Facebook login and binding go through CorvaneSDKInitManager.
#pragma once

#include <string>
#include <vector>

#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "frame/base.h"
#include "platform/corvane_sdk.h"

namespace platform {

class FacebookManager2 : public frame::Manager, public ICorvaneFacebookDelegate {
 public:
  FacebookManager2() = default;
  ~FacebookManager2() override;

  void Start() override;
  void OnDestroy() override;

  // Takes the SDK's social callbacks.
  void FBInit();
  void BindFBLogin();
  void FBLogin();
  // Sends a game request to the players `ids` (a list of texts, or one text). Refused (logged) when
  // no valid id is given.
  void FBRequest(const engine::Value& ids, const std::string& message);
  void FBGetFriends();
  void FBLogout() {}
  void FBInvite() {}
  void FBGetAPPLinkUrl() {}
  bool IsLoggedIn() const { return false; }

  void OnGetGameFriendsSuccess(const std::vector<CorvaneFBFriend>& friends) override;
  void OnGetGameFriendsError(const CorvaneError& error) override;
  void OnSendGameRequestSuccess(const std::string& result) override;
  void OnSendGameRequestError(const CorvaneError& error) override;

  static void bind(engine::TypeRegistry::Builder<FacebookManager2>& c);
};

}  // namespace platform
