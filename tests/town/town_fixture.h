// A town test: a world on a quarter-second clock (binary-exact times), the frame's facade and a
// real script host whose Lua code stands in for the game's scripts, and the town's classes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/animation/animation.h"
#include "engine/animation/animation_clip.h"
#include "engine/content/builtin_resources.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/app_const.h"
#include "frame/facade.h"
#include "frame/game_manager.h"
#include "frame/lua_manager.h"
#include "frame/manager_name.h"
#include "script/vm.h"
#include "tests/frame/lua_runner.h"
#include "tests/support/test_world.h"
#include "town/town_support.h"
#include "town/town_types.h"

namespace town_test {

inline std::string joined(const std::vector<std::string>& xs) {
  std::string out;
  for (const auto& x : xs) out += (out.empty() ? "" : " ") + x;
  return out;
}

struct TownTest : ::testing::Test, frame_test::LuaRunner {
  testing_support::TestWorld tw;
  testing_support::TempDir data, content;

  explicit TownTest(double step = 0.25) : tw(step) {
    frame::AppFacade::Reset();
    frame::AppConst::resetToDefaults();
    frame::AppConst::packageType = 1;
    town::registerTownTypes();
    frame::GameManager::initialize = false;
    tw->platform().dataFolder = data.str();
    tw->platform().contentFolder = content.str();
    tw->time().maximumDeltaTime = 100;
    engine::GameObject::create("GameManager");
    town::seedTownRandom(20261223);
  }
  ~TownTest() override {
    engine::BuiltinResources::UnloadAll();
    frame::AppFacade::Reset();
    frame::AppConst::resetToDefaults();
  }

  std::string text(const std::string& expr) { return eval(expr).asString(); }

  static std::shared_ptr<engine::AnimationClip> clip(const std::string& name, float length,
                                                     engine::WrapMode mode = engine::WrapMode::Once) {
    return engine::AnimationClip::create(name, length, 30, mode);
  }
  // A clip that tells the recorder on its object when it starts: an event at 0 calling Started(name).
  static std::shared_ptr<engine::AnimationClip> marked(const std::string& name, float length,
                                                       engine::WrapMode mode = engine::WrapMode::Once) {
    auto c = clip(name, length, mode);
    c->AddEvent({0, "Started", 0, 0, name});
    return c;
  }
};

// Writes down what the clip events on its object call, as "<name>@<frame>".
class Recorder : public engine::Behaviour {
 public:
  Recorder() : Behaviour(NoFrameHooks) {}
  std::vector<std::string> seen;
  void Started(const std::string& name) {
    seen.push_back(name + "@" + std::to_string(engine::World::current().time().frameCount));
  }
  static void bind(engine::TypeRegistry::Builder<Recorder>& c) {
    c.base<engine::Behaviour>();
    c.method("Started", &Recorder::Started);
  }
  static void registerOnce() { engine::registry().add<Recorder>("test.Recorder"); }
};

}  // namespace town_test
