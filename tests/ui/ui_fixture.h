// A screen with a canvas for the UI helper tests, and taps and drags of one finger.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/input/touch_input.h"
#include "engine/ui/ui.h"
#include "tests/frame/script_host_fixture.h"
#include "ui/event_system.h"
#include "ui/ui_helper_types.h"

namespace ui_test {

// Made before the script host, so its VM sees the UI classes.
struct UiTypes {
  UiTypes() { ui::registerUiHelperTypes(); }
};

struct UiTest : UiTypes, script_host_test::ScriptHostTest {
  engine::GameObject* canvas = nullptr;

  UiTest() {
    engine::TouchInput::reset();
    ui::EventSystem::reset();
    engine::ui::setScreenSize({1080, 1920});
    canvas = engine::GameObject::create("Canvas");
    canvas->AddComponent<engine::Canvas>();
    canvas->AddComponent<engine::RectTransform>();
  }
  ~UiTest() override {
    engine::TouchInput::reset();
    ui::EventSystem::reset();
  }

  // A hit-testable rectangle centred at `at`, `size` pixels wide and high.
  engine::GameObject* panel(const std::string& name, glm::vec2 at, float size, engine::GameObject* parent = nullptr) {
    engine::GameObject* go = engine::GameObject::create(name, parent ? parent : canvas);
    auto* rt = go->AddComponent<engine::RectTransform>();
    rt->anchorMin = rt->anchorMax = {0, 0};
    if (parent) {
      const engine::Rect p = parent->GetComponent<engine::RectTransform>()->screenRect();
      at -= glm::vec2(p.x, p.y);
    }
    rt->anchoredPosition = at;
    rt->sizeDelta = {size, size};
    go->AddComponent<engine::Image>();
    return go;
  }

  void tap(glm::vec2 at) {
    engine::TouchInput::down(0, at);
    engine::TouchInput::up(0, at);
    tw.frames(2);
  }
  // Down at `from`, a move to `to`, up at `to`: three frames.
  void drag(glm::vec2 from, glm::vec2 to) {
    engine::TouchInput::down(0, from);
    engine::TouchInput::move(0, to);
    engine::TouchInput::up(0, to);
    tw.frames(3);
  }
};

}  // namespace ui_test
