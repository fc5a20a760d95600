// The scroller: dragging with the rubber band, spring-back, inertia, the wheel, the normalized
// position and its change reports, driven frame by frame on the fixed clock.
#include <cmath>

#include "tests/ui/table_view_fixture.h"

namespace {

using ui::UIScroller;
using table_view_test::CanvasTest;

// Counts the position-changed reports of a scroller.
class CountingScroller : public UIScroller {
 public:
  int reports = 0;
  float last = -1;
  void OnPositionChanged(float v) override {
    ++reports;
    last = v;
  }
};

struct UIScrollerTest : CanvasTest {
  engine::GameObject* view = nullptr;
  engine::RectTransform* content = nullptr;
  CountingScroller* scroller = nullptr;

  // A vertical scroller whose content hangs from the view's top edge.
  void make(glm::vec2 contentSize, UIScroller::Direction direction = UIScroller::Direction::Vertical,
            UIScroller::MovementType movement = UIScroller::MovementType::Elastic) {
    engine::registry().add<CountingScroller>("test.CountingScroller").base = engine::registry().find<UIScroller>();
    view = box("View", canvas, {viewW, viewH});
    view->SetActive(false);
    engine::GameObject* c = box("Content", view, contentSize, {0.0f, 1.0f});
    content = c->GetComponent<engine::RectTransform>();
    content->anchorMin = content->anchorMax = {0.0f, 1.0f};
    scroller = view->AddComponent<CountingScroller>();
    scroller->m_Content = content;
    scroller->m_Direction = direction;
    scroller->m_MovementType = movement;
    view->SetActive(true);
    tw.frames(1);
  }
  ui::PointerEventData record;
  ui::PointerEventData& at(glm::vec2 p) {
    record.position = p;
    return record;
  }
  // Drags by `by` screen pixels in one drag event and holds.
  void drag(glm::vec2 by) {
    scroller->OnInitializePotentialDrag(at(viewCenter));
    scroller->OnBeginDrag(at(viewCenter));
    scroller->OnDrag(at(viewCenter + by));
  }
  void release() { scroller->OnEndDrag(at(viewCenter)); }
};

TEST_F(UIScrollerTest, DraggingPastTheTopStretchesLikeARubberBandAndSpringsBack) {
  make({viewW, 2000});
  drag({0, -100});  // pulls the content down, past its top
  // 100 units past the end in a 500-unit view show as 500 * (1 - 1 / 1.11).
  EXPECT_NEAR(content->anchoredPosition.y, -500.0f * (1.0f - 1.0f / 1.11f), 1e-3);
  tw.frames(60);  // the speed measured while the finger pulled has died down
  EXPECT_NEAR(content->anchoredPosition.y, -49.55f, 0.01) << "the finger holds it";
  release();
  float previous = content->anchoredPosition.y;
  for (int i = 1; i <= 60; ++i) {
    tw.frames(1);
    const float y = content->anchoredPosition.y;
    EXPECT_GE(y, previous) << "frame " << i << ": it only moves back up";
    EXPECT_LE(y, 0.0f) << "frame " << i << ": it never overshoots";
    // The smoothing time of 0.1 s: most of the way back after 0.1 s, all of it after 0.5 s.
    if (i == 6) { EXPECT_GT(y, -49.55f * 0.5f); }
    if (i == 30) { EXPECT_GT(y, -0.05f); }
    previous = y;
  }
  EXPECT_GT(content->anchoredPosition.y, -1e-3f);
}

TEST_F(UIScrollerTest, ClampedContentStopsAtItsEnds) {
  make({viewW, 2000}, UIScroller::Direction::Vertical, UIScroller::MovementType::Clamped);
  drag({0, -100});
  EXPECT_EQ(content->anchoredPosition.y, 0.0f);
  scroller->OnDrag(at(viewCenter + glm::vec2(0, 3000)));  // far past the bottom
  EXPECT_EQ(content->anchoredPosition.y, 1500.0f);
}

TEST_F(UIScrollerTest, InertiaKeepsThirteenAndAHalfPercentPerSecondAndStopsBelowOneUnit) {
  make({viewW, 100000});
  scroller->SetNormalizedPosition(0.5f, 1);
  scroller->setVelocity(1000);
  tw.frames(60);
  EXPECT_NEAR(scroller->velocity(), 135.0f, 0.5f);
  float lastMoving = scroller->velocity();
  for (int i = 0; i < 1200 && scroller->velocity() != 0; ++i) {
    lastMoving = scroller->velocity();
    tw.frames(1);
  }
  EXPECT_EQ(scroller->velocity(), 0.0f);
  EXPECT_GE(lastMoving, 1.0f);
  EXPECT_LT(lastMoving * std::pow(0.135f, 1.0f / 60.0f), 1.0f);
  const float y = content->anchoredPosition.y;
  tw.frames(10);
  EXPECT_EQ(content->anchoredPosition.y, y) << "stopped for good";
}

TEST_F(UIScrollerTest, AFlingMeasuresTheFingersSpeedAndCoastsAfterRelease) {
  make({viewW, 100000});
  scroller->SetNormalizedPosition(0.5f, 1);
  tw.frames(1);
  scroller->OnBeginDrag(at(viewCenter));
  for (int i = 1; i <= 30; ++i) {  // 10 pixels a frame upwards: 600 units per second
    scroller->OnDrag(at(viewCenter + glm::vec2(0, 10.0f * static_cast<float>(i))));
    tw.frames(1);
  }
  EXPECT_NEAR(scroller->velocity(), 600.0f, 600.0f * 0.01f);
  release();
  const float y = content->anchoredPosition.y;
  tw.frames(30);
  EXPECT_GT(content->anchoredPosition.y, y + 100.0f);
}

TEST_F(UIScrollerTest, TheWheelScrollsAlongTheAxisByTheLargerMovement) {
  struct Case {
    UIScroller::Direction direction;
    glm::vec2 wheel;
    glm::vec2 moved;  // of the content, in UI units
  };
  const Case cases[] = {
      {UIScroller::Direction::Vertical, {0, -1}, {0, 20}},
      {UIScroller::Direction::Vertical, {-2, 1}, {0, -40}},  // the horizontal part is larger
      {UIScroller::Direction::Horizontal, {0, 1}, {-20, 0}},
      {UIScroller::Direction::Horizontal, {2, 1}, {40, 0}},
  };
  for (const Case& c : cases) {
    make({2000, 2000}, c.direction);
    scroller->SetNormalizedPosition(0.5f, c.direction == UIScroller::Direction::Vertical ? 1 : 0);
    const glm::vec2 before = content->anchoredPosition;
    ui::PointerEventData e;
    e.scrollDelta = c.wheel;
    scroller->OnScroll(e);
    EXPECT_EQ(content->anchoredPosition - before, c.moved) << c.wheel.x << "," << c.wheel.y;
    engine::DestroyImmediate(view);
  }
}

TEST_F(UIScrollerTest, ContentShorterThanTheViewReadsAsOneEndOrTheOther) {
  make({viewW, 300});
  // The content counts as tall as the view: 1 once its box starts below the view's bottom edge.
  const std::pair<float, float> cases[] = {{-80, 1}, {-1, 1}, {0, 0}, {1, 0}, {150, 0}};
  for (const auto& [y, reads] : cases) {
    content->anchoredPosition.y = y;
    EXPECT_EQ(scroller->normalizedPosition(), reads) << "content at " << y;
  }
  content->anchoredPosition.y = 0;
  tw.frames(1);
  EXPECT_EQ(content->anchoredPosition.y, 0.0f) << "a short content at the top does not move";
}

TEST_F(UIScrollerTest, NormalizedPositionMapsTheHiddenLengthAndIgnoresTinyChanges) {
  make({viewW, 1500});
  scroller->SetNormalizedPosition(0.25f, 1);
  EXPECT_NEAR(content->anchoredPosition.y, 750.0f, 1e-3) << "a quarter from the bottom";
  EXPECT_NEAR(scroller->normalizedPosition(), 0.25f, 1e-6);
  scroller->setVelocity(300);
  scroller->SetNormalizedPosition(0.25f + 0.005f / 1000.0f, 1);  // 0.005 units
  EXPECT_NEAR(content->anchoredPosition.y, 750.0f, 1e-3);
  EXPECT_EQ(scroller->velocity(), 300.0f) << "nothing changed, not even the speed";
  scroller->SetNormalizedPosition(0.0f, 1);
  EXPECT_EQ(scroller->velocity(), 0.0f);
}

TEST_F(UIScrollerTest, PositionChangesAreReportedOncePerFrameThatMoved) {
  make({viewW, 2000});
  tw.frames(2);
  const int settled = scroller->reports;
  tw.frames(5);
  EXPECT_EQ(scroller->reports, settled) << "nothing moved";
  scroller->SetNormalizedPosition(0.5f, 1);
  tw.frames(1);
  EXPECT_EQ(scroller->reports, settled + 1);
  EXPECT_NEAR(scroller->last, 0.5f, 1e-6);
}

TEST_F(UIScrollerTest, TouchesDragTheContentThroughTheEventSystem) {
  make({viewW, 2000});
  // A finger moving up 200 pixels in steps of 20: the drag begins at the first step, past the
  // threshold, and the content follows from there.
  swipe(viewCenter, viewCenter + glm::vec2(0, 200), 10, false);
  EXPECT_TRUE(scroller->m_Dragging);
  EXPECT_NEAR(content->anchoredPosition.y, 180.0f, 1e-3);
  engine::TouchInput::up(0, viewCenter + glm::vec2(0, 200));
  tw.frames(1);
  EXPECT_FALSE(scroller->m_Dragging);
  EXPECT_GT(scroller->velocity(), 0.0f) << "and it coasts";
}

TEST(UIScrollerRubberDelta, GrowsTowardsTheViewSizeAndKeepsTheSign) {
  EXPECT_NEAR(UIScroller::RubberDelta(100, 500), 49.55f, 0.01f);
  EXPECT_NEAR(UIScroller::RubberDelta(-100, 500), -49.55f, 0.01f);
  EXPECT_EQ(UIScroller::RubberDelta(0, 500), 0.0f);
  EXPECT_LT(UIScroller::RubberDelta(1e6f, 500), 500.0f);
}

}  // namespace
