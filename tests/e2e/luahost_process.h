// Runs the built luahost executable as a user would: arguments, environment, exit status and what it
// printed on each stream.
#pragma once

#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_world.h"

extern char** environ;

namespace e2e {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  // The process's peak resident memory.
  long maxRssKb = 0;
  std::string out;
  std::string err;
  // The lines of standard error.
  std::vector<std::string> errLines() const {
    std::vector<std::string> lines;
    std::istringstream s(err);
    for (std::string l; std::getline(s, l);) lines.push_back(l);
    return lines;
  }
};

// One started luahost; its streams go to files of a private folder.
class Process {
 public:
  // `env` sets (value) or removes (nullopt) variables of this process's environment.
  explicit Process(const std::vector<std::string>& args,
                   const std::map<std::string, std::optional<std::string>>& env = {}) {
    std::vector<std::string> argv{LUAHOST_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!env.count(entry.substr(0, entry.find('=')))) envs.push_back(entry);
    }
    for (const auto& [k, v] : env)
      if (v) envs.push_back(k + "=" + *v);
    std::vector<char*> cenv;
    for (auto& e : envs) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    const std::string outPath = (streams_.path() / "stdout").string(), errPath = (streams_.path() / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  }
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void signal(int sig) const { kill(pid_, sig); }
  pid_t pid() const { return pid_; }
  std::string outSoFar() const { return testing_support::readFile(streams_.path() / "stdout"); }
  std::string errSoFar() const { return testing_support::readFile(streams_.path() / "stderr"); }
  // Waits until standard error holds `text` (true) or `seconds` passed (false).
  bool waitForErr(const std::string& text, double seconds) const { return waitFor("stderr", text, seconds); }
  bool waitForOut(const std::string& text, double seconds) const { return waitFor("stdout", text, seconds); }

  Outcome wait() {
    int st = 0;
    rusage usage{};
    wait4(pid_, &st, 0, &usage);
    pid_ = -1;
    Outcome o;
    o.maxRssKb = usage.ru_maxrss;
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    o.out = testing_support::readFile(streams_.path() / "stdout");
    o.err = testing_support::readFile(streams_.path() / "stderr");
    return o;
  }

 private:
  bool waitFor(const char* stream, const std::string& text, double seconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (testing_support::readFile(streams_.path() / stream).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  testing_support::TempDir streams_;
  pid_t pid_ = -1;
};

inline Outcome luahost(const std::vector<std::string>& args,
                       const std::map<std::string, std::optional<std::string>>& env = {}) {
  return Process(args, env).wait();
}

// The arguments of a run of the demo content on a fixed clock without network, capped at `frames`
// so that a demo that forgets to quit fails rather than hangs; `extra` goes at the end.
inline std::vector<std::string> demoArgs(const testing_support::TempDir& data, std::vector<std::string> extra = {},
                                         const std::string& fixedDt = "0.02", int frames = 1000) {
  std::vector<std::string> a{"run", "--content", (testing_support::sourceDir() / "content/demo").string(),
                             "--data", data.str(), "--network", "none", "--fixed-dt", fixedDt,
                             "--frames", std::to_string(frames)};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

inline bool listening(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return up;
}

inline int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// `luahost serve` of a folder on a free port, stopped with the test.
struct Served {
  std::unique_ptr<Process> process;
  std::string base;  // "http://127.0.0.1:PORT/"
  explicit Served(const testing_support::TempDir& folder) {
    const int port = freePort();
    process = std::make_unique<Process>(std::vector<std::string>{"serve", folder.str(), "--port", std::to_string(port)});
    base = "http://127.0.0.1:" + std::to_string(port) + "/";
    // Listening once a connection is accepted.
    for (int i = 0; i < 200 && !listening(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

// The start scene of a small test game: the game manager and the loading screen's start-up.
inline constexpr const char* kUpdatingStartScene = R"({"name": "start", "objects": [
      {"name": "GameManager", "transform": {"localPosition": [0, 0, 0]}},
      {"name": "Loading", "transform": {"localPosition": [0, 0, 0]}, "components": [{"type": "StartUpTrigger"}]}]})";

// Points a player at a content server on `base` ("http://127.0.0.1:P/"): writes the server
// configuration into the served folder `cdn` and signs it with `secretKey`, then writes the settings
// overlay `settingsFile` (the configuration URLs, the probe, the fallback content URL `webUrl` and
// the public key) and returns its path.
inline std::string signedPlayerSettings(const testing_support::TempDir& cdn, const std::string& secretKey,
                                        const std::string& publicKey, const std::string& base,
                                        const std::string& webUrl, const std::filesystem::path& settingsFile) {
  const std::string entry = R"({"version": "v1.0.0.1", "update": false, "app_url": "", "cdn": [")" + base + R"("]})";
  cdn.write("server_config.json", R"({"game": "e2e", "android": [)" + entry + R"(], "ios": [)" + entry + "]}");
  const Outcome sg = luahost({"sign", "--key", secretKey, (cdn.path() / "server_config.json").string()});
  if (sg.status != 0) throw std::runtime_error("luahost sign failed: " + sg.err);
  const std::string cfg = base + "server_config.json";
  std::ofstream(settingsFile) << R"({"server_config_urls": [")" + cfg + R"(", ")" + cfg + R"(", ")" + cfg +
                                     R"("], "probe_url": ")" + base + R"(probe.txt", "web_url": ")" + webUrl +
                                     R"(", "content_public_key": ")" + publicKey + R"("})";
  return settingsFile.string();
}

// Unix seconds as the UTC text `luahost sign --signed-at` takes.
inline std::string utc(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace e2e
