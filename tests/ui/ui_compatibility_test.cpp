// The UI compatibility switch (a component the scenes place): gestures see the UI under the finger,
// or look past it to the board behind.
#include <gtest/gtest.h>

#include <vector>

#include "engine/input/gesture_recognizer.h"
#include "engine/input/touch_input.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "tests/ui/ui_fixture.h"
#include "ui/ui_bases.h"

namespace ui_test {
namespace {

// Touches one screen point three times, with the switch untouched, then off, then on again, and
// compares what each touch start reported. A button covers the board at that point, so the picked
// object tells which of the two the gesture found.
TEST_F(UiTest, TheCompatibilitySwitchDecidesWhetherGesturesSeeTheUi) {
  auto* cam = engine::GameObject::create("Main Camera");
  cam->setTag("MainCamera");
  // The middle of the screen lies on the camera's axis, which passes through the board's centre at
  // the origin.
  cam->transform()->setPosition({0, 0, -10});
  cam->AddComponent<engine::Camera>();
  auto* board = engine::GameObject::create("Board");
  board->AddComponent<engine::BoxCollider2D>()->size = {4, 4};
  panel("Button", {540, 960}, 200);  // over the board's middle
  auto* compatibility = engine::GameObject::create("Switch")->AddComponent<ui::UICompatibility>();
  engine::GameObject::create("Recognizer")->AddComponent<engine::GestureRecognizer>();

  struct Seen {
    engine::GameObject* picked;
    bool overGui;
  };
  std::vector<Seen> seen;
  const auto token = engine::GestureRecognizer::subscribe(engine::GestureType::TouchStart, [&](engine::Gesture& g) {
    seen.push_back({g.picked(), g.isOverGui});
  });
  // A frame runs after the down and after the up, so each touch has ended before the switch
  // changes.
  const auto touch = [&] {
    engine::TouchInput::down(0, {540, 960});
    tw.frames(1);
    engine::TouchInput::up(0, {540, 960});
    tw.frames(1);
  };
  // No call has set the switch yet, so this touch checks its initial state.
  touch();
  compatibility->SetCompatibility(false);
  touch();
  compatibility->SetCompatibility(true);
  touch();
  // The handler holds a reference to the local list and must not outlive it.
  engine::GestureRecognizer::unsubscribe(token);

  // Fatal on a mismatch, because the checks below index all three entries.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].picked, engine::GameObject::Find("Canvas/Button"));
  EXPECT_TRUE(seen[0].overGui);
  EXPECT_EQ(seen[1].picked, board) << "switched off: the UI is looked past";
  EXPECT_FALSE(seen[1].overGui);
  EXPECT_TRUE(seen[2].overGui) << "switched on again";
}

}  // namespace
}  // namespace ui_test
