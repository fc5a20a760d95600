/*
 * Queues finger events in `TouchInput` and reads back the touches that each frame of a test world
 * shows. Events come straight from `down`, `move` and `up` or from injected JSON lines; `next()`
 * then runs one frame and turns its touches into a short string to compare. The queue sits behind
 * static functions shared by all tests, so the fixture clears it before and after each one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/input/inject.h"
#include "engine/input/touch_input.h"
#include "tests/support/test_world.h"

using engine::TouchInput;
using engine::TouchPhase;

namespace {

struct TouchInputTest : ::testing::Test {
  testing_support::TestWorld tw;
  TouchInputTest() { TouchInput::reset(); }
  ~TouchInputTest() override { TouchInput::reset(); }
  // The touches of the next frame as "finger:phase@x,y" words.
  std::string next() {
    // The frame runs first, so events queued before the call appear in the string it returns.
    tw.frames(1);
    std::string out;
    for (const auto& t : TouchInput::touches(tw.world())) {
      // Indexed by the number of the phase, so the words must stay in the order of the
      // `TouchPhase` values.
      static const char* names[] = {"began", "moved", "still", "ended", "canceled"};
      // The casts cut off fractions, so the tests use whole coordinates.
      out += (out.empty() ? "" : " ") + std::to_string(t.fingerId) + ":" + names[static_cast<int>(t.phase)] + "@" +
             std::to_string(static_cast<int>(t.position.x)) + "," + std::to_string(static_cast<int>(t.position.y));
    }
    return out;
  }
};

// Three events queued at once need three frames, so a quick tap can't vanish within one. The end
// carries the position of the `up`, 15,25, not that of the last move.
TEST_F(TouchInputTest, EventsOfOneFingerPlayOutOneFramePerEvent) {
  TouchInput::down(0, {10, 20});
  TouchInput::move(0, {15, 20});
  TouchInput::up(0, {15, 25});
  EXPECT_EQ(next(), "0:began@10,20");
  EXPECT_EQ(next(), "0:moved@15,20");
  EXPECT_EQ(next(), "0:ended@15,25");
  EXPECT_EQ(next(), "");
}

// The limit of one event a frame holds per finger: both fingers begin together. They are listed in
// the order they went down, 3 before 1, not by number.
TEST_F(TouchInputTest, FingersKeepTheirOrderAndStandStillBetweenEvents) {
  TouchInput::down(3, {1, 1});
  TouchInput::down(1, {2, 2});
  EXPECT_EQ(next(), "3:began@1,1 1:began@2,2");
  EXPECT_EQ(next(), "3:still@1,1 1:still@2,2");
  TouchInput::up(3, {1, 1});
  EXPECT_EQ(next(), "3:ended@1,1 1:still@2,2");
  EXPECT_EQ(next(), "1:still@2,2");
}

TEST_F(TouchInputTest, MovesOfFingersThatAreNotDownAreDropped) {
  TouchInput::move(4, {5, 5});
  TouchInput::up(4, {5, 5});
  EXPECT_EQ(next(), "");
  EXPECT_TRUE(TouchInput::idle());
}

// Both events are waiting, so a read that took from the queue would show the second call the end
// of the touch instead of its beginning.
TEST_F(TouchInputTest, ReadingTwiceInAFrameDoesNotAdvance) {
  TouchInput::down(0, {1, 1});
  TouchInput::up(0, {1, 1});
  tw.frames(1);
  EXPECT_EQ(TouchInput::touches(tw.world()).size(), 1u);
  EXPECT_EQ(TouchInput::touches(tw.world())[0].phase, TouchPhase::Began);
}

TEST_F(TouchInputTest, DeltaIsTheMoveSinceTheFingersLastFrame) {
  TouchInput::down(0, {100, 100});
  TouchInput::move(0, {130, 90});
  // The first frame shows the touch at 100,100 and the second at 130,90, which makes the delta
  // 30,-10.
  next();
  next();
  EXPECT_EQ(TouchInput::touches(tw.world())[0].deltaPosition, glm::vec2(30, -10));
}

TEST_F(TouchInputTest, InjectLinesQueueTouchesForTheirFrame) {
  engine::EventInjector injector;
  injector.loadText(R"({"frame": 2, "touch": {"finger": 0, "phase": "down", "x": 40, "y": 50}}
{"frame": 3, "touch": {"finger": 0, "phase": "up", "x": 41, "y": 52}})", "t.jsonl");
  injector.attach(tw.world());
  // Frame 1 has no line. The touch of frame 2 must show in that same frame, not one later.
  EXPECT_EQ(next(), "");
  EXPECT_EQ(next(), "0:began@40,50");
  EXPECT_EQ(next(), "0:ended@41,52");
}

TEST_F(TouchInputTest, BadTouchLinesAreRefusedWithTheirLine) {
  // Fingers go from 0 to 9, so 10 is the first number too high. A coordinate given as the string
  // "1" isn't converted.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"frame": 1, "touch": 3})", "must be an object"},
      {R"({"frame": 1, "touch": {"phase": "down", "x": 1, "y": 1}})", "\"finger\""},
      {R"({"frame": 1, "touch": {"finger": 10, "phase": "down", "x": 1, "y": 1}})", "from 0 to 9"},
      {R"({"frame": 1, "touch": {"finger": 0, "phase": "press", "x": 1, "y": 1}})", "\"phase\""},
      {R"({"frame": 1, "touch": {"finger": 0, "phase": "down", "x": "1", "y": 1}})", "\"x\" and \"y\""},
      {R"({"frame": 1, "touch": {"finger": 0, "phase": "move"}})", "\"x\" and \"y\""},
  };
  for (const auto& [line, problem] : cases) {
    engine::EventInjector injector;
    try {
      // The added line break puts the bad line second, which the message must reflect.
      injector.loadText("\n" + line, "bad.jsonl");
      ADD_FAILURE() << "accepted: " << line;
    } catch (const engine::InjectError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("bad.jsonl:2: "), std::string::npos) << what;
      EXPECT_NE(what.find(problem), std::string::npos) << what;
    }
    EXPECT_EQ(injector.pending(), 0u);
  }
}

}  // namespace
