// A world with a "GameManager" object and a fresh facade, registry and settings for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/value.h"
#include "frame/app_const.h"
#include "frame/facade.h"
#include "frame/frame_types.h"
#include "frame/script_bridge.h"
#include "tests/support/test_world.h"

namespace frame_test {

struct FrameTest : ::testing::Test {
  testing_support::TestWorld tw;
  engine::GameObject* host = nullptr;

  FrameTest() {
    frame::AppFacade::Reset();
    frame::AppConst::resetToDefaults();
    // A test package: the game manager leaves the engine log on, so tests can read it.
    frame::AppConst::packageType = 1;
    frame::registerFrameTypes();
    host = engine::GameObject::create("GameManager");
  }
  ~FrameTest() override {
    frame::AppFacade::Reset();
    frame::AppConst::resetToDefaults();
  }
};

// A stand-in for a script function: records each call's arguments; `id` is the function's identity,
// so two wrappers with the same id are the same function.
class TestCallable : public engine::Callable {
 public:
  explicit TestCallable(int id, std::shared_ptr<std::vector<engine::ValueList>> calls = nullptr)
      : id_(id), calls_(calls ? std::move(calls) : std::make_shared<std::vector<engine::ValueList>>()) {}
  std::vector<engine::Value> call(std::span<const engine::Value> args) const override {
    calls_->emplace_back(args.begin(), args.end());
    return {};
  }
  bool equals(const engine::Callable& other) const override {
    auto* o = dynamic_cast<const TestCallable*>(&other);
    return o && o->id_ == id_;
  }
  bool alive() const override { return alive_; }
  void kill() { alive_ = false; }
  const std::vector<engine::ValueList>& calls() const { return *calls_; }

 private:
  int id_;
  std::shared_ptr<std::vector<engine::ValueList>> calls_;
  bool alive_ = true;
};

// Records what the host asks of the scripts.
class RecordingBridge : public frame::ScriptBridge {
 public:
  struct Call {
    std::string module, function;
    engine::ValueList args;
  };
  std::vector<Call> calls;
  RecordingBridge() { install(this); }
  ~RecordingBridge() override { install(nullptr); }
  engine::ValueList callMethod(std::string_view module, std::string_view function,
                               std::span<const engine::Value> args) override {
    calls.push_back({std::string(module), std::string(function), {args.begin(), args.end()}});
    return {true};
  }
};

}  // namespace frame_test
