/*
 * Plays scripted touches through the input layer and compares the gestures a recognizer reports
 * with the expected ones. The fixture subscribes to every gesture type and copies each report into
 * heard; play() feeds touches and steps frames, after which names() gives the whole sequence and
 * first() one record. Time comes from the number of frames stepped, so taps and holds are exact
 * and need no real waiting. Touch state and subscriptions outlive a single recognizer, so the
 * fixture clears them before and after each test.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/input/gesture_recognizer.h"
#include "engine/input/touch_input.h"
#include "engine/media_types.h"
#include "engine/physics/collider2d.h"
#include "engine/render/camera.h"
#include "engine/ui/ui.h"
#include "tests/support/test_world.h"

using engine::GestureRecognizer;
using engine::GestureType;
using engine::TouchInput;

namespace {

// A copy of one report, since the gesture itself is only lent to the listener for the call. It is
// filled by position in the fixture's constructor, so a field added or moved here must be changed
// there too.
struct Heard {
  std::string name;
  int finger;
  glm::vec2 position;
  engine::SwipeDirection swipe;
  float swipeLength;
  float deltaPinch;
  float twistAngle;
  float actionTime;
  engine::GameObject* picked;
  bool overGui;
};

struct GestureTest : ::testing::Test {
  testing_support::TestWorld tw;  // 60 frames per second
  GestureRecognizer* recognizer = nullptr;
  std::vector<std::uint64_t> tokens;
  std::vector<Heard> heard;

  GestureTest() {
    engine::registerMediaTypes();
    TouchInput::reset();
    engine::ui::setScreenSize({1080, 1920});
    recognizer = engine::GameObject::create("Recognizer")->AddComponent<GestureRecognizer>();
    // One listener per type, with the type's index captured to name the record. A gesture type
    // added to the enum and its count is heard without a change here.
    for (int i = 0; i < engine::kGestureTypeCount; ++i)
      tokens.push_back(GestureRecognizer::subscribe(static_cast<GestureType>(i), [this, i](engine::Gesture& g) {
        heard.push_back({engine::gestureTypeName(static_cast<GestureType>(i)), g.fingerIndex, g.position, g.swipe,
                         g.swipeLength, g.deltaPinch, g.twistAngle, g.actionTime, g.picked(), g.isOverGui});
      }));
  }
  ~GestureTest() override {
    // The listeners capture this fixture and are registered outside the recognizer, so any left
    // behind would call into a destroyed object.
    for (auto t : tokens) GestureRecognizer::unsubscribe(t);
    TouchInput::reset();
  }

  // Plays a touch script: frames separated by ';', events of one frame by ','. "d F X Y" down,
  // "m F X Y" move, "u F X Y" up, "w N" N frames with nothing new.
  void play(const std::string& script) {
    std::stringstream frames(script);
    std::string frame;
    while (std::getline(frames, frame, ';')) {
      std::stringstream events(frame);
      std::string event;
      // A frame without a wait steps once. With "d0 500 500; w 35; u0 500 500" that makes 1 + 35 +
      // 1 frames.
      int wait = 1;
      while (std::getline(events, event, ',')) {
        std::stringstream e(event);
        char op = 0;
        e >> op;
        if (op == 'w') {
          e >> wait;
          continue;
        }
        int f = 0;
        float x = 0, y = 0;
        e >> f >> x >> y;
        if (op == 'd') TouchInput::down(f, {x, y});
        if (op == 'm') TouchInput::move(f, {x, y});
        if (op == 'u') TouchInput::up(f, {x, y});
      }
      // All events of a group are sent before the frame is stepped, so "m0 380 500, m1 620 500"
      // moves both fingers in the same frame.
      tw.frames(wait);
    }
  }
  std::string names() const {
    std::string out;
    for (const Heard& h : heard) out += (out.empty() ? "" : " ") + h.name;
    return out;
  }
  // Points into heard, so the result holds only until the next report or clear; null when no such
  // gesture was heard.
  const Heard* first(const std::string& name) const {
    for (const Heard& h : heard)
      if (h.name == name) return &h;
    return nullptr;
  }
};

// One script and the full list of reports it must cause. Waits are chosen clearly to one side of a
// threshold: 35 frames are 0.58 s, past the long tap's 0.5, while 5 frames (0.08 s) fall within
// the double-tap gap of 0.3 and 25 (0.42 s) outside it.
struct Case {
  const char* what;
  const char* touches;
  const char* expected;
  bool waitForDoubleTap = false;
};

// 60 frames a second: 30 frames make the 0.5 s long tap; 18 the 0.3 s double-tap gap.
const Case kCases[] = {
    {"tap", "d0 500 500; u0 500 500; w 30", "TouchStart TouchSimpleTap TouchUp"},
    {"tap that wanders within the slop", "d0 500 500; m0 506 504; u0 506 504", "TouchStart TouchSimpleTap TouchUp"},
    {"long tap", "d0 500 500; w 35; u0 500 500", "TouchStart TouchLongTapStart TouchLongTapEnd TouchUp"},
    {"long tap that moves on", "d0 500 500; w 35; m0 540 500; m0 580 500; u0 580 500",
     "TouchStart TouchLongTapStart TouchLongTap TouchLongTap TouchLongTapEnd TouchUp"},
    {"slow drag that stops before lifting", "d0 100 100; m0 130 100; w 20; m0 160 100; w 20; u0 160 100",
     "TouchStart TouchDragStart TouchDrag TouchDrag TouchDragEnd TouchUp"},
    {"quick flick", "d0 100 100; m0 200 100; m0 300 100; u0 300 100",
     "TouchStart TouchDragStart TouchDrag TouchDrag TouchSwipe TouchDragEnd TouchUp"},
    {"double tap", "d0 500 500; u0 500 500; w 5; d0 510 505; u0 510 505; w 30",
     "TouchStart TouchSimpleTap TouchUp TouchStart TouchDoubleTap TouchUp"},
    {"second tap too late", "d0 500 500; u0 500 500; w 25; d0 500 500; u0 500 500; w 30",
     "TouchStart TouchSimpleTap TouchUp TouchStart TouchSimpleTap TouchUp"},
    {"second tap too far", "d0 500 500; u0 500 500; w 5; d0 600 500; u0 600 500; w 30",
     "TouchStart TouchSimpleTap TouchUp TouchStart TouchSimpleTap TouchUp"},
    {"single tap held for a double", "d0 500 500; u0 500 500; w 30", "TouchStart TouchUp TouchSimpleTap", true},
    {"double tap without the single", "d0 500 500; u0 500 500; w 5; d0 500 500; u0 500 500; w 30",
     "TouchStart TouchUp TouchStart TouchDoubleTap TouchUp", true},
    {"two fingers down and up", "d0 400 500; d1 600 500; u0 400 500; u1 600 500",
     "TouchStart TouchStart TouchStart2Fingers TouchCancel2Fingers TouchUp TouchUp"},
    {"pinch out", "d0 400 500; d1 600 500; m0 380 500, m1 620 500; m0 360 500, m1 640 500; u0 360 500; u1 640 500",
     "TouchStart TouchStart TouchStart2Fingers TouchPinchOut TouchPinchOut TouchPinchEnd TouchCancel2Fingers TouchUp "
     "TouchUp"},
    {"pinch in", "d0 300 500; d1 700 500; m0 330 500, m1 670 500; u0 330 500; u1 670 500",
     "TouchStart TouchStart TouchStart2Fingers TouchPinchIn TouchPinchEnd TouchCancel2Fingers TouchUp TouchUp"},
    {"fingers too close to pinch", "d0 500 500; d1 510 500; m0 495 500, m1 545 500; u0 495 500; u1 545 500",
     "TouchStart TouchStart TouchStart2Fingers TouchCancel2Fingers TouchUp TouchUp"},
    // 200 px apart turned by about 20 degrees about their middle, with the distance kept.
    {"twist", "d0 400 500; d1 600 500; m0 406 534, m1 594 466; u0 406 534; u1 594 466",
     "TouchStart TouchStart TouchStart2Fingers TouchTwist TouchTwistEnd TouchCancel2Fingers TouchUp TouchUp"},
    {"second finger ends a long tap", "d0 500 500; w 35; d1 800 500; u1 800 500; u0 500 500",
     "TouchStart TouchLongTapStart TouchStart TouchLongTapEnd TouchStart2Fingers TouchCancel2Fingers TouchUp TouchUp"},
    {"second finger ends a drag", "d0 100 100; m0 200 100; d1 800 500; u1 800 500; u0 200 100",
     "TouchStart TouchDragStart TouchDrag TouchStart TouchDragEnd TouchStart2Fingers TouchCancel2Fingers TouchUp TouchUp"},
    {"a third finger cancels the pair", "d0 400 500; d1 600 500; d2 800 800; u2 800 800; u1 600 500; u0 400 500",
     "TouchStart TouchStart TouchStart2Fingers TouchStart TouchCancel2Fingers TouchUp TouchStart2Fingers "
     "TouchCancel2Fingers TouchUp TouchUp"},
};

TEST_F(GestureTest, TouchSequencesReportTheirGestures) {
  for (const Case& c : kCases) {
    // Adds the case's description to a failure, which would otherwise point at the same line for
    // every case.
    SCOPED_TRACE(c.what);
    heard.clear();
    TouchInput::reset();
    // A fresh recognizer per case: no tap is remembered across cases.
    engine::DestroyImmediate(recognizer->gameObject());
    // The old component went with its object, so the member must be pointed at the new one before
    // its options are set.
    recognizer = engine::GameObject::create("Recognizer")->AddComponent<GestureRecognizer>();
    recognizer->waitForDoubleTap = c.waitForDoubleTap;
    play(c.touches);
    // Comparing the whole sequence also catches extra, missing or reordered reports.
    EXPECT_EQ(names(), c.expected);
  }
}

TEST_F(GestureTest, RecordsCarryTheMeasures) {
  play("d0 100 100; m0 100 200; m0 100 300; u0 100 300");
  const Heard* swipe = first("TouchSwipe");
  ASSERT_NE(swipe, nullptr);
  // Touch y grows upwards, so going from 100 to 300 is a swipe up.
  EXPECT_EQ(swipe->swipe, engine::SwipeDirection::Up);
  EXPECT_FLOAT_EQ(swipe->swipeLength, 200);
  // Down, move, move and up take a frame each, so the lift comes three frames after the touch.
  EXPECT_NEAR(swipe->actionTime, 3.0 / 60, 1e-4);
  EXPECT_EQ(swipe->finger, 0);

  heard.clear();
  play("d0 400 500; d1 600 500; m0 380 500, m1 620 500; u0 380 500; u1 620 500");
  const Heard* pinch = first("TouchPinchOut");
  ASSERT_NE(pinch, nullptr);
  // The fingers go from 200 to 240 pixels apart.
  EXPECT_FLOAT_EQ(pinch->deltaPinch, 40);
  // A two-finger gesture has no single finger; its position is the midpoint, (380 + 620) / 2 =
  // 500.
  EXPECT_EQ(pinch->finger, -1);
  EXPECT_EQ(pinch->position, glm::vec2(500, 500));

  heard.clear();
  play("d0 400 500; d1 600 500; m0 406 534, m1 594 466; u0 406 534; u1 594 466");
  const Heard* twist = first("TouchTwist");
  ASSERT_NE(twist, nullptr);
  // The line from finger 0 to finger 1 turns from (200, 0) to (188, -68), and atan(-68 / 188) is
  // about -19.9 degrees. Its length stays close to 200, so this is a turn and not a pinch.
  EXPECT_NEAR(twist->twistAngle, -19.9, 0.5);  // clockwise
}

TEST_F(GestureTest, SwipeDirectionIsTheDominantAxis) {
  // Each vector has a small component on the other axis, which must not sway the result: for
  // (-200, 30), 200 outweighs 30 and the sign gives Left.
  const std::pair<glm::vec2, engine::SwipeDirection> cases[] = {
      {{-200, 30}, engine::SwipeDirection::Left}, {{200, -30}, engine::SwipeDirection::Right},
      {{30, 200}, engine::SwipeDirection::Up},    {{-30, -200}, engine::SwipeDirection::Down}};
  for (const auto& [v, dir] : cases) {
    heard.clear();
    const glm::vec2 a(500, 500), b = a + v * 0.5f, c = a + v;
    TouchInput::down(0, a);
    TouchInput::move(0, b);
    TouchInput::move(0, c);
    TouchInput::up(0, c);
    // The whole swipe was sent without a frame in between, so the frames stepped here allow one
    // for each of its four events.
    tw.frames(4);
    const Heard* s = first("TouchSwipe");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->swipe, dir);
  }
}

TEST_F(GestureTest, ThresholdsAreTheComponentsFields) {
  // 0.1 s is 6 frames, so the wait of 10 is a long tap here, though it would fall well short of
  // the 30 frames needed by default.
  recognizer->longTapTime = 0.1f;
  recognizer->touchSlop = 50;
  play("d0 500 500; w 10; m0 540 500; u0 540 500");
  EXPECT_EQ(names(), "TouchStart TouchLongTapStart TouchLongTap TouchLongTapEnd TouchUp");
  heard.clear();
  recognizer->enablePinch = false;
  play("d0 400 500; d1 600 500; m0 300 500, m1 700 500; u0 300 500; u1 700 500");
  // The distance doubles from 200 to 400 pixels, so only the switched-off field can keep the pinch
  // from being reported.
  EXPECT_EQ(first("TouchPinchOut"), nullptr);
}

TEST_F(GestureTest, TheObjectUnderTheFingerIsPickedThroughTheMainCamera) {
  auto* camObject = engine::GameObject::create("Main Camera");
  camObject->setTag("MainCamera");
  camObject->transform()->setPosition({0, 0, -10});
  // The size is half the view's height, so 10 units high and 10 x 1080 / 1920 = 5.625 wide; the
  // objects below must stay within about 2.8 units of the middle to be touched.
  camObject->AddComponent<engine::Camera>();  // size 5 on 1080x1920: 5.625 x 10 world units
  auto* box = engine::GameObject::create("Box");
  box->transform()->setPosition({2, 3, 0});
  box->AddComponent<engine::BoxCollider2D>()->size = {1, 1};
  auto* front = engine::GameObject::create("Front");
  front->transform()->setPosition({-2, -3, -1});
  front->AddComponent<engine::CircleCollider2D>()->radius = 1;
  auto* back = engine::GameObject::create("Back");
  back->transform()->setPosition({-2, -3, 1});
  // Covers x from -4 to 0 and y from -5 to -1, so it lies behind the whole circle and the touch at
  // (-2, -3) hits both.
  back->AddComponent<engine::BoxCollider2D>()->size = {4, 4};

  engine::Camera* cam = engine::Camera::main();
  const auto screenOf = [&](glm::vec3 p) { return glm::vec2(cam->WorldToScreenPoint(p)); };
  // The point is inside the box, which spans 1.5 to 2.5 by 2.5 to 3.5, but off its centre. Only
  // the start is checked, so where the finger lifts does not matter.
  play("d0 " + std::to_string(screenOf({2.3f, 3.2f, 0}).x) + " " + std::to_string(screenOf({2.3f, 3.2f, 0}).y) + "; u0 0 0");
  ASSERT_NE(first("TouchStart"), nullptr);
  EXPECT_EQ(first("TouchStart")->picked, box);
  EXPECT_FALSE(first("TouchStart")->overGui);

  // Overlapping colliders: the one nearer the viewer (smaller z).
  heard.clear();
  const glm::vec2 p = screenOf({-2, -3, 0});
  TouchInput::down(0, p);
  TouchInput::up(0, p);
  tw.frames(2);
  EXPECT_EQ(first("TouchSimpleTap")->picked, front);

  // Nothing there.
  heard.clear();
  // The middle of the view is outside all three colliders. The finger stays down, and the
  // fixture's destructor resets it.
  TouchInput::down(0, screenOf({0, 0, 0}));
  tw.frames(1);
  EXPECT_EQ(first("TouchStart")->picked, nullptr);
}

TEST_F(GestureTest, ListenersMayUnsubscribeWhileAReportIsOut) {
  int calls = 0;
  // Declared before the subscription and captured by reference, because the listener needs the
  // value that subscribe returns only after the lambda is made.
  std::uint64_t token = 0;
  token = GestureRecognizer::subscribe(GestureType::TouchStart, [&](engine::Gesture&) {
    ++calls;
    GestureRecognizer::unsubscribe(token);
  });
  play("d0 1 1; u0 1 1; w 5; d0 1 1; u0 1 1");
  // Two touches start, but the listener removed itself during the first. The fixture's own
  // listener for the same type must still hear both, as the names show.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(names(), "TouchStart TouchSimpleTap TouchUp TouchStart TouchDoubleTap TouchUp");
}

TEST_F(GestureTest, ADisabledRecognizerReportsNothing) {
  // The touches still reach the input layer; it is the recognizer that must stay silent.
  recognizer->setEnabled(false);
  play("d0 1 1; u0 1 1");
  EXPECT_EQ(names(), "");
}

}  // namespace
