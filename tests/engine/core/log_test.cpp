/*
 * Checks where a formatted log line goes, what silences it and whether concurrent writers lose
 * anything. Most tests open a Capture, write through the logger and compare the text it collected,
 * while one reads standard error directly to see the uncaptured format. The on/off switch and the
 * forced level are global state, so a test that changes them would affect the next one without the
 * fixture's teardown.
 */
#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace engine;

namespace {

// The logger is process-wide: every test leaves it as the host starts it (on, info, nothing forced).
class Log : public ::testing::Test {
 protected:
  // While a level is forced, setEnabled does not change what passes, so the forced level is lifted
  // before the log is switched on.
  void TearDown() override {
    log::clearForcedLevel();
    log::setEnabled(true);
  }
};

TEST_F(Log, CaptureKeepsMessageTextAndNothingReachesStandardError) {
  testing::internal::CaptureStderr();
  std::vector<std::string> seen;
  {
    // Captures nest: the line written while both are alive reaches both, so outer ends up with two
    // lines and inner with one.
    log::Capture outer;
    {
      log::Capture inner;
      log::warn("scene {} missing", "town");
      EXPECT_TRUE(inner.contains("town missing"));
      EXPECT_FALSE(inner.contains("puzzle"));
    }
    log::error("after inner: {}", 42);
    // Copied out because outer dies with this block, before the comparison below.
    seen = outer.lines();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(seen, (std::vector<std::string>{"scene town missing", "after inner: 42"}));
}

TEST_F(Log, WithoutCaptureLinesGoToStandardErrorAsPlainText) {
  testing::internal::CaptureStderr();
  log::warn("disk {}", "full");
  log::info("ready");
  // Here a line carries its level letter and a newline, while a Capture holds the bare message.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[W] disk full\n[I] ready\n");
}

TEST_F(Log, CaptureSeesOnlyLinesWrittenWhileAlive) {
  { log::Capture before; log::warn("early"); }
  log::Capture later;
  log::warn("late");
  EXPECT_EQ(later.lines(), std::vector<std::string>{"late"});
}

TEST_F(Log, DisabledLogWritesNothingUntilEnabledAgain) {
  log::Capture cap;
  log::setEnabled(false);
  EXPECT_FALSE(log::enabled());
  log::error("hidden");
  log::setEnabled(true);
  EXPECT_TRUE(log::enabled());
  log::error("shown");
  EXPECT_EQ(cap.lines(), std::vector<std::string>{"shown"});
}

TEST_F(Log, ForcedLevelFiltersAndOutlivesSetEnabled) {
  struct Case {
    const char* level;
    std::vector<std::string> passed;  // of debug, info, warn, error written in that order
  };
  const Case cases[] = {
      {"trace", {"d", "i", "w", "e"}}, {"debug", {"d", "i", "w", "e"}}, {"info", {"i", "w", "e"}},
      {"warn", {"w", "e"}},            {"warning", {"w", "e"}},         {"error", {"e"}},
      {"critical", {}},                {"off", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    ASSERT_TRUE(log::forceLevel(c.level));
    // Release builds switch the log off or on; a forced level must not care.
    log::setEnabled(false);
    log::setEnabled(true);
    log::Capture cap;
    log::debug("d");
    log::info("i");
    log::warn("w");
    log::error("e");
    EXPECT_EQ(cap.lines(), c.passed);
    // "critical" and "off" both pass none of the four lines; enabled() tells them apart, being
    // true for the first and false for the second.
    EXPECT_EQ(log::enabled(), std::string(c.level) != "off");
  }
}

TEST_F(Log, UnknownForcedLevelIsRefusedAndChangesNothing) {
  ASSERT_TRUE(log::forceLevel("error"));
  // Names must match exactly: an abbreviation, capitals or a trailing space is enough for a
  // refusal.
  for (const char* bad : {"", "verbose", "WARN", "err", "info "}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(log::forceLevel(bad));
  }
  log::Capture cap;
  log::warn("w");
  log::error("e");
  EXPECT_EQ(cap.lines(), std::vector<std::string>{"e"});

  // An unknown name does not force anything either.
  log::clearForcedLevel();
  EXPECT_FALSE(log::forceLevel("loud"));
  // A forced level would keep the log enabled here, so reading false proves that "loud" forced
  // nothing.
  log::setEnabled(false);
  EXPECT_FALSE(log::enabled());
}

TEST_F(Log, LinesFromManyThreadsAreAllCapturedWhole) {
  constexpr int kThreads = 6, kLines = 300;
  log::Capture cap;
  std::atomic<bool> stop{false};
  // Captures coming and going elsewhere must not disturb the one listening.
  std::thread churn([&] {
    while (!stop) log::Capture passing;
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) log::get().warn("thread {} line {}", t, i);
    });
  for (auto& w : writers) w.join();
  // Set after the writers are joined, so the churn goes on until the last line has been written.
  stop = true;
  churn.join();

  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(cap.contains("thread " + std::to_string(t) + " line 0"));
    EXPECT_TRUE(cap.contains("thread " + std::to_string(t) + " line " + std::to_string(kLines - 1)));
  }
}

}  // namespace
