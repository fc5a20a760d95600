// A scene hotfix as a game meets it: the scripts ask for two signed packages from a content server,
// the player fetches and unpacks them, and the scripts read what arrived when "UnzipSceneHotfix"
// reports the last one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

// Both tests use this scene. It has nothing to draw, because the results are read from what the
// scripts print.
constexpr const char* kScene = R"({"name": "start", "objects": [
  {"name": "GameManager"},
  {"name": "Start", "components": [{"type": "StartUpTrigger"}]}
]})";

// Both listeners are registered before the download is requested, so no event can come too early.
// Either ending calls Application.Quit, and a missing note or script prints "missing" instead of
// raising an error, so the test sees what failed. `isLast` arrives as text and is compared with
// "1". hotfixGame() searches for the DownloadSceneHotfix call by its exact text, so the two must
// change together.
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
  // One package carries a data file and the other a script, so the run covers both ways the
  // scripts reach unpacked content: io.open below Util.DataPath and require.
  dir.write("packages/s1/scene/note.txt", "from s1");
  dir.write("packages/s2/lua/Extra/Added.lua", "return {text = 'from s2'}\n");

  const fs::path secret = dir.path() / "secret.key";
  const auto keys = luahost({"keygen", "--secret", secret.string()});
  ASSERT_EQ(keys.status, 0) << keys.err;
  // The public key is the first line of what keygen prints; the line break must go, as the key is
  // pasted into a JSON string below.
  std::string publicKey = keys.out.substr(0, keys.out.find('\n'));

  HttpServer cdn;
  // Signing leaves the signature beside the file as FILE.sig, and both are served under matching
  // names. A failed ASSERT leaves only this lambda, not the test, but the test is still marked as
  // failed.
  const auto serveSigned = [&](const std::string& name, const fs::path& file) {
    const auto signedFile = luahost({"sign", "--key", secret.string(), file.string()});
    ASSERT_EQ(signedFile.status, 0) << signedFile.err;
    cdn.reply("/" + name, {.body = testing_support::readFile(file)});
    cdn.reply("/" + name + ".sig", {.body = testing_support::readFile(file.string() + ".sig")});
  };
  // The loop variable is a std::string rather than a const char* so that `n + ".upk"` joins text.
  for (const std::string n : {"s1", "s2"}) {
    const fs::path archive = dir.path() / (n + ".upk");
    const auto packed = luahost({"upk", "pack", (dir.path() / "packages" / n).string(), archive.string(), "--quiet"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    serveSigned(n + ".upk", archive);
  }
  // A manifest without packages: the start-up update has nothing to fetch.
  serveSigned("version.txt", dir.write("version.txt", "header\n"));
  // The web and statistics addresses point at port 1 of this machine, so only the content address
  // leads to the test's own server.
  const std::string entry = R"({"version": "v0", "webserver": "http://127.0.0.1:1/", "statserver": "http://127.0.0.1:1/",
                                "update": false, "app_url": "", "cdn": [")" + cdn.url("/") + R"("]})";
  // The same entry stands under "android" and "ios", so the test does not depend on which list the
  // player reads. The file is complete before it is signed, since a signature covers its exact
  // bytes.
  serveSigned("config.json", dir.write("config.json", R"({"game": "test", "android": [)" + entry + R"(], "ios": [)" + entry + "]}"));
  const std::string config = cdn.url("/config.json");
  // All three configuration addresses and the probe are the same file on the one server. The
  // public key given here must belong to the secret key that signed everything above.
  const fs::path settings = dir.write("settings.json", R"({"server_config_urls": [")" + config + R"(", ")" + config +
                                                           R"(", ")" + config + R"("], "probe_url": ")" + config +
                                                           R"(", "content_public_key": ")" + publicKey + R"("})");

  // No fixed step is given, as the downloads take real time. The 900 frames are a cap: a script
  // that never hears an event ends there and fails the checks on its output.
  const auto r = luahost({"run", "--content", (dir.path() / "content").string(), "--data", (dir.path() / "data").string(),
                          "--network", "wifi", "--settings", settings.string(), "--frames", "900"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The two numbers are the package and the last-one flag: "1 0" is package 1 with more to come,
  // "2 1" is package 2 and the end.
  EXPECT_TRUE(contains(r.out, "[hotfix] unpacked 1 0\n")) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "[hotfix] unpacked 2 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "[hotfix] note: from s1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "[hotfix] script: from s2\n")) << r.out;
  std::vector<std::string> archives;
  // Only archive requests contain ".upk?v="; in a signature's name ".sig" follows ".upk". With the
  // query cut off, the comparison checks the order as well as that each archive was asked for
  // once.
  for (const auto& rec : cdn.requests())
    if (rec.target.find(".upk?v=") != std::string::npos) archives.push_back(rec.target.substr(0, rec.target.find('?')));
  EXPECT_EQ(archives, (std::vector<std::string>{"/s1.upk", "/s2.upk"}));
}

// The scripts' request, as a game would make it: packages present+1 .. last, with their sizes (MB).
std::string hotfixGame(int present, int last, const std::string& sizes) {
  // hotfixGame(1, 2, "128") turns the call into DownloadSceneHotfix(1, 2, {128}, false, ""), which
  // asks for package 2 alone. If kGame no longer held the text, find() would return npos and
  // replace() would throw, so an outdated copy cannot pass unnoticed.
  std::string game = kGame;
  const std::string request = "bus:DownloadSceneHotfix(0, 2, {0.1, 0.1}, false, \"\")";
  game.replace(game.find(request), request.size(),
               "bus:DownloadSceneHotfix(" + std::to_string(present) + ", " + std::to_string(last) + ", {" + sizes +
                   "}, false, \"\")");
  return game;
}

// Hotfix archives through `luahost serve`: one lands in a data folder whose path holds "|"; a large
// one whose signature does not match is refused without ever being held in memory; one larger than
// the scripts declared is cut off.
TEST(HotfixRun, AHotfixDownloadIsBoundAndStaysInsideItsDataFolder) {
  // `cdn` is the folder that gets served, while the secret key, settings, game content and player
  // data stay in `dir`, outside it.
  TempDir dir, cdn;
  const fs::path secret = dir.path() / "secret.key";
  const auto keys = luahost({"keygen", "--secret", secret.string()});
  ASSERT_EQ(keys.status, 0) << keys.err;
  const std::string publicKey = keys.out.substr(0, keys.out.find('\n'));
  const auto sign = [&](const fs::path& file) {
    const auto signedFile = luahost({"sign", "--key", secret.string(), file.string()});
    ASSERT_EQ(signedFile.status, 0) << signedFile.err;
  };
  dir.write("packages/s1/scene/note.txt", "from s1");
  const auto packed = luahost({"upk", "pack", (dir.path() / "packages/s1").string(), (cdn.path() / "s1.upk").string(),
                               "--quiet"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  sign(cdn.path() / "s1.upk");
  // 128 MB served with the valid signature of other bytes under its name.
  constexpr std::uintmax_t kLarge = 128u << 20;
  // The temporary stream closes at the end of this statement, so the file exists with one byte
  // when resize_file extends it to 134217728 bytes, the added part reading as zeros. No buffer of
  // that size is needed in the test.
  std::ofstream(cdn.path() / "s2.upk").put('x');
  fs::resize_file(cdn.path() / "s2.upk", kLarge);
  dir.write("other/s2.upk", "other bytes");
  sign(dir.path() / "other/s2.upk");
  // The signature comes from the right key and a file of the same name, so only the bytes can be
  // the reason for the refusal.
  fs::copy_file(dir.path() / "other/s2.upk.sig", cdn.path() / "s2.upk.sig");
  sign(cdn.write("version.txt", "header\n"));

  // The server starts before the configuration is written because its port, and so the content
  // address, is known only now. The configuration then goes into the folder already being served.
  e2e::Served server(cdn);
  const std::string entry = R"({"version": "v0", "webserver": "http://127.0.0.1:1/", "statserver": "http://127.0.0.1:1/",
                                "update": false, "app_url": "", "cdn": [")" + server.base + R"("]})";
  sign(cdn.write("config.json", R"({"game": "test", "android": [)" + entry + R"(], "ios": [)" + entry + "]}"));
  const std::string config = server.base + "config.json";
  const fs::path settings = dir.write("settings.json", R"({"server_config_urls": [")" + config + R"(", ")" + config +
                                                           R"(", ")" + config + R"("], "probe_url": ")" + config +
                                                           R"(", "content_public_key": ")" + publicKey + R"("})");
  // Each run gets its own content folder, called `name`, and the data folder it is given, so
  // nothing unpacked by one run can help the next. They share only the server and the settings.
  const auto runGame = [&](const std::string& name, const std::string& game, const fs::path& data) {
    dir.write(name + "/scenes/start.json", kScene);
    dir.write(name + "/lua/Main.lua", "function Main() end\n");
    dir.write(name + "/lua/Logic/Network.lua", "\n");
    dir.write(name + "/lua/Logic/Game.lua", game);
    dir.write(name + "/commonprefabs/keep.txt", "\n");
    return luahost({"run", "--content", (dir.path() / name).string(), "--data", data.string(), "--network", "wifi",
                    "--settings", settings.string(), "--frames", "900", "--log-level", "info"});
  };

  const fs::path barData = dir.path() / "player|7|1" / "data";
  const auto landed = runGame("one", hotfixGame(0, 1, "0.1"), barData);
  EXPECT_EQ(landed.status, 0) << landed.err;
  EXPECT_TRUE(contains(landed.out, "[hotfix] unpacked 1 1\n")) << landed.out << landed.err;
  EXPECT_TRUE(contains(landed.out, "[hotfix] note: from s1\n")) << landed.out;
  // This reads the disk directly, so the place of the file is checked without relying on the
  // scripts' Util.DataPath.
  EXPECT_EQ(testing_support::readFile(barData / "brightvale/scene/note.txt"), "from s1");
  // A path cut at its first "|" would have left a folder called just "player" here.
  EXPECT_FALSE(fs::exists(dir.path() / "player"));

  // Package 1 counts as present, so only s2 is fetched. Its declared 128 MB matches the real size,
  // which lets the download pass the size limit and reach the signature check.
  const auto refused = runGame("two", hotfixGame(1, 2, "128"), dir.path() / "data2");
  EXPECT_EQ(refused.status, 0) << refused.err;
  EXPECT_TRUE(contains(refused.out, "[hotfix] every content server failed")) << refused.out << refused.err;
  EXPECT_TRUE(contains(refused.err, "does not match the bytes")) << refused.err;
  // The run that fetched one small archive is the yardstick: 128 MB more did not sit in memory.
  EXPECT_LT(refused.maxRssKb, landed.maxRssKb + 48 * 1024) << "peak " << refused.maxRssKb << " KB against "
                                                            << landed.maxRssKb << " KB";
  std::printf("[ info     ] peak memory: one small archive %ld KB, a refused 128 MB archive %ld KB\n", landed.maxRssKb,
              refused.maxRssKb);

  // Declared as 1 MB: the 128 MB body is cut off at 1 MB and 1 KB.
  const auto cut = runGame("three", hotfixGame(1, 2, "1"), dir.path() / "data3");
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_TRUE(contains(cut.out, "[hotfix] every content server failed")) << cut.out;
  // 1 MB and 1 KB is 1048576 + 1024 = 1049600 bytes. The archive and its wrong signature are the
  // same as in the run before, so this message is what shows that the size limit stopped it.
  EXPECT_TRUE(contains(cut.err, "larger than the limit of 1049600 bytes")) << cut.err;
  // The rejected download must not leave an archive under its final name in the data folder.
  EXPECT_FALSE(fs::exists(dir.path() / "data3/brightvale/s2.upk"));
}

}  // namespace
