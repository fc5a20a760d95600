// One finger on a listener inside a scroller: the one event system decides between a click on the
// listener and a drag of the scroller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/ui_fixture.h"
#include "ui/event_trigger_listener.h"
#include "ui/table_view_types.h"
#include "ui/ui_scroller.h"

namespace {

struct PointerEventsTest : ui_test::UiTest {
  std::vector<std::string> heard;
  engine::RectTransform* content = nullptr;
  ui::UIScroller* scroller = nullptr;

  // A 400 px view in the middle of the screen, its 2000 px content centred on it, and a 100 px
  // button with a listener in the middle of the content.
  PointerEventsTest() {
    ui::registerTableViewTypes();
    engine::GameObject* view = panel("View", {540, 960}, 400);
    engine::GameObject* c = panel("Content", {540, 960}, 400, view);
    content = c->GetComponent<engine::RectTransform>();
    content->sizeDelta = {400, 2000};
    engine::GameObject* button = panel("Button", {540, 960}, 100, c);
    scroller = view->AddComponent<ui::UIScroller>();
    scroller->m_Content = content;
    ui::EventTriggerListener* l = ui::EventTriggerListener::Get(button);
    for (auto [field, name] : {std::pair{&l->onDown, "down"}, {&l->onUp, "up"}, {&l->onClick, "click"}})
      field->add(ui::hostHandler([this, name = std::string(name)](std::span<const engine::Value>) { heard.push_back(name); }));
    tw.frames(1);
  }
  std::string joined() const {
    std::string out;
    for (const auto& h : heard) out += (out.empty() ? "" : " ") + h;
    return out;
  }
};

TEST_F(PointerEventsTest, TheFingerClicksWithinTheThresholdAndDragsBeyondIt) {
  struct Case {
    const char* name;
    float by;             // upwards, in two equal moves
    const char* beforeLift;
    const char* afterLift;
    float contentMoved;   // the scroller follows from where the drag began
  };
  const Case cases[] = {
      {"held still: a click", 0, "down", "down up click", 0},
      {"the threshold itself still clicks", 10, "down", "down up click", 0},
      {"beyond it the scroller drags and the press ends at once", 60, "down up", "down up", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    heard.clear();
    const float startY = content->anchoredPosition.y;
    engine::TouchInput::down(0, {540, 960});
    engine::TouchInput::move(0, {540, 960 + c.by / 2});
    engine::TouchInput::move(0, {540, 960 + c.by});
    tw.frames(3);
    EXPECT_EQ(joined(), c.beforeLift);
    EXPECT_EQ(scroller->m_Dragging, c.by > ui::EventSystem::dragThreshold);
    EXPECT_NEAR(content->anchoredPosition.y - startY, c.contentMoved, 1e-3);
    engine::TouchInput::up(0, {540, 960 + c.by});
    tw.frames(1);
    EXPECT_EQ(joined(), c.afterLift);
    EXPECT_FALSE(scroller->m_Dragging);
    scroller->setVelocity(0);
    content->anchoredPosition.y = startY;
  }
}

}  // namespace
