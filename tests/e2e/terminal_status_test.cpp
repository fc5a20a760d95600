// `luahost run` draws the loading screen as a status line when standard error is a terminal (a
// pseudo-terminal here), and never when it is a file.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"

namespace {

struct PtyRun {
  int status = -1;
  std::string err;  // what the terminal received
};

// Runs luahost with standard error on a new pseudo-terminal of 100 columns.
PtyRun runOnTerminal(const std::vector<std::string>& args, const std::filesystem::path& stdoutFile) {
  PtyRun run;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return run;
  }
  winsize ws{};
  ws.ws_row = 30;
  ws.ws_col = 100;
  ::ioctl(master, TIOCSWINSZ, &ws);
  const std::string slave = ::ptsname(master);

  std::vector<std::string> argv{LUAHOST_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, slave.c_str(), O_RDWR | O_NOCTTY, 0);
  posix_spawn_file_actions_addclose(&actions, master);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ::close(master);
    ADD_FAILURE() << "cannot start luahost";
    return run;
  }
  // Read while it runs, so a full terminal buffer never stalls it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool exited = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        run.err.append(buf, static_cast<std::size_t>(n));
        continue;
      }
    }
    if (exited) break;  // drained after the exit
    int st = 0;
    if (::waitpid(pid, &st, WNOHANG) == pid) {
      exited = true;
      run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      ADD_FAILURE() << "luahost did not end";
      break;
    }
  }
  ::close(master);
  return run;
}

}  // namespace

TEST(TerminalStatus, TheLoadingScreenIsOneRedrawnLineOnATerminal) {
  testing_support::TempDir data, streams;
  const PtyRun run = runOnTerminal(e2e::demoArgs(data, {}, "0.0333", 400), streams.path() / "stdout");
  ASSERT_EQ(run.status, 0) << run.err;
  // Each redraw goes back to the start of the line and clears it; the bar, its percentage and the
  // version follow. The paced bar shows several widths on its way to full.
  const std::regex drawn(R"(\r\x1b\[K\[[#-]{24}\] +(\d+)%  V: \d+\.\d+\.\d+\.\d+)");
  std::vector<int> percents;
  for (auto it = std::sregex_iterator(run.err.begin(), run.err.end(), drawn); it != std::sregex_iterator(); ++it) {
    const int p = std::stoi((*it)[1].str());
    if (percents.empty() || percents.back() != p) percents.push_back(p);
  }
  ASSERT_GE(percents.size(), 4u) << run.err;
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << run.err;
  EXPECT_EQ(percents.back(), 100);
  // The scripts' last stage fills the bar, and the full bar ends on its own line.
  EXPECT_NE(run.err.find("[########################] 100%  V: "), std::string::npos) << run.err;
  const std::regex fullThenNewline(R"(\[#{24}\] 100%  V: [0-9.]+\r?\n)");
  EXPECT_TRUE(std::regex_search(run.err, fullThenNewline)) << run.err;
  // Log lines start at the left edge: never glued behind a drawn status line.
  const std::regex glued(R"(\[[#-]{24}\] +\d+%  V: [0-9.]+\[)");
  EXPECT_FALSE(std::regex_search(run.err, glued)) << run.err;
}

TEST(TerminalStatus, AFileNeverGetsTheStatusLine) {
  testing_support::TempDir data;
  e2e::Process process(e2e::demoArgs(data, {}, "0.0333", 400));
  const e2e::Outcome out = process.wait();
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.err.find("\x1b[K"), std::string::npos);
  EXPECT_EQ(out.err.find('\r'), std::string::npos);
}

TEST(TerminalStatus, ADownloadShowsItsPackageAndPercentage) {
  // The demo, with scripts that report a download the way the update does.
  testing_support::TempDir content, data, streams;
  std::filesystem::copy(testing_support::sourceDir() / "content" / "demo", content.path(),
                        std::filesystem::copy_options::recursive);
  content.write("lua/Demo/Loading.lua", R"lua(
    local M = {}
    function M.Start()
      local bus = LuaHelper.GetEventManager()
      bus:Dispatch("DownloadZIP", {3})
      bus:Dispatch("DownloadZIPProgress", {50})
    end
    return M)lua");
  std::vector<std::string> args = e2e::demoArgs(data, {}, "0.0333", 400);
  args[2] = content.str();
  const PtyRun run = runOnTerminal(args, streams.path() / "stdout");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("\r\x1b[K[############------------]  50%  Update (1/3) : 50%  V: "), std::string::npos)
      << run.err;
}
