// The demo's plots played by the executable, from the story package built the way ./run demo builds
// it: an event-driven plot whose clip events move objects through a hanging point and call back the
// scripts, which end it; a timeline plot with the town's roles, held at its dialogues until the
// scripts answer, then played again and skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"

namespace {

namespace fs = std::filesystem;

// A copy of the demo's content with the story package built into it.
struct StoryDemo {
  testing_support::TempDir content, data;
  StoryDemo() {
    fs::copy(testing_support::sourceDir() / "content/demo", content.path(), fs::copy_options::recursive);
    const auto built = e2e::luahost({"assets", "build", (testing_support::sourceDir() / "content/demo/packages/story").string(),
                                     (content.path() / "storypanel").string()});
    EXPECT_EQ(built.status, 0) << built.err;
  }
  e2e::Outcome run() {
    return e2e::luahost({"run", "--content", content.str(), "--data", data.str(), "--network", "none", "--fixed-dt", "0.02",
                         "--frames", "1000", "--log-level", "info"});
  }
};

// One run of the demo serves every test here.
const e2e::Outcome& demoRun() {
  static StoryDemo demo;
  static const e2e::Outcome outcome = demo.run();
  return outcome;
}

void expectInOrder(const std::string& out, const std::vector<std::string>& lines) {
  std::size_t last = 0;
  for (const std::string& line : lines) {
    const std::size_t at = out.find(line, last);
    ASSERT_NE(at, std::string::npos) << line << "\n--- stdout:\n" << out;
    last = at;
  }
}

TEST(StoryDemo, AnEventDrivenPlotMovesItsObjectsAndEnds) {
  const e2e::Outcome& r = demoRun();
  ASSERT_EQ(r.status, 0) << r.err;
  expectInOrder(r.out, {
                           "[demo] story: the event-driven plot gathered ConfigPlot/Actor and ConfigPlot/Stage",
                           "[demo] story: plot dialogue c1, the actor waving: true",
                           "[demo] story: plot bubble b1, the chair is at ConfigPlot/Stage/Seat/Chair",
                           "[demo] story: plot complete, the chair moved to ConfigPlot/Stage/Chair",
                           "[demo] story: the event-driven plot ended",
                       });
  EXPECT_EQ(r.err.find("[E]"), std::string::npos) << r.err;
}

TEST(StoryDemo, ATimelinePlotHoldsAtItsDialoguesLendsAndAnimatesItsRolesAndIsSkippedTheSecondTime) {
  const e2e::Outcome& r = demoRun();
  ASSERT_EQ(r.status, 0) << r.err;
  expectInOrder(r.out, {
                           "[demo] story: plot run 1: skip button hidden",
                           "[demo] story: plot run 1: skip button shown",
                           "[demo] story: plot run 1: dialogue d1",
                           "[demo] story: plot run 1: the timer answers d1, the timeline held at 0.46 s: true, Ann idling: true",
                           "[demo] story: plot run 1: bubble b1 (left true), the lantern in Ann's hand, Bob turned to 180 "
                           "degrees, Bob cheering: true",
                           "[demo] story: plot run 1: dialogue d2",
                           "[demo] story: plot run 1: the timer answers d2, the timeline held at 0.91 s: true, Ann idling: true",
                           "[demo] story: plot run 1: plot complete",
                           "[demo] story: plot run 1: plot ended",
                           // Ann's home stays at her slot's place; the rest is given back.
                           "[demo] story: after the plot Ann is at RoleManager/AnnHome/Ann (-1.0, 0.0), her skin at (0.0, "
                           "5.8, -10.0), her hand holds 0 things, Bob's list is gone, the lantern is gone",
                           "[demo] story: plot run 2: skip button shown",
                           "[demo] story: plot run 2: the scripts skip",
                           "[demo] story: plot run 2: plot complete",
                           "[demo] story: plot run 2: plot ended",
                           "[demo] story: both plot runs ended",
                       });
  // The skipped run holds at no dialogue, and the skip jumps instead of ending at once.
  EXPECT_EQ(r.out.find("plot run 2: dialogue"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("SKip  3------------"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("[E]"), std::string::npos) << r.err;
}

}  // namespace
