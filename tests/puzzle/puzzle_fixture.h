// A frame test with the board's classes registered, the board state fresh, and helpers that load a
// level the way the scripts hand it over.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/value.h"
#include "engine/input/touch_input.h"
#include "puzzle/game_value.h"
#include "puzzle/puzzle_types.h"
#include "puzzle/view_factory.h"
#include "tests/frame/script_host_fixture.h"

namespace puzzle_test {

// A host function standing in for a script function.
class FnCallable : public engine::Callable {
 public:
  explicit FnCallable(std::function<engine::ValueList(std::span<const engine::Value>)> f) : f_(std::move(f)) {}
  std::vector<engine::Value> call(std::span<const engine::Value> args) const override { return f_(args); }
  bool equals(const engine::Callable& other) const override { return &other == this; }
  bool alive() const override { return true; }

 private:
  std::function<engine::ValueList(std::span<const engine::Value>)> f_;
};

inline engine::CallablePtr fn(std::function<engine::ValueList(std::span<const engine::Value>)> f) {
  return std::make_shared<FnCallable>(std::move(f));
}

// Layer `k` of a grid as script rows.
using Grid = std::vector<std::vector<int>>;

inline engine::Value rows(const Grid& g) {
  engine::ValueList out;
  for (const auto& r : g) {
    engine::ValueList row(r.begin(), r.end());
    out.emplace_back(std::move(row));
  }
  return engine::Value(std::move(out));
}

// A level table as the binder hands it over: levelType, width, height and dataList().
inline engine::Value levelTable(int type, int height, int width, std::vector<Grid> layers) {
  engine::ValueList list;
  for (const auto& g : layers) list.push_back(rows(g));
  engine::Value result(std::move(list));
  engine::ValueMap m;
  m.emplace_back("levelType", std::to_string(type));
  m.emplace_back("width", width);
  m.emplace_back("height", height);
  m.emplace_back("dataList", fn([result](std::span<const engine::Value>) { return engine::ValueList{result}; }));
  return engine::Value(std::move(m));
}

inline Grid filled(int height, int width, int v) { return Grid(height, std::vector<int>(width, v)); }

struct PuzzleTest : script_host_test::ScriptHostTest {
  PuzzleTest() {
    puzzle::registerPuzzleTypes();
    puzzle::GameValue::reset();
    engine::TouchInput::reset();
  }
  ~PuzzleTest() override {
    puzzle::GameValue::reset();
    puzzle::ViewFactory::reset();
    engine::TouchInput::reset();
  }
};

}  // namespace puzzle_test
