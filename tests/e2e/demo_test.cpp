// The demo game played by the luahost executable: the start-up reaches the scripts, they exercise the
// bus, the scheduler and the store, and quit by themselves.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"

namespace {

using e2e::demoArgs;
using e2e::luahost;

std::size_t at(const std::string& text, const std::string& part) { return text.find(part); }

}  // namespace

TEST(DemoGame, StartsUpToMainAndGameLogTestAndQuitsByItself) {
  testing_support::TempDir data;
  const auto r = luahost(demoArgs(data, {"--log-level", "info"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string& out = r.out;

  const std::vector<std::string> inOrder = {
      "[demo] Main: the script host is up, scripts from " + data.str() + "/brightvale/lua",
      "[demo] bus: DemoGreeting from Main with 3",
      "[demo] bus: the host answered GetServerConfig",
      "[demo] bus: lua_exception_event, version 1.0.0.1, platform 2, server time set",
      "[demo] store: run number 1, demo_seen = true",
      "[demo] Game.LogTest: no version entry is known",
      // The ticks come 0.5 s apart; when the first one comes depends on how long the start-up took.
      "[demo] scheduler: interval tick 1 at",
      "[demo] scheduler: interval tick 3 at",
      "[demo] scheduler: interval removed",
      "[demo] scheduler: 3 seconds passed, quitting",
  };
  std::size_t last = 0;
  for (const std::string& line : inOrder) {
    const std::size_t pos = at(out, line);
    ASSERT_NE(pos, std::string::npos) << line << "\n--- stdout:\n" << out << "\n--- stderr:\n" << r.err;
    EXPECT_GE(pos, last) << line << " out of order";
    last = pos;
  }
  EXPECT_EQ(at(out, "interval tick 4"), std::string::npos);
  // The host's side of the same start-up, and a quit by the game rather than by the frame cap.
  EXPECT_NE(at(r.err, "--------- init get server config"), std::string::npos) << r.err;
  EXPECT_NE(at(r.err, "extracting every packaged file"), std::string::npos) << r.err;
  EXPECT_NE(at(r.err, "(the game quit)"), std::string::npos) << r.err;
  EXPECT_NE(at(r.err, "~GameManager was destroyed"), std::string::npos) << r.err;
  EXPECT_EQ(at(r.err, "[E]"), std::string::npos) << r.err;
}

TEST(DemoGame, SendsAProtobufProfileWithItsFirstMessage) {
  testing_support::TempDir data;
  const auto r = luahost(demoArgs(data));
  ASSERT_EQ(r.status, 0) << r.err;
  // Offline the batch fails: the Profile goes out, and no reply brings one back.
  EXPECT_NE(at(r.out, "[demo] net: pb: Profile sent as 21 bytes"), std::string::npos) << r.out;
  EXPECT_EQ(at(r.out, "pb: no schema"), std::string::npos) << r.out;
}

// The committed descriptor set is what protoc makes of the committed .proto file (a changed message
// must be compiled again).
TEST(DemoGame, ItsProtobufSchemaIsCompiledFromItsSource) {
  testing_support::TempDir dir;
  dir.write("check.lua", std::string(R"lua(
    local pb = require "pb"
    local function fields(path)
      local state = pb.state(nil)
      assert(pb.loadfile(path))
      local out = {}
      for name, number, type, default, label in pb.fields("demo.Profile") do
        out[#out + 1] = table.concat({ name, number, type, tostring(default), label }, " ")
      end
      pb.state(state)
      return table.concat(out, "; ")
    end
    local committed, fresh = fields(arg_committed), fields(arg_fresh)
    assert(committed == fresh, "committed: " .. committed .. "; protoc: " .. fresh)
    print("schema ok: " .. committed)
  )lua"));
  const std::string committed = (testing_support::sourceDir() / "content/demo/lua/proto/net.pb").string();
  dir.write("run.lua", "arg_committed = '" + committed + "'\narg_fresh = '" + DEMO_PROTO_SET + "'\n" +
                           "dofile('" + dir.str() + "/check.lua')\n");
  const auto r = luahost({"script", (dir.path() / "run.lua").string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(at(r.out, "schema ok: name 1 string nil optional; level 2 int32"), std::string::npos) << r.out;
}

TEST(DemoGame, ALaterRunUsesTheScriptsAndTheStoreOfTheDataFolderAndLogsNothingAsARelease) {
  testing_support::TempDir data;
  ASSERT_EQ(luahost(demoArgs(data)).status, 0);
  // The installed scripts are the data folder's from now on: a change there is what runs.
  {
    std::ofstream main(data.path() / "brightvale/lua/Main.lua", std::ios::app);
    main << "\nprint('[demo] patched in the data folder')\n";
  }
  const auto r = luahost(demoArgs(data));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(at(r.out, "[demo] patched in the data folder"), std::string::npos) << r.out;
  EXPECT_NE(at(r.out, "[demo] store: run number 2"), std::string::npos) << r.out;
  EXPECT_NE(at(r.out, "[demo] scheduler: 3 seconds passed, quitting"), std::string::npos) << r.out;
  // A release build switches the log off as the game manager is created, and keeps it off to the end:
  // only what comes before it is logged (the loading screen's version, the player's scene, the update
  // worker's creation).
  const auto lines = r.errLines();
  const std::vector<std::string> expected = {"GameLoading version is", "playing scene", "MinworkerThreads",
                                             "MaxworkerThreads"};
  ASSERT_EQ(lines.size(), expected.size()) << r.err;
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_NE(at(lines[i], expected[i]), std::string::npos) << r.err;
}
