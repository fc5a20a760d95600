// A world stepped by 0.1 s with a "GameManager" object, a fresh facade and a main bus that records the
// names dispatched on it; helpers to feed platform events the way `luahost run --inject` does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/platform.h"
#include "frame/event_manager.h"
#include "frame/facade.h"
#include "frame/frame_types.h"
#include "frame/lua_helper.h"
#include "frame/manager_name.h"
#include "tests/frame/frame_fixture.h"
#include "tests/support/test_world.h"

namespace lifecycle_test {

using Kind = engine::PlatformEvent::Kind;

struct LifecycleWorld : ::testing::Test {
  static constexpr double kStep = 0.1;
  testing_support::TestWorld tw{kStep};
  engine::GameObject* host = nullptr;

  LifecycleWorld() {
    frame::AppFacade::Reset();
    frame::registerFrameTypes();
    host = engine::GameObject::create("GameManager");
  }
  ~LifecycleWorld() override { frame::AppFacade::Reset(); }

  // Files the main bus and records, in order, the dispatches of each name in `names`.
  void recordBus(const std::vector<std::string>& names) {
    frame::AppFacade::Instance().AddManager<frame::EventManager>(frame::ManagerName::Event);
    frame::EventManager* bus = frame::LuaHelper::GetEventManager();
    ASSERT_NE(bus, nullptr);
    for (const std::string& n : names)
      bus->addListener(n, frame::ManyParamsAction(this, std::hash<std::string>{}(n),
                                                  [this, n](const engine::ValueList&) { dispatched.push_back(n); }));
  }

  // Delivers an event in the input phase of the next frame, and runs that frame.
  void deliver(Kind kind) {
    tw->platform().inject({kind});
    tw.frames(1);
  }

  std::vector<std::string> dispatched;
};

}  // namespace lifecycle_test
