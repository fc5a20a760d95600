// The demo's plots played by the executable, from the story package built the way ./run demo builds
// it: an event-driven plot whose clip events move objects through a hanging point and call back the
// scripts, which end it.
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

void expectInOrder(const std::string& out, const std::vector<std::string>& lines) {
  std::size_t last = 0;
  for (const std::string& line : lines) {
    const std::size_t at = out.find(line, last);
    ASSERT_NE(at, std::string::npos) << line << "\n--- stdout:\n" << out;
    last = at;
  }
}

TEST(StoryDemo, AnEventDrivenPlotMovesItsObjectsAndEnds) {
  StoryDemo demo;
  const auto r = demo.run();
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

}  // namespace
