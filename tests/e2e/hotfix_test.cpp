// A scene hotfix as a game meets it: the scripts ask for two signed packages from a content server,
// the player fetches and unpacks them, and the scripts read what arrived when "UnzipSceneHotfix"
// reports the last one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/luahost_process.h"
#include "tests/support/http_server.h"
#include "tests/support/test_world.h"

namespace {

namespace fs = std::filesystem;
using e2e::luahost;
using testing_support::HttpServer;
using testing_support::TempDir;

constexpr const char* kScene = R"({"name": "start", "objects": [
  {"name": "GameManager"},
  {"name": "Start", "components": [{"type": "StartUpTrigger"}]}
]})";

constexpr const char* kGame = R"(Game = {}
local bus = LuaHelper.GetEventManager()
bus:addListener("UnzipSceneHotfix", function(number, isLast)
  print("[hotfix] unpacked " .. number .. " " .. isLast)
  if isLast == "1" then
    local f = io.open(Util.DataPath .. "scene/note.txt", "rb")
    print("[hotfix] note: " .. (f and f:read("*a") or "missing"))
    if f then f:close() end
    local ok, m = pcall(require, "Extra/Added")
    print("[hotfix] script: " .. (ok and m.text or "missing"))
    Application.Quit()
  end
end)
bus:addListener("UpdateSceneHotfixError", function()
  print("[hotfix] every content server failed")
  Application.Quit()
end)
bus:DownloadSceneHotfix(0, 2, {0.1, 0.1}, false, "")
function Game.LogTest() end
)";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(HotfixRun, TwoSignedPackagesFromTheContentServerReachTheScripts) {
  TempDir dir;
  dir.write("content/scenes/start.json", kScene);
  dir.write("content/lua/Main.lua", "function Main() end\n");
  dir.write("content/lua/Logic/Network.lua", "\n");
  dir.write("content/lua/Logic/Game.lua", kGame);
  dir.write("content/commonprefabs/keep.txt", "\n");
  dir.write("packages/s1/scene/note.txt", "from s1");
  dir.write("packages/s2/lua/Extra/Added.lua", "return {text = 'from s2'}\n");

  const fs::path secret = dir.path() / "secret.key";
  const auto keys = luahost({"keygen", "--secret", secret.string()});
  ASSERT_EQ(keys.status, 0) << keys.err;
  std::string publicKey = keys.out.substr(0, keys.out.find('\n'));

  HttpServer cdn;
  const auto serveSigned = [&](const std::string& name, const fs::path& file) {
    const auto signedFile = luahost({"sign", "--key", secret.string(), file.string()});
    ASSERT_EQ(signedFile.status, 0) << signedFile.err;
    cdn.reply("/" + name, {.body = testing_support::readFile(file)});
    cdn.reply("/" + name + ".sig", {.body = testing_support::readFile(file.string() + ".sig")});
  };
  for (const std::string n : {"s1", "s2"}) {
    const fs::path archive = dir.path() / (n + ".upk");
    const auto packed = luahost({"upk", "pack", (dir.path() / "packages" / n).string(), archive.string(), "--quiet"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    serveSigned(n + ".upk", archive);
  }
  // A manifest without packages: the start-up update has nothing to fetch.
  serveSigned("version.txt", dir.write("version.txt", "header\n"));
  const std::string entry = R"({"version": "v0", "webserver": "http://127.0.0.1:1/", "statserver": "http://127.0.0.1:1/",
                                "update": false, "app_url": "", "cdn": [")" + cdn.url("/") + R"("]})";
  serveSigned("config.json", dir.write("config.json", R"({"game": "test", "android": [)" + entry + R"(], "ios": [)" + entry + "]}"));
  const std::string config = cdn.url("/config.json");
  const fs::path settings = dir.write("settings.json", R"({"server_config_urls": [")" + config + R"(", ")" + config +
                                                           R"(", ")" + config + R"("], "probe_url": ")" + config +
                                                           R"(", "content_public_key": ")" + publicKey + R"("})");

  const auto r = luahost({"run", "--content", (dir.path() / "content").string(), "--data", (dir.path() / "data").string(),
                          "--network", "wifi", "--settings", settings.string(), "--frames", "900"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "[hotfix] unpacked 1 0\n")) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "[hotfix] unpacked 2 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "[hotfix] note: from s1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "[hotfix] script: from s2\n")) << r.out;
  std::vector<std::string> archives;
  for (const auto& rec : cdn.requests())
    if (rec.target.find(".upk?v=") != std::string::npos) archives.push_back(rec.target.substr(0, rec.target.find('?')));
  EXPECT_EQ(archives, (std::vector<std::string>{"/s1.upk", "/s2.upk"}));
}

}  // namespace
