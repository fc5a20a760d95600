// The Android back key: after a debounce, asks the scripts to show their quit panel; also pauses and
// resumes the game and quits the application for that panel.
#pragma once

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace frame {

class androidQuit : public engine::Behaviour {
 public:
  // Seconds that must pass after a handled back key before the next one is handled.
  static constexpr float kBackKeyInterval = 0.6f;

  androidQuit() : Behaviour(UpdateHook) {}

  // Set by the scripts; called with no values.
  engine::CallablePtr QuitPanel;
  // Set when QuitPanel was called; ResetPanel clears it.
  bool iscreate = false;
  // Game seconds since the last handled back key.
  float keytime = 0;

  void Update() override;

  void ResetPanel() { iscreate = false; }
  // Time scale 0 / 1.
  void GamePause();
  void GameStart();
  void APP_Quit();

  static void bind(engine::TypeRegistry::Builder<androidQuit>& c);
};

}  // namespace frame
