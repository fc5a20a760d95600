// `luahost path`: a small map and scenario answered problem by problem, a wrong expected length, and
// the one line and exit status 2 of a malformed file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"

namespace {

using testing_support::TempDir;

// A room with a wall that leaves a gap at the bottom: the way from the left to the right goes down
// through it.
const char* kMap =
    "type octile\n"
    "height 4\n"
    "width 5\n"
    "map\n"
    "..@..\n"
    "..@..\n"
    "..T..\n"
    ".....\n";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

TEST(PathCommand, AnswersEveryProblemAndSumsThemUp) {
  TempDir dir;
  const auto map = dir.write("room.map", kMap);
  // Beside the map as room.map.scen, so it is found without being named.
  dir.write("room.map.scen",
            "version 1\n"
            "0\troom.map\t5\t4\t0\t0\t4\t0\t8.82843\n"
            "0\troom.map\t5\t4\t0\t3\t4\t3\t4\n"
            "0\troom.map\t5\t4\t1\t1\t1\t1\t0\n");
  const auto o = e2e::luahost({"path", map.string()});
  ASSERT_EQ(o.status, 0) << o.err << o.out;
  const auto out = lines(o.out);
  ASSERT_EQ(out.size(), 4u) << o.out;
  // index, length, expected length, microseconds
  EXPECT_EQ(out[0].rfind("0 8.82843 8.82843 ", 0), 0u) << out[0];
  EXPECT_EQ(out[1].rfind("1 4.00000 4.00000 ", 0), 0u) << out[1];
  EXPECT_EQ(out[2].rfind("2 0.00000 0.00000 ", 0), 0u) << out[2];
  EXPECT_EQ(out[3].rfind("3 problems, 0 mismatches beyond 0.01, median ", 0), 0u) << out[3];
  EXPECT_NE(out[3].find(" us, total "), std::string::npos) << out[3];
}

TEST(PathCommand, AWrongExpectedLengthIsAMismatch) {
  TempDir dir;
  const auto map = dir.write("room.map", kMap);
  const auto scen = dir.write("other.scen", "version 1\n0 room.map 5 4 0 0 4 0 5\n");
  const auto o = e2e::luahost({"path", map.string(), scen.string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("1 problems, 1 mismatches beyond 0.01"), std::string::npos) << o.out;
}

TEST(PathCommand, WithoutAScenarioDescribesTheMap) {
  TempDir dir;
  const auto map = dir.write("room.map", kMap);
  const auto o = e2e::luahost({"path", map.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("5 x 4 nodes, 17 walkable, 1 connected areas"), std::string::npos) << o.out;
}

TEST(PathCommand, AMalformedFileExitsWithTwoAndOneLine) {
  TempDir dir;
  struct Case {
    std::string map, scen, error;
  };
  const Case cases[] = {
      {"type octile\nheight four\nwidth 5\nmap\n", "", "bad.map:2: expected \"height N\""},
      {"type octile\nheight 1\nwidth 5\nmap\n..?..\n", "", "bad.map:5: column 3: '?' is not a map character"},
      {kMap, "version 1\n0 room.map 5 4 0 0 9 0 1\n", "bad.scen:2: a start or goal lies outside the map"},
  };
  for (const Case& c : cases) {
    const auto map = dir.write("bad.map", c.map);
    std::vector<std::string> args{"path", map.string()};
    if (!c.scen.empty()) args.push_back(dir.write("bad.scen", c.scen).string());
    const auto o = e2e::luahost(args);
    EXPECT_EQ(o.status, 2) << o.out;
    ASSERT_EQ(o.errLines().size(), 1u) << o.err;
    EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
    EXPECT_TRUE(o.out.empty()) << o.out;
  }
}

}  // namespace
