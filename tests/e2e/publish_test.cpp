// `luahost publish` end to end: releases made from content trees, served by `luahost serve` and
// applied by the player; publishes killed at each write; bad input that must write nothing; and
// `--verify` finding what a player would refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <set>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/web/zip_reader.h"
#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using Files = std::map<std::string, std::string>;

// Every regular file below `root` with its bytes, by relative path.
Files filesOf(const fs::path& root) {
  Files files;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[e.path().lexically_relative(root).generic_string()] = testing_support::readFile(e.path());
  return files;
}

void writeTree(const TempDir& dir, const Files& files) {
  for (const auto& [path, bytes] : files) dir.write(path, bytes);
}

std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// Three releases of a small game: A ships in the application, B and C are published after it. B
// changes a file in place (same size, so only the hash tells), adds two and removes one; C changes
// two more (one of another size) and adds a deeper folder.
struct PublishE2E : ::testing::Test {
  TempDir a, b, c, cdn, keys, work, hotfix;
  std::string publicKey;
  Files treeA, treeB, treeC;

  PublishE2E() {
    treeA = {
        {"version.txt", "versionNum|zipName|isMandatory|zipSize|gameVersion\n"},
        {"lua/Main.lua", "function Main() end\n"},
        {"lua/Logic/Network.lua", "Network = {}\n"},
        {"lua/Logic/Game.lua", R"lua(
          Game = {}
          function Game.LogTest()
            local store = LuaHelper.GetDataManager()
            print("[e2e] recorded " .. store:GetInt("CurrVersion", 3) .. " game " .. store:GetString("GameVersion", ""))
            Application.Quit()
          end)lua"},
        {"commonprefabs/common.txt", "assets\n"},
        {"art/change.bin", std::string(5000, 'a')},
        {"art/keep.txt", "kept\n"},
        {"art/gone.txt", "removed in B\n"},
    };
    std::string files;
    for (const auto& [path, bytes] : treeA) files += path + "\n";
    treeA["files.txt"] = files;
    treeB = treeA;
    treeB["art/change.bin"] = std::string(4999, 'a') + "b";
    treeB.erase("art/gone.txt");
    treeB["art/new/added.txt"] = "added in B\n";
    treeB["lua/Logic/Extra.lua"] = "extra = 2\n";
    treeC = treeB;
    treeC["art/keep.txt"] = "kept, and longer in C\n";
    treeC["lua/Logic/Extra.lua"] = "extra = 3\n";
    treeC["art/deep/er/file.txt"] = "added in C\n";
    writeTree(a, treeA);
    writeTree(b, treeB);
    writeTree(c, treeC);
    hotfix.write("s1/scene/s1.txt", "hotfix one\n");

    const e2e::Outcome kg = e2e::luahost({"keygen", "--secret", secretKey()});
    EXPECT_EQ(kg.status, 0) << kg.err;
    publicKey = kg.out.substr(0, kg.out.find('\n'));
    keys.write("content.pub", publicKey + "\n");
  }

  std::string secretKey() const { return (keys.path() / "signing.key").string(); }
  std::string pubKey() const { return (keys.path() / "content.pub").string(); }

  e2e::Outcome publish(const TempDir& from, const TempDir& to, const fs::path& dir, std::vector<std::string> extra = {},
                       const std::map<std::string, std::optional<std::string>>& env = {}) {
    std::vector<std::string> args{"publish", "--from", from.str(), "--to", to.str(), "--cdn", dir.string(),
                                  "--key", secretKey(), "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    return e2e::luahost(args, env);
  }
  e2e::Outcome verify(const fs::path& dir) { return e2e::luahost({"publish", "--verify", dir.string(), "--key", pubKey()}); }

  // The content folder of the player: tree A as packaged, with a start scene, pointed at `base`.
  std::string playerFor(const std::string& base) {
    for (const auto& [path, bytes] : treeA) work.write("content/" + path, bytes);
    work.write("content/settings.json", R"({"start_scene": "start"})");
    work.write("content/scenes/start.json", e2e::kUpdatingStartScene);
    cdn.write("probe.txt", "ok");
    return e2e::signedPlayerSettings(cdn, secretKey(), publicKey, base, base, work.path() / "settings.json");
  }
  e2e::Outcome play(const std::string& settings, const fs::path& data) {
    return e2e::luahost({"run", "--content", (work.path() / "content").string(), "--data", data.string(), "--settings",
                         settings, "--network", "wifi"});
  }
  static std::string recorded(const e2e::Outcome& o) {
    std::smatch m;
    static const std::regex line(R"(\[e2e\] recorded (\d+ game \S*))");
    return std::regex_search(o.out, m, line) ? std::string(m[1]) : "nothing: " + o.out + o.err;
  }
};

using e2e::Served;

TEST_F(PublishE2E, TwoReleasesFromThreeTreesReachThePlayer) {
  const e2e::Outcome first = publish(a, b, cdn.path(), {"--game-version", "1.0.0.2"});
  ASSERT_EQ(first.status, 0) << first.err;
  // The removal cannot travel with the update: said once, as a warning.
  EXPECT_NE(first.err.find("warning: art/gone.txt is gone from NEW"), std::string::npos) << first.err;
  const e2e::Outcome ok1 = verify(cdn.path());
  ASSERT_EQ(ok1.status, 0) << ok1.err;

  Served server(cdn);
  const std::string settings = playerFor(server.base);
  const fs::path data = work.path() / "data";
  const e2e::Outcome run1 = play(settings, data);
  ASSERT_EQ(run1.status, 0) << run1.err;
  EXPECT_EQ(recorded(run1), "4 game 1.0.0.2");

  // The second release names no game version: it keeps the last one's, and it is mandatory.
  const e2e::Outcome second = publish(b, c, cdn.path(), {"--mandatory"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err.find("warning"), std::string::npos) << second.err;
  ASSERT_EQ(verify(cdn.path()).status, 0);
  const std::string list = testing_support::readFile(cdn.path() / "version.txt");
  EXPECT_TRUE(std::regex_search(list, std::regex(R"(\n1\|1\|0\|0\|\n2\|2\|0\|0\|\n3\|3\|0\|0\|\n)"
                                                 R"(4\|4\|0\|[0-9]+\.[0-9]{2}\|1\.0\.0\.2\n5\|5\|1\|[0-9]+\.[0-9]{2}\|1\.0\.0\.2\n$)")))
      << list;
  EXPECT_EQ(firstLine(list), "versionNum|zipName|isMandatory|zipSize|gameVersion");

  const e2e::Outcome run2 = play(settings, data);
  ASSERT_EQ(run2.status, 0) << run2.err;
  EXPECT_EQ(recorded(run2), "5 game 1.0.0.2");
  // The data folder holds tree C and the file B removed; beside it only what the host keeps.
  Files expected = treeC;
  expected["art/gone.txt"] = treeA["art/gone.txt"];
  expected.erase("version.txt");
  Files held = filesOf(data / "brightvale");
  EXPECT_EQ(held["version.txt"], list);
  for (const char* own : {"version.txt", "version.txt.sig", "content_version.txt"}) EXPECT_EQ(held.erase(own), 1u) << own;
  EXPECT_EQ(held, expected);

  // Package 5 carries only what C changed against B.
  std::string error;
  const auto entries = engine::ZipReader::entryNames(cdn.path() / "5.zip", error);
  EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()),
            (std::set<std::string>{"art/keep.txt", "lua/Logic/Extra.lua", "art/deep/er/file.txt"}))
      << error;
}

// A publish killed at each of its writes: the CDN then holds the old release or the new one, and
// --verify accepts it. Killed between the list's record and the list (the one moment two files
// disagree) --verify says so, and the next run finishes it.
TEST_F(PublishE2E, APublishKilledAtEachWriteLeavesTheOldReleaseOrTheNew) {
  ASSERT_EQ(publish(a, b, cdn.path(), {"--game-version", "1.0.0.2"}).status, 0);
  const Files before = filesOf(cdn.path());
  const std::vector<std::string> points = {"publish:package",       "publish:package_record", "publish:hotfix",
                                           "publish:hotfix_record", "publish:list_staged",    "publish:list_record",
                                           "publish:list"};
  for (const std::string& point : points) {
    SCOPED_TRACE(point);
    TempDir dir;
    for (const auto& [path, bytes] : before) dir.write(path, bytes);
    const std::vector<std::string> extra{"--hotfix", "s1=" + (hotfix.path() / "s1").string()};
    const e2e::Outcome killed = publish(b, c, dir.path(), extra, {{"LUAHOST_TEST_CRASH_AT", point}});
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    const bool listed = point == "publish:list" || point == "publish:list_record";
    if (point == "publish:list_record") {
      const e2e::Outcome mixed = verify(dir.path());
      EXPECT_EQ(mixed.status, 2);
      EXPECT_NE(mixed.err.find("an interrupted publish left version.txt.tmp"), std::string::npos) << mixed.err;
      const e2e::Outcome finished = publish(b, c, dir.path(), extra);
      ASSERT_EQ(finished.status, 0) << finished.err;
      EXPECT_NE(finished.out.find("finished an interrupted publish"), std::string::npos) << finished.out;
    }
    const e2e::Outcome checked = verify(dir.path());
    EXPECT_EQ(checked.status, 0) << checked.err;
    const std::string list = testing_support::readFile(dir.path() / "version.txt");
    if (listed) {
      EXPECT_EQ(list.substr(0, before.at("version.txt").size()), before.at("version.txt"));
      EXPECT_NE(list.find("\n5|5|0|"), std::string::npos) << list;
      continue;
    }
    EXPECT_EQ(list, before.at("version.txt"));
    EXPECT_EQ(testing_support::readFile(dir.path() / "version.txt.sig"), before.at("version.txt.sig"));
    // Run again, the publish goes through whole, as package 5 again.
    const e2e::Outcome again = publish(b, c, dir.path(), extra);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(verify(dir.path()).status, 0);
    const std::string now = testing_support::readFile(dir.path() / "version.txt");
    EXPECT_NE(now.find("\n5|5|0|"), std::string::npos) << now;
    EXPECT_EQ(now.find("\n6|"), std::string::npos) << now;
    EXPECT_FALSE(fs::exists(dir.path() / "version.txt.tmp"));
  }
}

// Each bad input is one line on standard error, exit status 2, and the CDN folder as it was.
TEST_F(PublishE2E, BadInputIsOneLineAndWritesNothing) {
  ASSERT_EQ(publish(a, b, cdn.path(), {"--game-version", "1.0.0.2"}).status, 0);
  const Files before = filesOf(cdn.path());
  struct Case {
    std::string name;
    std::function<void(TempDir& next)> prepare;  // changes NEW (a copy of C) or the CDN
    // Extra arguments; "--from=NEW" compares NEW with itself, "PUB" signs with the public key.
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a symbolic link in NEW", [](TempDir& n) { fs::create_symlink("keep.txt", n.path() / "art/link.txt"); }, {},
       "holds a symbolic link, which the update pipeline refuses: art/link.txt"},
      {"a named pipe in NEW", [](TempDir& n) { ::mkfifo((n.path() / "art/pipe").c_str(), 0600); }, {},
       "holds art/pipe, which is not a regular file"},
      {"a name with a backslash", [](TempDir& n) { n.write("art/a\\b.txt", "x"); }, {},
       "holds a path the update pipeline refuses: art/a\\b.txt"},
      {"a version list that does not parse",
       [this](TempDir&) { cdn.write("version.txt", "versionNum|zipName|isMandatory|zipSize|gameVersion\n4|four|0|1|1.0.0.2\n"); },
       {}, "version.txt line 1 does not parse: 4|four|0|1|1.0.0.2"},
      {"the public key as the signing key", [](TempDir&) {}, {"PUB"},
       "holds a public key; signing needs the secret key file made by luahost keygen"},
      {"OLD equal to NEW", [](TempDir&) {}, {"--from=NEW"}, "name the same folder"},
      {"nothing changed", [this](TempDir& n) { writeTree(n, treeB); fs::remove_all(n.path() / "art/deep"); }, {},
       "nothing changed between"},
      {"a game version of three parts", [](TempDir&) {}, {"--game-version", "1.0.2"},
       "--game-version takes four dotted numbers such as 1.0.0.161, not 1.0.2"},
      {"a hotfix without a folder", [](TempDir&) {}, {"--hotfix", "s2"}, "--hotfix takes NAME=FOLDER"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir next;
    writeTree(next, treeC);
    // A snapshot of the CDN, so that a case that changes it compares with what it made.
    k.prepare(next);
    const Files start = filesOf(cdn.path());
    std::vector<std::string> args{"publish", "--from", b.str(), "--to", next.str(), "--cdn", cdn.str(),
                                  "--key", secretKey(), "--quiet"};
    for (const std::string& extra : k.args) {
      if (extra == "PUB") {
        args[8] = pubKey();
      } else if (extra == "--from=NEW") {
        args[2] = next.str();
      } else {
        args.push_back(extra);
      }
    }
    const e2e::Outcome o = e2e::luahost(args);
    EXPECT_EQ(o.status, 2) << o.err;
    EXPECT_EQ(o.errLines().size(), 1u) << o.err;
    EXPECT_NE(o.err.find(k.message), std::string::npos) << o.err;
    EXPECT_EQ(filesOf(cdn.path()), start);
    for (const auto& [path, bytes] : before) cdn.write(path, bytes);
  }
}

// A file of NEW that cannot be read stops the publish before anything is written. Root reads every
// file, so as root the publish runs as the user nobody.
TEST_F(PublishE2E, AnUnreadableFileInNewIsOneLineAndWritesNothing) {
  TempDir next, readable;
  writeTree(next, treeC);
  const fs::path locked = next.write("art/locked.bin", "secret");
  fs::permissions(locked, fs::perms::none);
  // The key as a user without rights on the keys folder can read it.
  const fs::path key = readable.write("signing.key", testing_support::readFile(secretKey()));
  fs::permissions(key, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path dir = work.path() / "cdn", err = readable.path() / "err";
  // The CDN folder's parent is writable by that user too, so that "nothing written" is its choice.
  fs::permissions(work.path(), fs::perms::all);
  const std::string as = ::getuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
  const std::string cmd = as + "'" LUAHOST_EXE "' publish --from '" + b.str() + "' --to '" + next.str() + "' --cdn '" +
                          dir.string() + "' --key '" + key.string() + "' --game-version 1.0.0.3 --quiet 2>'" +
                          err.string() + "'";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc)) << cmd;
  EXPECT_EQ(WEXITSTATUS(rc), 2) << testing_support::readFile(err);
  EXPECT_EQ(testing_support::readFile(err), "luahost: cannot read " + locked.string() + ": Permission denied\n");
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(PublishE2E, ADryRunPrintsThePlanAndWritesNothing) {
  ASSERT_EQ(publish(a, b, cdn.path(), {"--game-version", "1.0.0.2"}).status, 0);
  const Files before = filesOf(cdn.path());
  const e2e::Outcome o = publish(a, c, cdn.path(), {"--dry-run", "--game-version", "1.0.0.3"});
  ASSERT_EQ(o.status, 0) << o.err;
  for (const char* line : {"added    art/deep/er/file.txt\n", "changed  art/change.bin\n", "changed  art/keep.txt\n",
                           "removed  art/gone.txt (stays on devices)\n"})
    EXPECT_NE(o.out.find(line), std::string::npos) << line << " in\n" << o.out;
  EXPECT_EQ(o.out.find("lua/Main.lua"), std::string::npos) << "an unchanged file is in the plan";
  EXPECT_EQ(filesOf(cdn.path()), before);
  // The line it plans is the line the publish writes.
  std::smatch planned;
  ASSERT_TRUE(std::regex_search(o.out, planned, std::regex(R"(line     (5\|5\|0\|[0-9.]+\|1\.0\.0\.3)\n)"))) << o.out;
  ASSERT_EQ(publish(a, c, cdn.path(), {"--game-version", "1.0.0.3"}).status, 0);
  EXPECT_NE(testing_support::readFile(cdn.path() / "version.txt").find("\n" + std::string(planned[1]) + "\n"),
            std::string::npos);
}

// What a player would refuse, --verify finds first, naming the file.
TEST_F(PublishE2E, VerifyNamesTheFirstProblem) {
  ASSERT_EQ(publish(a, b, cdn.path(), {"--game-version", "1.0.0.2", "--hotfix", "s1=" + (hotfix.path() / "s1").string()})
                .status,
            0);
  ASSERT_EQ(verify(cdn.path()).status, 0);
  const Files good = filesOf(cdn.path());
  const std::string list = good.at("version.txt");
  struct Case {
    std::string name;
    std::function<void()> spoil;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a flipped byte in the package", [&] { std::string z = good.at("4.zip"); z[z.size() / 2] ^= 1; cdn.write("4.zip", z); },
       "4.zip: the signature does not match the bytes"},
      {"a missing package", [&] { fs::remove(cdn.path() / "4.zip"); }, "names 4.zip, which is missing"},
      {"a package bigger than its line", [&] { cdn.write("4.zip", good.at("4.zip") + std::string(4096, 'x')); },
       "bytes; line 4 declares"},
      {"a list changed after signing", [&] { cdn.write("version.txt", list + "\n"); },
       "version.txt: the signature does not match the bytes"},
      {"a hotfix archive without its record", [&] { fs::remove(cdn.path() / "s1.upk.sig"); }, "s1.upk: no signature"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    k.spoil();
    const e2e::Outcome o = verify(cdn.path());
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.errLines().size(), 1u) << o.err;
    EXPECT_NE(o.err.find(k.message), std::string::npos) << o.err;
    for (const auto& [path, bytes] : good) cdn.write(path, bytes);
  }
  const e2e::Outcome secret = e2e::luahost({"publish", "--verify", cdn.str(), "--key", secretKey()});
  EXPECT_EQ(secret.status, 2);
  EXPECT_NE(secret.err.find("holds a secret key; checking takes the public key"), std::string::npos) << secret.err;
}

}  // namespace
