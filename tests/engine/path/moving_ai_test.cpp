// The Moving AI map and scenario readers: what they accept, and the line they name for what they do not.
#include <gtest/gtest.h>

#include <string>

#include "engine/path/moving_ai.h"

namespace {

using engine::path::MovingAiError;

// Parses short map and scenario texts held in the test and checks either the values read or the
// error thrown. The refused inputs sit in tables that pair a text with the start of its message,
// which opens with the file name handed to the parser and a line number. A text that parses
// without throwing is recorded as a failure, and the loop goes on to the next one.
const char* kMap = "type octile\nheight 3\nwidth 4\nmap\n.@..\r\nGSTO\n..W.\n";

TEST(MovingAiMap, ReadsRowsFromTheTop) {
  const auto g = engine::path::parseMovingAiMap(kMap, "m.map");
  // The first row ends in a carriage return and a newline, yet the width must be 4, so the
  // carriage return is not counted as a map character.
  ASSERT_EQ(g.width(), 4);
  ASSERT_EQ(g.height(), 3);
  // '.', 'G' and 'S' pass; '@', 'O', 'T' and 'W' block; the first row of the file is y = 0.
  const char* walkable[] = {"+-++", "++--", "++-+"};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(g.walkable(x, y), walkable[y][x] == '+') << x << "," << y;
}

TEST(MovingAiMap, NamesTheLineOfWhatIsWrong) {
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {"", "m.map:0: expected \"type octile\""},
      {"type grid\n", "m.map:1: expected \"type octile\""},
      {"type octile\nheight x\n", "m.map:2: expected \"height N\" with N at least 1, found \"height x\""},
      {"type octile\nheight 0\nwidth 2\nmap\n", "m.map:2: expected \"height N\""},
      {"type octile\nheight 2\nwidth -3\nmap\n", "m.map:3: expected \"width N\""},
      {"type octile\nheight 2\n", "m.map:3: the file ends before its \"width\" line"},
      {"type octile\nheight 1\nwidth 2\nmaps\n", "m.map:4: expected \"map\""},
      {"type octile\nheight 2\nwidth 2\nmap\n..\n", "m.map:6: the map has 1 of its 2 rows"},
      {"type octile\nheight 1\nwidth 2\nmap\n...\n", "m.map:5: a row of 3 characters in a map 2 wide"},
      {"type octile\nheight 1\nwidth 3\nmap\n.x.\n", "m.map:5: column 2: 'x' is not a map character"},
      {"type octile\nheight 1\nwidth 1\nmap\n.\n.\n", "m.map:6: text after the map's last row"},
      {"type octile\nheight 4096\nwidth 4096\nmap\n", "m.map:3: a grid of 4096 x 4096 nodes is larger than 4194304 nodes"},
  };
  for (const Case& c : cases) {
    try {
      engine::path::parseMovingAiMap(c.text, "m.map");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const MovingAiError& e) {
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test and an entry may leave out the tail of the message.
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
}

TEST(MovingAiScenario, ReadsProblemsAndRefusesOnesThatDoNotFitTheMap) {
  // The first problem is separated by tabs and the second by spaces, with a blank line between
  // them that must not become a problem. The last two arguments are the map's width and height,
  // which each problem has to repeat.
  const auto problems = engine::path::parseMovingAiScenario(
      "version 1\n0\tm.map\t4\t3\t0\t0\t3\t2\t4.41421\n\n3 m.map 4 3 1 1 0 0 1.41421356\n", "m.scen", 4, 3);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].goal, (engine::path::GridNode{3, 2}));
  EXPECT_DOUBLE_EQ(problems[0].optimalLength, 4.41421);
  EXPECT_EQ(problems[1].bucket, 3);
  struct Case {
    std::string text, error;
  };
  // Coordinates count from 0, so on a map 4 wide a goal at x = 4 is already outside.
  const Case cases[] = {
      {"", "m.scen:1: the file is empty"},
      {"versions 1\n", "m.scen:1: expected \"version N\""},
      {"version 1\n0 m.map 4 3 0 0 3\n", "m.scen:2: expected 9 fields, found 7"},
      {"version 1\n0 m.map 4 3 0 0 3 q 1\n", "m.scen:2: a field is not a number"},
      {"version 1\n0 m.map 5 3 0 0 3 2 1\n", "m.scen:2: the problem is for a map of 5 x 3, the map is 4 x 3"},
      {"version 1\n0 m.map 4 3 0 0 4 2 1\n", "m.scen:2: a start or goal lies outside the map"},
  };
  for (const Case& c : cases) {
    try {
      engine::path::parseMovingAiScenario(c.text, "m.scen", 4, 3);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const MovingAiError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
}

}  // namespace
