// A frame world with a data folder, the main event bus, the platform classes and a fresh desktop
// native platform and SDK simulator for each test; records the events the scripts would see.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/content/settings.h"
#include "engine/platform/native_platform.h"
#include "frame/data_manager.h"
#include "frame/event_manager.h"
#include "frame/facade.h"
#include "frame/manager_name.h"
#include "platform/corvane_sdk.h"
#include "platform/platform_types.h"
#include "tests/frame/frame_fixture.h"
#include "tests/support/test_world.h"

namespace platform_test {

struct PlatformTest : frame_test::FrameTest {
  struct Event {
    std::string name;
    engine::ValueList values;
  };

  testing_support::TempDir data;
  engine::DesktopNativePlatform* native = nullptr;
  std::unique_ptr<engine::NativePlatform> previousNative;
  std::unique_ptr<engine::SettingsScope> settings;
  frame::EventManager* bus = nullptr;
  std::vector<Event> events;

  explicit PlatformTest(const std::string& settingsJson = "{}") {
    tw->platform().dataFolder = data.str();
    tw->platform().deviceUniqueIdentifier = "engine-device-id";
    useSettings(settingsJson);
    auto desktop = std::make_unique<engine::DesktopNativePlatform>();
    native = desktop.get();
    previousNative = engine::NativePlatform::install(std::move(desktop));
    platform::registerPlatformTypes();
    frame::AppFacade::Instance().AddManager<frame::EventManager>(frame::ManagerName::Event);
    bus = frame::AppFacade::Instance().GetManager<frame::EventManager>(frame::ManagerName::Event);
  }
  ~PlatformTest() override {
    platform::CorvaneSimulator::instance().reset();
    frame::DataManager::closeStore();
    engine::NativePlatform::install(std::move(previousNative));
  }

  // Replaces the settings (a JSON object) and gives the SDK simulator a fresh start with them.
  void useSettings(const std::string& json) {
    engine::Settings s;
    s.overlayText(json, "test-settings.json");
    settings.reset();
    settings = std::make_unique<engine::SettingsScope>(std::move(s));
    platform::CorvaneSimulator::instance().reset();
  }

  // Records every dispatch of `name`.
  void listen(const std::string& name) {
    bus->addListener(name, frame::ManyParamsAction(this, std::hash<std::string>{}(name), [this, name](const engine::ValueList& v) {
      events.push_back({name, v});
    }));
  }
  std::vector<Event> eventsNamed(const std::string& name) const {
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.name == name) out.push_back(e);
    return out;
  }

  frame::EncryptedPreferences& store() { return frame::DataManager::store(); }
};

}  // namespace platform_test
