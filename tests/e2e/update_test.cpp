// The update pipeline of the executable end to end: content signed with `luahost keygen` and
// `luahost sign`, served by `luahost serve` or by nginx with the server block of docs/deploy.md, and
// a crash test that kills the host at every step of a two-package update.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

bool listening(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return up;
}

int freePort() {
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

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Random-looking bytes keep the package large when compressed, so its download reports progress.
std::string noise(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    c = static_cast<char>(seed);
  }
  return s;
}

// A small game whose scripts print the recorded content version and the version its files carry,
// then quit; and a content server folder with a signed two-package update.
struct UpdateE2E : ::testing::Test {
  TempDir content, cdn, keys, work;
  std::string publicKey;

  UpdateE2E() {
    content.write("scenes/start.json", R"({"name": "start", "objects": [
      {"name": "GameManager", "transform": {"localPosition": [0, 0, 0]}},
      {"name": "Loading", "transform": {"localPosition": [0, 0, 0]}, "components": [{"type": "StartUpTrigger"}]}]})");
    content.write("settings.json", R"({"start_scene": "start"})");
    content.write("lua/Main.lua", "function Main() end\n");
    content.write("lua/Logic/Extra.lua", "extra = 3\n");
    content.write("lua/Logic/Game.lua", R"lua(
      Game = {}
      function Game.LogTest()
        require("Logic/Extra")
        print("[e2e] recorded " .. LuaHelper.GetDataManager():GetInt("CurrVersion", 3) .. " files " .. extra)
        Application.Quit()
      end)lua");
    content.write("lua/Logic/Network.lua", "Network = {}\n");
    content.write("version.txt", "versionNum|zipName|isMandatory|zipSize|gameVersion\n");
    content.write("commonprefabs/common.txt", "assets\n");
    content.write("files.txt", "version.txt\nlua/Main.lua\nlua/Logic/Extra.lua\nlua/Logic/Game.lua\n"
                               "lua/Logic/Network.lua\ncommonprefabs/common.txt\n");

    const e2e::Outcome kg = e2e::luahost({"keygen", "--secret", (keys.path() / "signing.key").string()});
    EXPECT_EQ(kg.status, 0) << kg.err;
    publicKey = trimmed(kg.out);
    std::string manifest = "versionNum|zipName|isMandatory|zipSize|gameVersion\n1|1|1|1|1.0.0.1\n2|2|1|1|1.0.0.1\n3|3|1|1|1.0.0.1\n";
    for (int v : {4, 5}) {
      const std::string zip = testing_support::makeZip({
          {"lua/Logic/Extra.lua", "extra = " + std::to_string(v) + "\n"},
          {"added/" + std::to_string(v) + ".bin", noise(300 * 1024, 77u + static_cast<std::uint32_t>(v))},
      });
      cdn.write(std::to_string(v) + ".zip", zip);
      manifest += std::to_string(v) + "|" + std::to_string(v) + "|1|" + std::to_string(zip.size() / 1024 + 1) +
                  "|1.0.0." + std::to_string(v - 2) + "\n";
    }
    cdn.write("version.txt", manifest);
    cdn.write("probe.txt", "ok");
    const e2e::Outcome sg = e2e::luahost({"sign", "--key", (keys.path() / "signing.key").string(),
                                          (cdn.path() / "version.txt").string(), (cdn.path() / "4.zip").string(),
                                          (cdn.path() / "5.zip").string()});
    EXPECT_EQ(sg.status, 0) << sg.err;
  }

  // Points the configuration and the host at a server on `base` ("http://127.0.0.1:P/").
  std::string settingsFor(const std::string& base) {
    const std::string entry = R"({"version": "v1.0.0.1", "update": false, "app_url": "", "cdn": [")" + base + R"("]})";
    cdn.write("server_config.json", R"({"game": "e2e", "android": [)" + entry + R"(], "ios": [)" + entry + "]}");
    const e2e::Outcome sg = e2e::luahost({"sign", "--key", (keys.path() / "signing.key").string(),
                                          (cdn.path() / "server_config.json").string()});
    EXPECT_EQ(sg.status, 0) << sg.err;
    const std::string cfg = base + "server_config.json";
    return work.write("settings.json", R"({"server_config_urls": [")" + cfg + R"(", ")" + cfg + R"(", ")" + cfg +
                                           R"("], "probe_url": ")" + base + R"(probe.txt", "web_url": ")" + base +
                                           R"(", "content_public_key": ")" + publicKey + R"("})")
        .string();
  }

  e2e::Outcome run(const std::string& settings, const fs::path& data, const std::string& network,
                   const std::map<std::string, std::optional<std::string>>& env = {}) {
    e2e::Process p({"run", "--content", content.str(), "--data", data.string(), "--settings", settings,
                    "--network", network, "--log-level", "info"},
                   env);
    return p.wait();
  }

  // "recorded R files F" from the scripts, or nothing.
  static std::optional<std::pair<int, int>> versions(const e2e::Outcome& o) {
    std::smatch m;
    static const std::regex line(R"(\[e2e\] recorded (\d+) files (\d+))");
    if (!std::regex_search(o.out, m, line)) return std::nullopt;
    return std::make_pair(std::stoi(m[1]), std::stoi(m[2]));
  }
};

// `luahost serve` on a free port, stopped with the test.
struct Served {
  std::unique_ptr<e2e::Process> process;
  std::string base;
  explicit Served(const TempDir& folder) {
    const int port = freePort();
    process = std::make_unique<e2e::Process>(
        std::vector<std::string>{"serve", folder.str(), "--port", std::to_string(port)});
    base = "http://127.0.0.1:" + std::to_string(port) + "/";
    // Listening once a connection is accepted.
    for (int i = 0; i < 200 && !listening(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

TEST_F(UpdateE2E, ASignedUpdateThroughLuahostServeThenNothingToFetch) {
  Served server(cdn);
  const std::string settings = settingsFor(server.base);
  const fs::path data = work.path() / "data";
  const e2e::Outcome first = run(settings, data, "wifi");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(versions(first), std::make_pair(5, 5)) << first.out;
  EXPECT_NE(first.err.find("OnThreadCompleted"), std::string::npos);
  const e2e::Outcome second = run(settings, data, "wifi");
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(versions(second), std::make_pair(5, 5));
  EXPECT_EQ(second.err.find("OnThreadCompleted"), std::string::npos) << "the second start fetched a package";
}

// The host is killed at each step of the two-package update. An offline start right after must run
// on content that matches the recorded version; a start with the network on must end on version 5.
TEST_F(UpdateE2E, CrashAtEveryStepRecovers) {
  Served server(cdn);
  const std::string settings = settingsFor(server.base);
  const std::vector<std::string> points = {"after_manifest",   "mid_download:4.zip", "mid_download:5.zip",
                                           "mid_unpack:4.zip", "after_unpack:4.zip", "mid_unpack:5.zip",
                                           "after_unpack:5.zip"};
  int recovered = 0;
  for (const std::string& point : points) {
    SCOPED_TRACE(point);
    const fs::path data = work.path() / ("data-" + std::to_string(&point - points.data()));
    const e2e::Outcome killed = run(settings, data, "wifi", {{"LUAHOST_TEST_CRASH_AT", point}});
    EXPECT_EQ(killed.status, 128 + SIGKILL) << "the host was not killed at " << point;
    const e2e::Outcome offline = run(settings, data, "none");
    ASSERT_EQ(offline.status, 0) << offline.err;
    const auto afterCrash = versions(offline);
    ASSERT_TRUE(afterCrash) << offline.out;
    EXPECT_EQ(afterCrash->first, afterCrash->second) << "the files do not match the recorded version";
    const e2e::Outcome online = run(settings, data, "wifi");
    ASSERT_EQ(online.status, 0) << online.err;
    const bool ok = killed.status == 128 + SIGKILL && afterCrash->first == afterCrash->second &&
                    versions(online) == std::make_pair(5, 5);
    EXPECT_TRUE(ok);
    recovered += ok;
  }
  std::printf("[ info     ] crash points tried %zu, recovered %d\n", points.size(), recovered);
}

// nginx serves the content folder with the server block of docs/deploy.md.
TEST_F(UpdateE2E, NginxWithTheDeployServerBlock) {
  const char* nginx = nullptr;
  for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx"})
    if (::access(p, X_OK) == 0) nginx = p;
  if (!nginx) GTEST_SKIP() << "nginx is not installed (./run setup installs nginx-light); skipping the nginx test";
  const std::string doc = testing_support::readFile(testing_support::sourceDir() / "docs/deploy.md");
  const auto start = doc.find("```nginx\n");
  ASSERT_NE(start, std::string::npos) << "docs/deploy.md has no nginx block";
  std::string block = doc.substr(start + 9, doc.find("```", start + 9) - start - 9);
  const int port = freePort();
  block = std::regex_replace(block, std::regex(R"(listen\s+[^;]+;)"), "listen 127.0.0.1:" + std::to_string(port) + ";");
  block = std::regex_replace(block, std::regex(R"(root\s+[^;]+;)"), "root " + cdn.str() + ";");
  const fs::path conf = work.write("nginx/nginx.conf",
      "daemon off;\nworker_processes 1;\npid " + (work.path() / "nginx/nginx.pid").string() + ";\nerror_log " +
      (work.path() / "nginx/error.log").string() + ";\nevents { worker_connections 64; }\nhttp {\n  access_log " +
      (work.path() / "nginx/access.log").string() + ";\n  client_body_temp_path " + (work.path() / "nginx").string() +
      ";\n  proxy_temp_path " + (work.path() / "nginx").string() + ";\n  fastcgi_temp_path " +
      (work.path() / "nginx").string() + ";\n  uwsgi_temp_path " + (work.path() / "nginx").string() +
      ";\n  scgi_temp_path " + (work.path() / "nginx").string() + ";\n  types { application/zip zip; text/plain txt sig; application/json json; }\n" +
      block + "}\n");
  pid_t pid = 0;
  std::vector<std::string> args = {nginx, "-c", conf.string(), "-p", (work.path() / "nginx").string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ASSERT_EQ(posix_spawn(&pid, nginx, nullptr, nullptr, argv.data(), environ), 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } stop{pid};
  bool up = false;
  for (int i = 0; i < 200 && !(up = listening(port)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(up) << testing_support::readFile(work.path() / "nginx/error.log");
  const std::string settings = settingsFor("http://127.0.0.1:" + std::to_string(port) + "/");
  const e2e::Outcome o = run(settings, work.path() / "data", "wifi");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(versions(o), std::make_pair(5, 5)) << o.out << o.err;
}

}  // namespace
