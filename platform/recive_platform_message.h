// The receiver of the platform's messages: a component on the persistent scene object
// "RecivePlatformMessage" (made by the game manager at start-up) that turns each message into a
// named event for the scripts or a stored value.
#pragma once

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "frame/base.h"

namespace platform {

// Stored platform values.
inline constexpr const char* kImagePathKey = "K9_IMG_PATH";
inline constexpr const char* kAgeGateKey = "K9_AGE_GATE";
inline constexpr const char* kPreferencesKey = "update_and_new_preferences";
inline constexpr const char* kReceiverObjectName = "RecivePlatformMessage";

class RecivePlatformMessage : public frame::Base {
 public:
  void K9GenderGateStateMessage(const std::string& payload);  // "check_gender_state"
  void K9CountryListMessage(const std::string& payload);      // "country_codde_info_event"
  void ResumGameMessage(const std::string& payload);          // time scale back to 1
  void K9ImagePathMessage(const std::string& payload);        // stores "K9_IMG_PATH"
  void OpenAutoNewsMessage(const std::string& payload);       // "Open_Auto_News_Event"
  void PlayAdState(const std::string& payload);               // "play_Ad_State"
  void AgeGateMessage(const std::string& payload);            // stores "K9_AGE_GATE"
  void UpdateAndNewPreferencesMessage(const std::string& payload);  // stores "update_and_new_preferences"
  void GoToDownloadMessage(const std::string& payload);       // "GoToDownloadOK", no values

  // Makes the "RecivePlatformMessage" object with its receiver, kept across scene loads; an existing
  // one is reused.
  static RecivePlatformMessage* create();
  // Declares every message above to the native message layer.
  static void declareMessages();

  static void bind(engine::TypeRegistry::Builder<RecivePlatformMessage>& c);
};

}  // namespace platform
