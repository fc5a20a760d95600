// `luahost upk`: pack, list and unpack as a content tool would run them, and the exit status of a bad
// archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(UpkCommand, PackListAndUnpackARealTree) {
  TempDir dir;
  dir.write("src/Logic/a/b/main.lua", "return 42");
  dir.write("src/ui/panel.json", "{}");
  dir.write("src/ui/panel.json.meta", "guid");
  const std::string archive = (dir.path() / "hotfix.upk").string();

  const auto packed = e2e::luahost({"upk", "pack", (dir.path() / "src").string(), archive});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_TRUE(packed.err.empty()) << "no progress bar when standard error is not a terminal: " << packed.err;

  const auto listed = e2e::luahost({"upk", "list", archive});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("\tui/ui/panel.json\tui/panel.json\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\tLogic/a/b/main.lua\ta/b/main.lua\n"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("2 entries, 11 bytes"), std::string::npos) << listed.out;

  const auto kept = e2e::luahost({"upk", "unpack", archive, (dir.path() / "kept").string(), "--keep", "--quiet"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_EQ(testing_support::readFile(dir.path() / "kept/a/b/main.lua"), "return 42");

  const auto unpacked = e2e::luahost({"upk", "unpack", archive, (dir.path() / "out").string()});
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_EQ(testing_support::readFile(dir.path() / "out/ui/panel.json"), "{}");
  EXPECT_FALSE(fs::exists(dir.path() / "out/ui/panel.json.meta"));
  EXPECT_FALSE(fs::exists(archive)) << "deleted after a complete unpack";
}

TEST(UpkCommand, ABadArchiveExitsWithTwoAndOneLineAndIsKept) {
  TempDir dir;
  // One entry whose path climbs out of the output folder.
  std::string bytes{1, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0};
  bytes += "a/../x";
  bytes += "!";
  const fs::path archive = dir.write("evil.upk", bytes);
  const auto o = e2e::luahost({"upk", "unpack", archive.string(), (dir.path() / "out").string()});
  EXPECT_EQ(o.status, 2);
  ASSERT_EQ(o.errLines().size(), 1u) << o.err;
  EXPECT_NE(o.err.find("unsafe path \"../x\""), std::string::npos) << o.err;
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
  EXPECT_FALSE(fs::exists(dir.path() / "out"));

  const fs::path truncated = dir.write("short.upk", std::string(2, '\0'));
  const auto listed = e2e::luahost({"upk", "list", truncated.string()});
  EXPECT_EQ(listed.status, 2);
  EXPECT_NE(listed.err.find("truncated"), std::string::npos) << listed.err;
}

}  // namespace
