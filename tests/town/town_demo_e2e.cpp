// The demo's town played by the executable: two walkers swap places without running into each other,
// drawn in front of the arch they pass under, and a tap on open ground sends a third round the fence
// to face a house.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"

namespace {

TEST(TownDemo, WalkersSwapPlacesAvoidingEachOtherAndATapSendsTheHero) {
  testing_support::TempDir data;
  const auto inject = (testing_support::sourceDir() / "content/demo/input.jsonl").string();
  const auto r = e2e::luahost(e2e::demoArgs(data, {"--inject", inject}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string& out = r.out;
  const auto has = [&](const std::string& line) { return out.find(line) != std::string::npos; };
  EXPECT_TRUE(has("[demo] town: 3 walkers on a path grid of 28 x 50 nodes")) << out;
  EXPECT_TRUE(has("[demo] town: Ann and Bob set off to swap places")) << out;
  // Each ends within 0.2 of the other's place, facing the way it walked (450 − the angle of its way).
  EXPECT_TRUE(has("[demo] town: Ann arrived at (1.")) << out;
  EXPECT_TRUE(has("[demo] town: Bob arrived at (-1.")) << out;
  const auto passed = out.find("[demo] town: Ann and Bob passed each other, never closer than ");
  ASSERT_NE(passed, std::string::npos) << out;
  float closest = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + passed + 62, "%f", &closest), 1) << out.substr(passed);
  EXPECT_GE(closest, 0.44f - 0.0044f) << "their radii add up to 0.44";
  // Both pass below the arch's lower edge: in front of it, the front band of the sorting areas.
  EXPECT_TRUE(has("[demo] town: Ann went through the arch drawn in front of it (skin depth -30)")) << out;
  EXPECT_TRUE(has("[demo] town: Bob went through the arch drawn in front of it (skin depth -30)")) << out;
  EXPECT_TRUE(has("[demo] town: a tap at (1.7, -2.1) sends Hero there")) << out;
  const auto hero = out.find("[demo] town: Hero arrived at (");
  ASSERT_NE(hero, std::string::npos) << out;
  float x = 0, y = 0;
  int facing = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + hero + 30, "%f, %f), facing %d", &x, &y, &facing), 3) << out.substr(hero);
  EXPECT_NEAR(x, 1.67f, 0.25f);
  EXPECT_NEAR(y, -2.08f, 0.25f);
  // Towards HouseB at (1.4, 0.3): a little left of straight up.
  EXPECT_NEAR(facing, 353, 6);
  EXPECT_EQ(r.err.find("[E]"), std::string::npos) << r.err;
}

}  // namespace
