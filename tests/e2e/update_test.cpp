// The update pipeline of the executable end to end: content signed with `luahost keygen` and
// `luahost sign`, served by `luahost serve` or by nginx with the server block of docs/deploy.md, and
// a crash test that kills the host at every step of a two-package update.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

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
        local store = LuaHelper.GetDataManager()
        print("[e2e] recorded " .. store:GetInt("CurrVersion", 3) .. " files " .. extra .. " game " ..
              store:GetString("GameVersion", ""))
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

  // Points the configuration and the host at a server on `base` ("http://127.0.0.1:P/"); the
  // fallback content URL is `webUrl` (by default `base` too).
  std::string settingsFor(const std::string& base, std::string webUrl = "") {
    if (webUrl.empty()) webUrl = base;
    const std::string entry = R"({"version": "v1.0.0.1", "update": false, "app_url": "", "cdn": [")" + base + R"("]})";
    cdn.write("server_config.json", R"({"game": "e2e", "android": [)" + entry + R"(], "ios": [)" + entry + "]}");
    const e2e::Outcome sg = e2e::luahost({"sign", "--key", (keys.path() / "signing.key").string(),
                                          (cdn.path() / "server_config.json").string()});
    EXPECT_EQ(sg.status, 0) << sg.err;
    const std::string cfg = base + "server_config.json";
    return work.write("settings.json", R"({"server_config_urls": [")" + cfg + R"(", ")" + cfg + R"(", ")" + cfg +
                                           R"("], "probe_url": ")" + base + R"(probe.txt", "web_url": ")" + webUrl +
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
  // The "GameVersion" the scripts read.
  static std::string gameVersion(const e2e::Outcome& o) {
    std::smatch m;
    static const std::regex line(R"(\[e2e\] recorded \d+ files \d+ game (\S*))");
    return std::regex_search(o.out, m, line) ? std::string(m[1]) : "?";
  }
  // `luahost sign` of files of the content server folder, with extra options first.
  void sign(const std::vector<std::string>& files, std::vector<std::string> options = {}) {
    std::vector<std::string> args = {"sign", "--key", (keys.path() / "signing.key").string()};
    args.insert(args.end(), options.begin(), options.end());
    for (const auto& f : files) args.push_back((cdn.path() / f).string());
    const e2e::Outcome o = e2e::luahost(args);
    ASSERT_EQ(o.status, 0) << o.err;
  }
  // The data folder the host keeps its content in below `data`.
  static fs::path contentFolder(const fs::path& data) { return data / "brightvale"; }
  static int linesWith(const std::string& text, const std::string& part) {
    int n = 0;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);) n += l.find(part) != std::string::npos;
    return n;
  }
};

using e2e::Served;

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

// With a key the configuration, which names the game server and the content servers, is used only
// with its signature: a changed document counts as a failed fetch, and the signed copy kept from an
// earlier start stands in for it.
TEST_F(UpdateE2E, TheServerConfigurationIsUsedOnlyWithItsSignature) {
  Served server(cdn);
  // The fallback content URL leads nowhere: only the configuration names the content server.
  const std::string settings = settingsFor(server.base, "http://127.0.0.1:1/");
  const std::string signedDoc = testing_support::readFile(cdn.path() / "server_config.json");
  const fs::path data = work.path() / "data";
  // Changed on the way: one more space, the signature no longer matches.
  cdn.write("server_config.json", signedDoc + " ");
  const e2e::Outcome changed = run(settings, data, "wifi");
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_EQ(versions(changed), std::make_pair(3, 3)) << changed.out;
  EXPECT_EQ(linesWith(changed.err, "is refused: the signature does not match the bytes"), 3) << changed.err;
  EXPECT_NE(changed.err.find("no local server config"), std::string::npos);

  cdn.write("server_config.json", signedDoc);
  const e2e::Outcome good = run(settings, data, "wifi");
  ASSERT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(versions(good), std::make_pair(5, 5)) << good.out << good.err;

  // Refused again later: the kept copy, checked once more as it is read, names the server.
  cdn.write("server_config.json", signedDoc + " ");
  cdn.write("version.txt.sig", "");
  const e2e::Outcome kept = run(settings, data, "wifi");
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_NE(kept.err.find("convert Local saved Server Config"), std::string::npos) << kept.err;
  EXPECT_EQ(kept.err.find("the stored server configuration is not used"), std::string::npos);
  // The kept configuration led to the server, which now serves a list without signature.
  EXPECT_NE(kept.err.find("version.txt from " + server.base + " is refused: no signature"), std::string::npos)
      << kept.err;
}

// A signed list can be replayed by anyone who kept a copy: an older list than the newest accepted is
// refused, also after the preference store was lost, and so is an expired one, with one warning.
TEST_F(UpdateE2E, AnOlderOrExpiredVersionListIsRefused) {
  Served server(cdn);
  const std::string settings = settingsFor(server.base);
  const fs::path data = work.path() / "data";
  const std::time_t now = std::time(nullptr);
  constexpr std::time_t kDay = 24 * 60 * 60;
  const std::string full = testing_support::readFile(cdn.path() / "version.txt");
  const std::string first = full.substr(0, full.find("\n5|") + 1);
  cdn.write("version.txt", first);
  sign({"version.txt"}, {"--signed-at", e2e::utc(now - 2 * kDay)});
  const std::string firstSig = testing_support::readFile(cdn.path() / "version.txt.sig");
  const e2e::Outcome o1 = run(settings, data, "wifi");
  ASSERT_EQ(o1.status, 0) << o1.err;
  ASSERT_EQ(versions(o1), std::make_pair(4, 4)) << o1.out << o1.err;

  cdn.write("version.txt", full);
  sign({"version.txt"}, {"--signed-at", e2e::utc(now - kDay)});
  const e2e::Outcome o2 = run(settings, data, "wifi");
  ASSERT_EQ(versions(o2), std::make_pair(5, 5)) << o2.out << o2.err;

  // The first list and its signature come back.
  cdn.write("version.txt", first);
  cdn.write("version.txt.sig", firstSig);
  const e2e::Outcome replayed = run(settings, data, "wifi");
  EXPECT_EQ(versions(replayed), std::make_pair(5, 5)) << replayed.out;
  EXPECT_NE(replayed.err.find("before the list already accepted"), std::string::npos) << replayed.err;

  // The preference store is lost: the data folder tells what it holds and which list it accepted.
  for (const char* f : {"prefs.sqlite", "prefs.sqlite-wal", "prefs.sqlite-shm"}) fs::remove(data / f);
  const e2e::Outcome lost = run(settings, data, "wifi");
  EXPECT_EQ(versions(lost), std::make_pair(5, 5)) << lost.out << lost.err;
  EXPECT_EQ(gameVersion(lost), "1.0.0.3");
  EXPECT_NE(lost.err.find("the data folder's record is used"), std::string::npos) << lost.err;
  EXPECT_NE(lost.err.find("before the list already accepted"), std::string::npos) << lost.err;

  // A list with a package 6, signed 40 days ago: the default 30 days have run out.
  const std::string zip6 = testing_support::makeZip({{"lua/Logic/Extra.lua", "extra = 6\n"}});
  cdn.write("6.zip", zip6);
  cdn.write("version.txt", full + "6|6|1|1|1.0.0.4\n");
  sign({"6.zip"});
  sign({"version.txt"}, {"--signed-at", e2e::utc(now - 40 * kDay)});
  const e2e::Outcome expired = run(settings, data, "wifi");
  EXPECT_EQ(versions(expired), std::make_pair(5, 5)) << expired.out;
  EXPECT_EQ(linesWith(expired.err, "the signature expired at " + e2e::utc(now - 10 * kDay)), 1) << expired.err;
  EXPECT_EQ(linesWith(expired.err, "GET /6.zip"), 0);
}

// Where package 5 has a file the device has a folder: the package is refused before any of its
// files moves, and every start runs on the scripts of package 4.
TEST_F(UpdateE2E, APackageThatCannotGoInWholeLeavesTheLastWholeContent) {
  Served server(cdn);
  const std::string settings = settingsFor(server.base);
  const fs::path data = work.path() / "data";
  const std::string full = testing_support::readFile(cdn.path() / "version.txt");
  cdn.write("version.txt", full.substr(0, full.find("\n5|") + 1));
  sign({"version.txt"});
  ASSERT_EQ(versions(run(settings, data, "wifi")), std::make_pair(4, 4));

  fs::create_directories(contentFolder(data) / "added/5.bin/kept");
  cdn.write("version.txt", full);
  sign({"version.txt"});
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    const e2e::Outcome o = run(settings, data, "wifi");
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(versions(o), std::make_pair(4, 4)) << o.out << o.err;
    EXPECT_EQ(gameVersion(o), "1.0.0.2");
    EXPECT_NE(o.err.find("a folder is in its place"), std::string::npos) << o.err;
  }
  EXPECT_TRUE(fs::exists(contentFolder(data) / "added/5.bin/kept"));
}

// The host is killed at each step of the two-package update. An offline start right after must run
// on content that matches the recorded version; a start with the network on must end on version 5.
TEST_F(UpdateE2E, CrashAtEveryStepRecovers) {
  Served server(cdn);
  const std::string settings = settingsFor(server.base);
  const std::vector<std::string> points = {"after_manifest",     "mid_download:4.zip", "mid_download:5.zip",
                                           "mid_unpack:4.zip",   "after_unpack:4.zip", "mid_unpack:5.zip",
                                           "before_record:5.zip", "after_unpack:5.zip"};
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
    // The game version is recorded with the content version: package N reports 1.0.0.(N - 2).
    if (afterCrash->first > 3) {
      EXPECT_EQ(gameVersion(offline), "1.0.0." + std::to_string(afterCrash->first - 2));
    }
    const e2e::Outcome online = run(settings, data, "wifi");
    ASSERT_EQ(online.status, 0) << online.err;
    const bool ok = killed.status == 128 + SIGKILL && afterCrash->first == afterCrash->second &&
                    (afterCrash->first == 3 || gameVersion(offline) == "1.0.0." + std::to_string(afterCrash->first - 2)) &&
                    versions(online) == std::make_pair(5, 5) && gameVersion(online) == "1.0.0.3";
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
  if (!nginx) GTEST_FAIL() << "cannot check: nginx is not installed (./run setup installs nginx-light)";
  const std::string doc = testing_support::readFile(testing_support::sourceDir() / "docs/deploy.md");
  const auto start = doc.find("```nginx\n");
  ASSERT_NE(start, std::string::npos) << "docs/deploy.md has no nginx block";
  std::string block = doc.substr(start + 9, doc.find("```", start + 9) - start - 9);
  const int port = e2e::freePort();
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
  for (int i = 0; i < 200 && !(up = e2e::listening(port)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(up) << testing_support::readFile(work.path() / "nginx/error.log");
  const std::string settings = settingsFor("http://127.0.0.1:" + std::to_string(port) + "/");
  const e2e::Outcome o = run(settings, work.path() / "data", "wifi");
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(versions(o), std::make_pair(5, 5)) << o.out << o.err;
}

}  // namespace
