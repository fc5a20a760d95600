// The engine kinds scripts reach as static tables: Time, Application, Screen, SystemInfo, Debug,
// PlayerPrefs and Random. They read the current world, its platform service and the preference store.
#pragma once

namespace engine {
class Preferences;
}

namespace script {

// Registers the tag classes of the engine kinds with the type registry (idempotent).
void registerEngineKinds();

// The step of the fixed-step event, in game seconds (Time.fixedDeltaTime; 0.02 by default).
double fixedDeltaTime();

// The store behind PlayerPrefs; null (the default) opens "playerprefs.db" in the platform's data
// folder at first use, or an in-memory store when there is none. Not owned.
void usePreferences(engine::Preferences* preferences);

// What Screen reports. The host sets it from its window or device; a phone in portrait by default.
// The screen's size is the engine's (engine::ui::screenSize), which cameras and UI read too.
struct ScreenInfo {
  float dpi = 326;
  int sleepTimeout = -1;  // -1: never sleep
};
ScreenInfo& screen();

}  // namespace script
