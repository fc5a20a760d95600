// Unpacking zip archives over a folder: whole files only, overwriting, and archives that try to
// write outside the folder are refused before anything is written.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/web/zip_reader.h"
#include "tests/support/test_world.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using engine::StagedUnzip;
using engine::ZipReader;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::ZipEntry;

std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Every path below `root`, relative, sorted.
std::vector<std::string> listing(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(e.path().lexically_relative(root).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ZipReader, UnpacksFromFileAndMemoryOverwritingExistingFiles) {
  const std::string zip = testing_support::makeZip({{"lua/Main.lua", "print('new')"}, {"dir/", ""}, {"a/b/c.txt", "abc"}});
  for (bool fromMemory : {false, true}) {
    SCOPED_TRACE(fromMemory ? "memory" : "file");
    TempDir out, src;
    out.write("lua/Main.lua", "print('old')");
    out.write("keep.txt", "kept");
    const engine::UnzipResult r = fromMemory ? ZipReader::unzipMemory(bytesOf(zip), out.path())
                                             : ZipReader::unzipFile(src.write("p.zip", zip), out.path());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.files, 2u);
    EXPECT_EQ(readFile(out.path() / "lua/Main.lua"), "print('new')");
    EXPECT_EQ(readFile(out.path() / "a/b/c.txt"), "abc");
    EXPECT_TRUE(fs::is_directory(out.path() / "dir"));
    EXPECT_EQ(readFile(out.path() / "keep.txt"), "kept");
    EXPECT_EQ(listing(out.path()), (std::vector<std::string>{"a", "a/b", "a/b/c.txt", "dir", "keep.txt", "lua", "lua/Main.lua"}));
  }
}

TEST(ZipReader, RefusesUnsafeArchivesWithoutWritingAnything) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
  };
  const Case cases[] = {
      {"parent part", {{"ok.txt", "x"}, {"../evil.txt", "x"}}},
      {"parent part inside", {{"ok.txt", "x"}, {"lua/../../evil.txt", "x"}}},
      {"absolute", {{"ok.txt", "x"}, {"/tmp/evil.txt", "x"}}},
      {"backslash", {{"ok.txt", "x"}, {"..\\evil.txt", "x"}}},
      {"drive letter", {{"ok.txt", "x"}, {"C:evil.txt", "x"}}},
      {"symbolic link entry", {{"ok.txt", "x"}, {"link", "/etc", true}}},
      // The folder already holds a link "out" to elsewhere: writing through it would escape.
      {"through a link on disk", {{"ok.txt", "x"}, {"out/evil.txt", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir out, elsewhere;
    fs::create_symlink(elsewhere.path(), out.path() / "out");
    const std::string zip = testing_support::makeZip(c.entries);
    const engine::UnzipResult r = ZipReader::unzipMemory(bytesOf(zip), out.path());
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(listing(out.path()), std::vector<std::string>{"out"});
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  }
}

TEST(ZipReader, DamagedArchivesFailWithAMessage) {
  const std::string zip = testing_support::makeZip({{"a.txt", std::string(5000, 'a')}});
  for (const std::string& bytes : {std::string("not a zip"), zip.substr(0, zip.size() / 2), std::string()}) {
    TempDir out;
    const engine::UnzipResult r = ZipReader::unzipMemory(bytesOf(bytes), out.path());
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(fs::is_empty(out.path()));
  }
}

// A full disk while unpacking: no file of the archive appears, files already there are unchanged and
// no temporary file is left. Uses a small tmpfs when this process may mount one, else the write gate.
TEST(ZipReader, AFullDiskLeavesNoPartialFile) {
  TempDir base;
  const fs::path mountPoint = base.path() / "small";
  fs::create_directories(mountPoint);
  const bool tmpfs = ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") == 0;
  if (!tmpfs) {
    // 40 KB may be written in this test, then the disk is "full".
    std::uint64_t start = 0;
    bool first = true;
    ZipReader::setWriteGate([&](std::uint64_t written) {
      if (first) start = written, first = false;
      return written - start < 40 * 1024;
    });
  }
  const std::string first(20 * 1024, 'a');
  const std::string big(200 * 1024, 'b');
  const std::string zip = testing_support::makeZip({{"first.txt", first}, {"big.txt", big}});
  std::ofstream(mountPoint / "first.txt") << "old";
  const engine::UnzipResult r = ZipReader::unzipMemory(bytesOf(zip), mountPoint);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("No space left"), std::string::npos) << r.error;
  EXPECT_EQ(r.files, 0u);
  EXPECT_EQ(readFile(mountPoint / "first.txt"), "old");
  EXPECT_EQ(listing(mountPoint), std::vector<std::string>{"first.txt"});
  if (tmpfs)
    ::umount(mountPoint.c_str());
  else
    ZipReader::setWriteGate(nullptr);
}

// A target that cannot take the package's file is found before anything is written.
TEST(ZipReader, TargetsInTheWayRefuseThePackageBeforeAnyWrite) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    const char* error;
  };
  const Case cases[] = {
      {"a folder where the package has a file", {{"a.txt", "new"}, {"dir", "x"}}, "a folder is in its place"},
      {"a file where the package needs a folder", {{"a.txt", "new"}, {"file.txt/b.txt", "x"}}, "is a file"},
      {"the package's own file where it needs a folder", {{"a.txt", "new"}, {"x", "1"}, {"x/y", "2"}}, "is a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir out;
    out.write("a.txt", "old");
    out.write("dir/keep", "kept");
    out.write("file.txt", "plain");
    const engine::UnzipResult r = ZipReader::unzipMemory(bytesOf(testing_support::makeZip(c.entries)), out.path());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.unchanged);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    EXPECT_EQ(readFile(out.path() / "a.txt"), "old");
    EXPECT_EQ(listing(out.path()), (std::vector<std::string>{"a.txt", "dir", "dir/keep", "file.txt"}));
  }
}

// The third of four renames fails: the two files already moved in are put back (the replaced one
// with its old bytes, the new one removed), the folders made for the package go, nothing is staged.
TEST(ZipReader, ARenameThatFailsPutsBackWhatTheEarlierOnesReplaced) {
  TempDir out;
  out.write("lua/Main.lua", "old main");
  out.write("keep.txt", "kept");
  const std::string zip = testing_support::makeZip(
      {{"lua/Main.lua", "new main"}, {"added/new.txt", "new"}, {"lua/Third.lua", "3"}, {"fourth.txt", "4"}});
  int renames = 0;
  ZipReader::setRenameGate([&](const fs::path&) { return ++renames == 3 ? ENOSPC : 0; });
  std::vector<std::string> reported;
  const engine::UnzipResult r =
      ZipReader::unzipMemory(bytesOf(zip), out.path(), [&](const std::string& e) { reported.push_back(e); });
  ZipReader::setRenameGate(nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.unchanged);
  EXPECT_NE(r.error.find("No space left"), std::string::npos) << r.error;
  EXPECT_EQ(r.files, 0u);
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(readFile(out.path() / "lua/Main.lua"), "old main");
  EXPECT_EQ(listing(out.path()), (std::vector<std::string>{"keep.txt", "lua", "lua/Main.lua"}));

  // Without the fault the same archive goes in whole, and nothing it kept aside stays.
  const engine::UnzipResult again = ZipReader::unzipMemory(bytesOf(zip), out.path());
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(readFile(out.path() / "lua/Main.lua"), "new main");
  EXPECT_EQ(listing(out.path()), (std::vector<std::string>{"added", "added/new.txt", "fourth.txt", "keep.txt", "lua",
                                                          "lua/Main.lua", "lua/Third.lua"}));
}

TEST(ZipReader, RemoveStagedTakesOnlyWhatAnUnpackStages) {
  TempDir out;
  out.write("a.txt.unzip-0123456789abcdef", "staged");
  out.write("deep/b.lua.unzip-bak-00112233445566ff", "kept aside");
  out.write("c.unzip-0123", "content");
  out.write("d.txt.unzip-0123456789ABCDEF", "content");
  out.write("e.txt", "content");
  EXPECT_EQ(ZipReader::removeStaged(out.path()), 2u);
  EXPECT_EQ(listing(out.path()),
            (std::vector<std::string>{"c.unzip-0123", "d.txt.unzip-0123456789ABCDEF", "deep", "e.txt"}));
}

// Two archives staged before either moves in: staging changes nothing but its own folder, the first
// moves in whole, and the second, which needs a folder where the first put a file, is refused when
// its turn comes and leaves the folder as the first left it. A staged archive that is dropped takes
// its staging folder with it; one left by a kill is found by removeStagingFolders.
TEST(ZipReader, StagedArchivesMoveInLaterInTheirOrder) {
  TempDir out;
  out.write("a.txt", "old");
  StagedUnzip first = ZipReader::stageMemory(bytesOf(testing_support::makeZip({{"a.txt", "new"}, {"x", "file"}})), out.path());
  StagedUnzip second = ZipReader::stageMemory(bytesOf(testing_support::makeZip({{"b.txt", "b"}, {"x/y", "2"}})), out.path());
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  std::vector<std::string> staged = listing(out.path());
  ASSERT_EQ(staged.size(), 7u);  // a.txt, two staging folders with two files each
  EXPECT_EQ(readFile(out.path() / "a.txt"), "old");

  const engine::UnzipResult r1 = first.commit();
  ASSERT_TRUE(r1.ok) << r1.error;
  const engine::UnzipResult r2 = second.commit();
  EXPECT_FALSE(r2.ok);
  EXPECT_TRUE(r2.unchanged);
  EXPECT_NE(r2.error.find("x is a file"), std::string::npos) << r2.error;
  EXPECT_EQ(listing(out.path()), (std::vector<std::string>{"a.txt", "x"}));
  EXPECT_EQ(readFile(out.path() / "a.txt"), "new");
  EXPECT_FALSE(second.commit().ok);

  {
    StagedUnzip dropped = ZipReader::stageMemory(bytesOf(testing_support::makeZip({{"c.txt", "c"}})), out.path());
    ASSERT_TRUE(dropped.ok());
    EXPECT_EQ(listing(out.path()).size(), 4u);
  }
  EXPECT_EQ(listing(out.path()), (std::vector<std::string>{"a.txt", "x"}));

  out.write(".unzip-stage-0123456789abcdef/0", "left by a kill");
  out.write(".unzip-stage-later/0", "content");
  EXPECT_EQ(ZipReader::removeStagingFolders(out.path()), 1u);
  EXPECT_EQ(listing(out.path()), (std::vector<std::string>{".unzip-stage-later", ".unzip-stage-later/0", "a.txt", "x"}));
}

TEST(ZipReader, SafeEntryNames) {
  for (const char* ok : {"a.txt", "lua/Main.lua", "dir/", "a..b/c", "..a"}) EXPECT_TRUE(ZipReader::safeEntryName(ok)) << ok;
  for (const char* bad : {"", "/a", "..", "../a", "a/../b", "a/..", "a\\b", "C:/x"})
    EXPECT_FALSE(ZipReader::safeEntryName(bad)) << bad;
}

}  // namespace
