// `luahost upk`: pack, list and unpack as a content tool would run them, and the exit status of a bad
// archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// The commands share one archive, so the unpack without --keep has to come last: it deletes the
// file. The tree holds 9 bytes of Lua and 2 of JSON, and the .meta file is left out, hence 2
// entries and 11 bytes.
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
  // Unpacking drops the first folder of a stored path. A file under ui is therefore stored with
  // that folder twice and comes out as ui/panel.json, while the Lua file loses its Logic.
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

// An archive of empty entries with these stored paths, laid out as the format demands.
std::string emptyEntries(const std::vector<std::string>& paths) {
  // Numbers take four bytes, lowest first: 26 becomes 1a 00 00 00.
  auto put = [](std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  // The table is a four-byte count, then 16 bytes of numbers plus the path for each entry: the
  // single path "a/b" gives 4 + 16 + 3 = 23. The sum must be complete before the first entry is
  // written, because each entry holds it.
  std::uint32_t tableEnd = 4;
  for (const auto& p : paths) tableEnd += 16 + static_cast<std::uint32_t>(p.size());
  std::string bytes;
  put(bytes, static_cast<std::uint32_t>(paths.size()));
  for (std::size_t i = 0; i < paths.size(); ++i) {
    put(bytes, static_cast<std::uint32_t>(i));
    // Entries without content can share one offset: the end of the table, which is also the end of
    // the file.
    put(bytes, tableEnd);
    put(bytes, 0);
    put(bytes, static_cast<std::uint32_t>(paths[i].size()));
    bytes += paths[i];
  }
  return bytes;
}

TEST(UpkCommand, TheListingShowsEachPathAsOneFieldWithControlCharactersEscaped) {
  TempDir dir;
  // Control characters, including U+009B in its two-byte UTF-8 form, and bytes that are not valid
  // UTF-8 are escaped; printable UTF-8 stays as it is. A backslash is doubled so that a real one
  // cannot be taken for the start of an escape.
  const struct {
    std::string stored;
    std::string shown;  // stored, a tab, unpacked
  } cases[] = {
      {"a/two\nlines", "a/two\\nlines\ttwo\\nlines"},
      {"a/x\ty", "a/x\\ty\tx\\ty"},
      {"a/\x1b[2Jred", "a/\\x1b[2Jred\t\\x1b[2Jred"},
      {"a/back\\slash", "a/back\\\\slash\tback\\\\slash"},
      {"a/csi\xc2\x9b" "1m", "a/csi\\xc2\\x9b1m\tcsi\\xc2\\x9b1m"},
      {"a/bad\xff\xe2\x82", "a/bad\\xff\\xe2\\x82\tbad\\xff\\xe2\\x82"},
      {"a/Zo\xc3\xab \xe4\xb8\xad.png", "a/Zo\xc3\xab \xe4\xb8\xad.png\tZo\xc3\xab \xe4\xb8\xad.png"},
  };
  std::vector<std::string> paths;
  for (const auto& c : cases) paths.push_back(c.stored);
  const fs::path archive = dir.write("odd.upk", emptyEntries(paths));
  const auto listed = e2e::luahost({"upk", "list", archive.string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // The header, one line per entry, the summary; no raw control character anywhere.
  std::vector<std::string> lines;
  std::istringstream out(listed.out);
  for (std::string l; std::getline(out, l);) lines.push_back(l);
  // A raw newline in a path would split its entry and change this count. The assertion also keeps
  // lines[i + 1] below in range.
  ASSERT_EQ(lines.size(), std::size(cases) + 2) << listed.out;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string tail = lines[i + 1].substr(lines[i + 1].find('\t', lines[i + 1].find('\t', lines[i + 1].find('\t') + 1) + 1) + 1);
    EXPECT_EQ(tail, cases[i].shown) << i;
  }
  // Without the cast, UTF-8 bytes such as 0xc3 are negative where char is signed and would fail
  // here.
  for (const char c : listed.out) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') << int(c);
}

TEST(UpkCommand, AFileNameTooLongToUnpackIsRefusedWhenPacking) {
  TempDir dir;
  // The unpacker writes a file under a temporary name up to 24 bytes longer than its own, and file
  // systems take 255: 231 bytes is the longest name that travels.
  const std::string longest = std::string(229, 'n') + ".x";
  dir.write("ok/ui/" + longest, "fits");
  const std::string archive = (dir.path() / "ok.upk").string();
  ASSERT_EQ(e2e::luahost({"upk", "pack", (dir.path() / "ok").string(), archive, "--quiet"}).status, 0);
  const auto unpacked = e2e::luahost({"upk", "unpack", archive, (dir.path() / "out").string(), "--quiet"});
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_EQ(testing_support::readFile(dir.path() / "out/ui" / longest), "fits");

  // This name has 234 bytes, so the test can create it, but 24 more would make 258.
  dir.write("long/ui/" + std::string(230, 'n') + ".png", "too long");
  const std::string refused = (dir.path() / "long.upk").string();
  const auto packed = e2e::luahost({"upk", "pack", (dir.path() / "long").string(), refused, "--quiet"});
  EXPECT_EQ(packed.status, 1);
  ASSERT_EQ(packed.errLines().size(), 1u) << packed.err;
  EXPECT_NE(packed.err.find("file name too long to unpack (at most 231 bytes)"), std::string::npos) << packed.err;
  EXPECT_FALSE(fs::exists(refused));
}

TEST(UpkCommand, ABadArchiveExitsWithTwoAndOneLineAndIsKept) {
  TempDir dir;
  // One entry whose path climbs out of the output folder.
  std::string bytes{1, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0};
  // The numbers above give one entry: index 0, content at 26, 1 byte long, path of 6 bytes. The
  // "!" lands at 4 + 16 + 6 = 26. Without its first folder the path is ../x, which seen from out
  // is dir/x.
  bytes += "a/../x";
  bytes += "!";
  const fs::path archive = dir.write("evil.upk", bytes);
  const auto o = e2e::luahost({"upk", "unpack", archive.string(), (dir.path() / "out").string()});
  EXPECT_EQ(o.status, 2);
  ASSERT_EQ(o.errLines().size(), 1u) << o.err;
  EXPECT_NE(o.err.find("unsafe path \"../x\""), std::string::npos) << o.err;
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
  // The refusal comes before even the output folder is made.
  EXPECT_FALSE(fs::exists(dir.path() / "out"));

  // Two bytes cannot hold the four-byte entry count.
  const fs::path truncated = dir.write("short.upk", std::string(2, '\0'));
  const auto listed = e2e::luahost({"upk", "list", truncated.string()});
  EXPECT_EQ(listed.status, 2);
  EXPECT_NE(listed.err.find("truncated"), std::string::npos) << listed.err;
}

}  // namespace
