// UPK archives: the layout, the stored-path rules, progress, the completion event, and archives that
// are truncated or hostile.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "delivery/upk_folder_change.h"
#include "engine/core/log.h"
#include "frame/event_manager.h"
#include "tests/frame/frame_fixture.h"
#include "tests/support/test_world.h"

namespace {

namespace fs = std::filesystem;
using delivery::OneFileInfor;
using delivery::UPKFolderChange;
using delivery::UpkError;
using testing_support::readFile;
using testing_support::TempDir;

// Creates the missing parent folders first, so `p` needs a folder part. Binary mode keeps NULs and
// line endings as given, and an existing file is replaced. The stream is a temporary, closed at
// the end of the statement, so the bytes are on file when this returns.
void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Reads four bytes, lowest first: 38 00 00 00 in hex gives 56. The caller must make sure that `at
// + 4` lies within `bytes`, since indexing is unchecked.
std::int32_t intAt(const std::string& bytes, std::size_t at) {
  std::uint32_t u = 0;
  // The step through `unsigned char` matters where plain `char` is signed: a byte of 0x80 or more
  // would otherwise be sign-extended and set all the higher bits of `u`.
  for (int i = 0; i < 4; ++i) u |= std::uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return static_cast<std::int32_t>(u);
}

// Builds archive bytes by hand, so the tests can state layouts (and break them) field by field.
struct Raw {
  struct E {
    std::int32_t id, start, size;
    std::string path;
    // Any negative value means the real length, so a negative length can't be forged through this
    // field. Zero and too large values are written as given.
    std::int32_t pathLength = -1;  // -1: the path's real length
  };
  std::string bytes;
  void i32(std::int32_t v) {
    // Lowest byte first, the order `intAt` reads back. Shifting the unsigned form is well defined
    // for negative values too, so -1 becomes four 0xff bytes.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xff));
  }
  // Writes count, table and data without checking that they agree. `count` is separate from
  // `entries.size()`, and starts and sizes are taken as given, which is what lets the tests state
  // a header that contradicts the bytes behind it.
  static std::string make(std::int32_t count, const std::vector<E>& entries, const std::string& data) {
    Raw r;
    r.i32(count);
    for (const auto& e : entries) {
      r.i32(e.id);
      r.i32(e.start);
      r.i32(e.size);
      r.i32(e.pathLength < 0 ? static_cast<std::int32_t>(e.path.size()) : e.pathLength);
      r.bytes += e.path;
    }
    return r.bytes + data;
  }
  // A well-formed archive of the given stored paths and contents.
  static std::string valid(const std::vector<std::pair<std::string, std::string>>& files) {
    // Data begin after the 4-byte count and, for each file, 16 bytes of fixed fields plus its
    // path. For "a/b/c.txt" with "hello" and "a/d.txt" with "world!" that is 4 + 25 + 23 = 52, so
    // the files start at 52 and 57 and the archive ends at 63. The sum must be finished before the
    // first entry is built, since each start depends on the length of the whole table.
    std::int32_t pos = 4;
    for (const auto& f : files) pos += 16 + static_cast<std::int32_t>(f.first.size());
    std::vector<E> entries;
    std::string data;
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Ids follow the order of `files`, and each start is the end of the file before it. An empty
      // file takes no data, so its successor shares its start.
      entries.push_back({static_cast<std::int32_t>(i), pos, static_cast<std::int32_t>(files[i].second.size()), files[i].first});
      pos += static_cast<std::int32_t>(files[i].second.size());
      data += files[i].second;
    }
    return make(static_cast<std::int32_t>(files.size()), entries, data);
  }
};

// Every file below `root`, relative path to contents.
std::map<std::string, std::string> tree(const fs::path& root) {
  // Keys use forward slashes on every platform. Folders are not recorded, so an empty folder left
  // in the tree doesn't show in the result.
  std::map<std::string, std::string> out;
  // A missing root counts as an empty tree, because the directory iterator would throw on it. A
  // test that compares with an empty map therefore doesn't prove that the folder exists.
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = readFile(e.path());
  return out;
}

TEST(UpkPack, EmptyFolderPacksToFourByteArchiveThatUnpacksToNothingAndIsDeleted) {
  TempDir dir;
  fs::create_directories(dir.path() / "src");
  engine::log::Capture log;
  UPKFolderChange::PackFolder((dir.path() / "src").string(), (dir.path() / "a.upk").string());
  // An empty archive is nothing but its count, a 32-bit zero.
  EXPECT_EQ(readFile(dir.path() / "a.upk"), std::string(4, '\0'));
  UPKFolderChange::UnPackFolder((dir.path() / "a.upk").string(), (dir.path() / "out/").string());
  EXPECT_FALSE(fs::exists(dir.path() / "a.upk"));
  EXPECT_TRUE(tree(dir.path() / "out").empty());
  EXPECT_TRUE(log.contains("打包完成"));
  EXPECT_TRUE(log.contains("filecount=0"));
  EXPECT_TRUE(log.contains("删除热更UPK"));
}

// Walks the packed table by hand. The order in which the two files get their ids is left open:
// `expectedStart` grows by whatever size each entry states, and paths are compared through a map
// once both entries are read.
TEST(UpkPack, DataFollowTheTableInIdOrder) {
  engine::log::Capture quiet;
  // Stored paths of 9 and 11 bytes, sizes 100 and 0: the table ends at 4 + 25 + 27 = 56.
  TempDir dir;
  dir.write("src/c/d.png", std::string(100, 'x'));
  dir.write("src/cc/d.png", "");
  UPKFolderChange::PackFolder((dir.path() / "src").string(), (dir.path() / "a.upk").string());
  const std::string a = readFile(dir.path() / "a.upk");
  ASSERT_EQ(a.size(), 156u);
  ASSERT_EQ(intAt(a, 0), 2);
  std::map<std::string, std::int32_t> sizes;
  std::size_t at = 4;
  std::int32_t expectedStart = 56;
  for (std::int32_t id = 0; id < 2; ++id) {
    EXPECT_EQ(intAt(a, at), id);
    EXPECT_EQ(intAt(a, at + 4), expectedStart);
    const std::int32_t size = intAt(a, at + 8), length = intAt(a, at + 12);
    const std::string path = a.substr(at + 16, static_cast<std::size_t>(length));
    // When the 100-byte file comes first, the empty one starts at 156, the very end of the
    // archive. `substr` accepts a position equal to the size and returns an empty string, so both
    // orders work.
    EXPECT_EQ(a.substr(static_cast<std::size_t>(expectedStart), static_cast<std::size_t>(size)), std::string(static_cast<std::size_t>(size), 'x'));
    sizes[path] = size;
    expectedStart += size;
    at += 16 + static_cast<std::size_t>(length);
  }
  // The walk must end where the data begin, which shows that nothing lies between the table and
  // the first file.
  EXPECT_EQ(at, 56u);
  EXPECT_EQ(sizes, (std::map<std::string, std::int32_t>{{"c/c/d.png", 100}, {"cc/cc/d.png", 0}}));
}

// Unpacking drops the first folder of each stored path: "c/c/d.png" lands as "c/d.png". The second
// file has no data and starts at the end of the archive, yet it must still be created.
TEST(UpkUnpack, TheLayoutExampleReadsAsStatedAndUnpacksIntoOneFolderLevelLess) {
  engine::log::Capture quiet;
  // Two stored paths of 9 and 11 bytes, sizes 100 and 0: the table ends at 56, the data at 56 and 156.
  const std::string bytes =
      Raw::make(2, {{0, 56, 100, "c/c/d.png"}, {1, 156, 0, "x/y/zz.json"}}, std::string(100, 'd'));
  ASSERT_EQ(bytes.size(), 156u);
  TempDir dir;
  writeFile(dir.path() / "a.upk", bytes);
  UPKFolderChange::UnPackFolder((dir.path() / "a.upk").string(), (dir.path() / "out/").string());
  EXPECT_EQ(tree(dir.path() / "out"),
            (std::map<std::string, std::string>{{"c/d.png", std::string(100, 'd')}, {"y/zz.json", ""}}));
  EXPECT_FALSE(fs::exists(dir.path() / "a.upk"));
}

TEST(UpkPack, StoredPathsFollowTheLuaAndOtherFileRules) {
  engine::log::Capture quiet;
  TempDir dir;
  dir.write("src/c/d.png", "png");
  dir.write("src/c/d/e/f.lua", "return 1");
  dir.write("src/c/d/e/f.lua.meta", "skipped");
  dir.write("src/c/d.png.meta", "skipped");
  UPKFolderChange::PackFolder((dir.path() / "src").string(), (dir.path() / "a.upk").string());
  std::map<std::string, std::int32_t> paths;
  for (const auto& e : UPKFolderChange::ReadTable((dir.path() / "a.upk").string())) paths[e.path] = e.size;
  EXPECT_EQ(paths, (std::map<std::string, std::int32_t>{{"c/c/d.png", 3}, {"c/d/e/f.lua", 8}}));
}

TEST(UpkRoundTrip, ARealTreeComesBackWithOneFolderLevelLessAndMetaFilesLeftOut) {
  engine::log::Capture quiet;
  TempDir dir;
  // The packed folder is the `Lua` folder below this one. A script at Lua/Logic/Mod0/f0.lua has
  // exactly three folders to keep, is stored with "Lua" in front, and loses that level again on
  // unpacking, which gives Logic/Mod0/f0.lua.
  const fs::path src = dir.path() / "Assets" / "Hotfix";
  std::map<std::string, std::string> expected;
  // Scripts live three folders deep below the packed folder's parent; other files one.
  for (int i = 0; i < 5; ++i) {
    const std::string lua = "Lua/Logic/Mod" + std::to_string(i) + "/f" + std::to_string(i) + ".lua";
    writeFile(src / lua, "return " + std::to_string(i));
    expected["Logic/Mod" + std::to_string(i) + "/f" + std::to_string(i) + ".lua"] = "return " + std::to_string(i);
  }
  // The odd 17 bytes make the size no multiple of 1024, so the last chunk is a partial one.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // The pattern repeats every 251 bytes, which doesn't divide 1024. Neighbouring chunks therefore
  // differ, and a chunk that was dropped, repeated or swapped with its neighbour would show in the
  // comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  writeFile(src / "Lua/Textures/big.bin", big);
  expected["Textures/big.bin"] = big;
  writeFile(src / "Lua/Textures/empty.txt", "");
  expected["Textures/empty.txt"] = "";
  writeFile(src / "Lua/Textures/big.bin.meta", "guid");

  UPKFolderChange::PackFolder((src / "Lua").string(), (dir.path() / "a.upk").string());
  UPKFolderChange::UnPackFolder((dir.path() / "a.upk").string(), (dir.path() / "out/").string());
  EXPECT_EQ(tree(dir.path() / "out"), expected);
}

// The first file makes 2048 full chunks and one of 5 bytes, and with the two small files that
// gives 2051 reports. Chunks don't run across files: each file ends with its own, possibly short,
// chunk. The checks don't depend on the order in which the files are handled.
TEST(UpkProgress, OneReportPerChunkOfAtMost1024BytesPerFileEndingAtTheTotal) {
  engine::log::Capture quiet;
  TempDir dir;
  dir.write("src/a/one.bin", std::string(2 * 1024 * 1024 + 5, 'a'));  // 2049 chunks
  dir.write("src/a/two.bin", std::string(1024, 'b'));                 // 1 chunk
  dir.write("src/a/three.bin", std::string(1, 'c'));                  // 1 chunk
  dir.write("src/a/none.bin", "");                                    // no chunk
  const std::int64_t total = 2 * 1024 * 1024 + 5 + 1024 + 1;
  // Packing has to come first, because the second pass unpacks the archive that the first one
  // wrote.
  for (int direction = 0; direction < 2; ++direction) {
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    auto record = [&](std::int64_t t, std::int64_t p) { reports.emplace_back(t, p); };
    if (direction == 0)
      UPKFolderChange::PackFolder((dir.path() / "src").string(), (dir.path() / "a.upk").string(), record);
    else
      UPKFolderChange::UnPackFolder((dir.path() / "a.upk").string(), (dir.path() / "out/").string(), record);
    SCOPED_TRACE(direction == 0 ? "pack" : "unpack");
    // Has to be fatal: `reports.back()` below is undefined on an empty vector.
    ASSERT_EQ(reports.size(), 2049u + 1 + 1);
    EXPECT_EQ(reports.back(), std::make_pair(total, total));
    for (std::size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].first, total);
      // Progress is a running sum over all files, so a report's step is its difference from the
      // one before, and the first is measured from zero. A step of 0 would mean a report for an
      // empty file or a repeated one.
      const std::int64_t step = reports[i].second - (i ? reports[i - 1].second : 0);
      ASSERT_TRUE(step > 0 && step <= 1024) << "report " << i << " steps by " << step;
    }
  }
}

// One broken archive and the complaint it must cause. `bytes` is a `std::string` because the
// contents hold NULs, at which a C string would end.
struct Hostile {
  const char* name;
  std::string bytes;
  const char* reason;  // a part of the error message
};

std::vector<Hostile> hostileArchives() {
  const std::string good = Raw::valid({{"a/b/c.txt", "hello"}, {"a/d.txt", "world!"}});
  std::vector<Hostile> h;
  h.push_back({"three bytes", std::string(3, '\0'), "truncated"});
  // The first entry ends at 29 and the second one's fixed fields would reach 45, so a cut at 40
  // falls in the middle of them.
  h.push_back({"table cut short", good.substr(0, 40), "table truncated"});
  // The second file claims bytes 57 to 63, but only 60 are left.
  h.push_back({"data cut short", good.substr(0, good.size() - 3), "past the end"});
  h.push_back({"count larger than the file", Raw::make(1000000, {}, ""), "larger than"});
  h.push_back({"negative count", Raw::make(-1, {}, ""), "negative entry count"});
  h.push_back({"negative size", Raw::make(1, {{0, 25, -5, "a/b.txt"}}, "xxxxx"), "negative size"});
  h.push_back({"offset outside the file", Raw::make(1, {{0, 9000, 5, "a/b.txt"}}, "xxxxx"), "starts at 9000"});
  // Both paths have 7 bytes, so the table ends at 4 + 23 + 23 = 50. The first file fills 50 to 55,
  // and the second claims to start at 52 instead of 55.
  h.push_back({"overlapping offsets",
               Raw::make(2, {{0, 50, 5, "a/b.txt"}, {1, 52, 3, "a/c.txt"}}, "xxxxxyyy"), "starts at 52"});
  h.push_back({"duplicate id", Raw::make(2, {{0, 50, 1, "a/b.txt"}, {0, 51, 1, "a/c.txt"}}, "xy"), "duplicate id 0"});
  h.push_back({"id out of range", Raw::make(1, {{7, 25, 1, "a/b.txt"}}, "x"), "id 7 outside"});
  // These paths turn bad once the first folder is dropped: "a/../x" leaves "../x", "a/b/../../x"
  // leaves a path that climbs one level above the output folder, and "a//abs/x" leaves the
  // absolute "/abs/x".
  h.push_back({"parent folder", Raw::valid({{"a/../x", "evil"}}), "unsafe path"});
  h.push_back({"deep parent folder", Raw::valid({{"a/b/../../x", "evil"}}), "unsafe path"});
  h.push_back({"absolute path", Raw::valid({{"a//abs/x", "evil"}}), "unsafe path"});
  h.push_back({"huge path length", Raw::make(1, {{0, 25, 1, "a/b.txt", 0x7fffffff}}, "x"), "path length"});
  h.push_back({"zero path length", Raw::make(1, {{0, 18, 1, "", 0}}, "x"), "path length"});
  // Without their first folder these are "x" and "x/y", so "x" would have to be a file and a
  // folder at once.
  h.push_back({"file and folder of one name", Raw::valid({{"a/x", "1"}, {"a/x/y", "2"}}), "both a file and a folder"});
  h.push_back({"bytes after the data", good + "junk", "after the last entry"});
  return h;
}

TEST(UpkUnpack, HostileArchivesFailClearlyWriteNothingAndAreKept) {
  for (const auto& c : hostileArchives()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path archive = dir.path() / "bad.upk";
    writeFile(archive, c.bytes);
    // Created in advance so that `is_empty` below has a folder to look at and the count of entries
    // beside it is fixed: the archive and `out`, two in all.
    fs::create_directories(dir.path() / "out");
    engine::log::Capture mute;
    try {
      UPKFolderChange::UnPackFolder(archive.string(), (dir.path() / "out/").string());
      ADD_FAILURE() << "accepted";
    } catch (const UpkError& e) {
      // The kind separates a fault in the archive from one in the file system. The message is then
      // matched in part, so that a case can't pass by being rejected for some other reason.
      EXPECT_EQ(e.kind(), UpkError::Kind::BadArchive);
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(archive), c.bytes);
    EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
    // Nothing beside the output folder either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
  }
}

// Checks where a path really leads, not just its text: "link/evil.txt" contains no "..", yet would
// land in `outside`. The refusal has to come before anything is written there, and the archive
// stays.
TEST(UpkUnpack, ALinkInTheOutputFolderCannotLeadOutside) {
  TempDir dir;
  fs::create_directories(dir.path() / "outside");
  fs::create_directories(dir.path() / "out");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "out" / "link");
  fs::create_directories(dir.path() / "out" / "real");
  fs::create_directory_symlink(dir.path() / "out" / "real", dir.path() / "out" / "inner");
  const fs::path archive = dir.path() / "a.upk";
  engine::log::Capture mute;

  writeFile(archive, Raw::valid({{"x/link/evil.txt", "evil"}}));
  EXPECT_THROW(UPKFolderChange::UnPackFolder(archive.string(), (dir.path() / "out/").string()), UpkError);
  EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
  EXPECT_TRUE(fs::exists(archive));

  // A link that stays inside the folder is followed as any folder.
  writeFile(archive, Raw::valid({{"x/inner/ok.txt", "ok"}}));
  UPKFolderChange::UnPackFolder(archive.string(), (dir.path() / "out/").string());
  // Read through `real`, not through the link, to show where the bytes ended up.
  EXPECT_EQ(readFile(dir.path() / "out" / "real" / "ok.txt"), "ok");
}

// The first file is complete before the second one fails. It stays in place, as does the archive,
// so a failed unpacking isn't rolled back but leaves only whole files.
TEST(UpkUnpack, AFailureHalfWayLeavesNoPartialFileUnderItsName) {
  TempDir dir;
  const fs::path archive = dir.path() / "a.upk";
  writeFile(archive, Raw::valid({{"x/first.txt", "first"}, {"x/second.txt", std::string(5000, 's')}}));
  fs::create_directories(dir.path() / "out");
  // A folder already stands where the second file goes, so it cannot be put in place.
  fs::create_directories(dir.path() / "out" / "second.txt");
  engine::log::Capture mute;
  try {
    UPKFolderChange::UnPackFolder(archive.string(), (dir.path() / "out/").string());
    ADD_FAILURE() << "accepted";
  } catch (const UpkError& e) {
    // The archive itself is well formed, so the error must be of the file system kind and not
    // `BadArchive`.
    EXPECT_EQ(e.kind(), UpkError::Kind::Io);
  }
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_EQ(readFile(dir.path() / "out" / "first.txt"), "first");
  EXPECT_TRUE(fs::is_directory(dir.path() / "out" / "second.txt"));
  // No temporary file is left behind.
  EXPECT_EQ(tree(dir.path() / "out"), (std::map<std::string, std::string>{{"first.txt", "first"}}));
}

// Each case puts one unreadable entry beside a readable file. The readable one doesn't save the
// run: packing throws, and neither an archive nor a temporary file may appear next to `src`.
TEST(UpkPack, AnUnreadableFileStopsPackingBeforeAnArchiveIsWritten) {
  // Ways an entry of the source tree can fail to be read as a file. A pipe must fail at once rather
  // than wait for a writer; permissions do not stop root, so that case runs only for other users.
  struct Case {
    const char* name;
    // Returns false when the case can't be set up here, and the loop then skips it. The lambdas
    // below capture nothing, which is what lets them convert to this plain function pointer.
    bool (*make)(const fs::path& at);
  };
  const std::vector<Case> cases{
      {"dangling link", [](const fs::path& at) {
         // The target is never created, so the link is listed in its folder but can't be opened.
         fs::create_symlink(at.parent_path() / "missing.txt", at);
         return true;
       }},
      {"pipe", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0644) == 0; }},
      {"no read permission", [](const fs::path& at) {
         if (::geteuid() == 0) return false;
         std::ofstream(at) << "x";
         fs::permissions(at, fs::perms::none);
         return true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("src/a/first.txt", "first");
    if (!c.make(dir.path() / "src" / "a" / "secret.txt")) continue;
    engine::log::Capture log;
    EXPECT_THROW(UPKFolderChange::PackFolder((dir.path() / "src").string(), (dir.path() / "a.upk").string()),
                 UpkError);
    EXPECT_TRUE(log.contains("读取文件失败 ： "));
    EXPECT_FALSE(fs::exists(dir.path() / "a.upk"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "only src/ remains";
  }
}

// Records the three events an unpacking can raise, in order of arrival and with their values. The
// usual course in these tests is to start the job, call `WaitForWorkers`, and then run a frame
// with `tw.frames`, since only the frame delivers the queued event to the listeners.
struct UpkEvents : frame_test::FrameTest {
  std::vector<std::pair<std::string, engine::ValueList>> seen;
  // Taken while the fixture is constructed, on the thread that also runs the test body and its
  // frames.
  std::thread::id mainThread = std::this_thread::get_id();
  bool offMain = false;
  frame::EventManager* bus = nullptr;

  UpkEvents() {
    frame::AppFacade::Instance().AddManager<frame::EventManager>("EventManager");
    bus = frame::AppFacade::Instance().GetManager<frame::EventManager>("EventManager");
    // The names are string literals, so the pointers captured by the listeners stay valid after
    // the loop. Their addresses also give each listener a different number to go with `this`.
    for (const char* name : {"UnzipSceneHotfix", "UnzipActivity", "UpdateSceneHotfixError"})
      bus->addListener(name, frame::ManyParamsAction(this, reinterpret_cast<std::uintptr_t>(name),
                                                     [this, name](const engine::ValueList& v) {
                                                       if (std::this_thread::get_id() != mainThread) offMain = true;
                                                       seen.emplace_back(name, v);
                                                     }));
  }
  // Runs before the members and the base fixture are destroyed, so no worker outlives them, even
  // when a failed ASSERT has left the test early.
  ~UpkEvents() override { UPKFolderChange::WaitForWorkers(); }
};

// The boundary lies between 1000, still a scene hotfix, and 1001, an activity; 12 and 2001 stand
// for the values further out on either side.
TEST_F(UpkEvents, TheGameVersionChoosesTheCompletionEventOnTheMainThread) {
  const std::vector<std::pair<std::string, std::string>> cases{{"12", "UnzipSceneHotfix"},
                                                               {"1000", "UnzipSceneHotfix"},
                                                               {"1001", "UnzipActivity"},
                                                               {"2001", "UnzipActivity"}};
  for (const auto& [version, event] : cases) {
    SCOPED_TRACE(version);
    TempDir dir;
    const fs::path archive = dir.path() / "h.upk";
    writeFile(archive, Raw::valid({{"s/s/a.txt", "A"}}));
    // One fixture serves all four versions, so the event of the previous round has to go.
    seen.clear();
    std::vector<std::int64_t> progress;
    std::thread::id progressThread;
    engine::log::Capture log;
    // The callback runs on the worker and writes to locals by reference. They may be read only
    // after `WaitForWorkers`, which also keeps the worker from outliving them.
    UPKFolderChange::UnPackFolderAsync(archive.string(), (dir.path() / "out/").string(),
                                       [&](std::int64_t, std::int64_t p) {
                                         progress.push_back(p);
                                         progressThread = std::this_thread::get_id();
                                       },
                                       version, 1);
    UPKFolderChange::WaitForWorkers();
    EXPECT_TRUE(seen.empty()) << "dispatched before the main thread drained its queue";
    tw.frames(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, event);
    ASSERT_EQ(seen[0].second.size(), 2u);
    EXPECT_EQ(seen[0].second[0].asString(), version);
    // The trailing 1 of the call arrives as text, like the version.
    EXPECT_EQ(seen[0].second[1].asString(), "1");
    EXPECT_FALSE(offMain);
    // The archive holds a single byte, hence one report with the value 1.
    EXPECT_EQ(progress, std::vector<std::int64_t>{1});
    EXPECT_NE(progressThread, mainThread);
    EXPECT_EQ(readFile(dir.path() / "out" / "s" / "a.txt"), "A");
    EXPECT_FALSE(fs::exists(archive));
  }
}

// Nothing is thrown to the caller of the asynchronous form. The path, "../../evil" after its first
// folder is dropped, is refused on the worker, logged, and turned into an error event without
// values.
TEST_F(UpkEvents, AFailedAsyncUnpackIsLoggedKeepsTheArchiveAndTellsTheScriptsOnTheMainThread) {
  TempDir dir;
  const fs::path archive = dir.path() / "h.upk";
  writeFile(archive, Raw::valid({{"s/../../evil", "A"}}));
  engine::log::Capture log;
  UPKFolderChange::UnPackFolderAsync(archive.string(), (dir.path() / "out/").string(), {}, "12", 0);
  UPKFolderChange::WaitForWorkers();
  EXPECT_TRUE(seen.empty()) << "dispatched before the main thread drained its queue";
  // A second frame gives a repeated event the chance to arrive, so the count of one below also
  // rules out a duplicate.
  tw.frames(2);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "UpdateSceneHotfixError");
  EXPECT_TRUE(seen[0].second.empty());
  EXPECT_FALSE(offMain);
  EXPECT_TRUE(log.contains("unsafe path"));
  EXPECT_TRUE(fs::exists(archive));
}

// A data folder whose path holds "|" (the asynchronous form once carried its values in the folder
// text): the files land inside it, and the event carries the values given.
TEST_F(UpkEvents, AnOutputFolderWithABarKeepsTheFilesInside) {
  TempDir dir;
  const fs::path archive = dir.path() / "h.upk";
  writeFile(archive, Raw::valid({{"s/s/a.txt", "A"}}));
  const fs::path out = dir.path() / "game|7|1" / "data";
  UPKFolderChange::UnPackFolderAsync(archive.string(), out.string() + "/", {}, "12", 0);
  UPKFolderChange::WaitForWorkers();
  tw.frames(1);
  EXPECT_EQ(readFile(out / "s" / "a.txt"), "A");
  // This folder would exist if the path had been cut at its first bar.
  EXPECT_FALSE(fs::exists(dir.path() / "game"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "UnzipSceneHotfix");
  EXPECT_EQ(seen[0].second, (engine::ValueList{engine::Value("12"), engine::Value("0")}));

  // The text form splits its values off from the right.
  writeFile(archive, Raw::valid({{"s/s/b.txt", "B"}}));
  seen.clear();
  // The text ends in "game|7|1/data/|13|1". Taking two values from the right gives 1 and 13 and
  // leaves the bars in the folder name alone; splitting from the left would take 7 for the
  // version. The event is queued here too, so it needs a frame.
  UPKFolderChange::UnPackFolder(archive.string(), out.string() + "/|13|1");
  tw.frames(1);
  EXPECT_EQ(readFile(out / "s" / "b.txt"), "B");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second, (engine::ValueList{engine::Value("13"), engine::Value("1")}));
}

TEST_F(UpkEvents, AsyncPackWritesTheArchive) {
  engine::log::Capture quiet;
  TempDir dir;
  dir.write("src/a/b.txt", "bee");
  UPKFolderChange::PackFolderAsync((dir.path() / "src").string(), (dir.path() / "a.upk").string());
  UPKFolderChange::WaitForWorkers();
  const auto table = UPKFolderChange::ReadTable((dir.path() / "a.upk").string());
  ASSERT_EQ(table.size(), 1u);
  // The same doubling of the folder name as in the synchronous form.
  EXPECT_EQ(table[0].path, "a/a/b.txt");
}

// Turns are numbered by the order of `next()`, not by when their threads start. A turn ends when
// its object is emptied, whether or not it was ever waited on.
TEST(UpkSequence, ATurnWaitsForEveryEarlierTurnAndAnUnusedTurnDoesNotBlockTheRest) {
  delivery::UnpackSequence sequence;
  delivery::UnpackSequence::Turn first = sequence.next();
  delivery::UnpackSequence::Turn second = sequence.next();
  delivery::UnpackSequence::Turn third = sequence.next();
  std::vector<int> order;
  std::mutex m;
  auto runner = [&](delivery::UnpackSequence::Turn turn, int id) {
    // The turn is moved into the thread, which then holds it alone; `mutable` lets the body empty
    // it. `order` and `m` are captured by reference, so both threads must be joined before the
    // test returns.
    return std::thread([&, turn = std::move(turn), id]() mutable {
      turn.wait();
      {
        std::lock_guard lock(m);
        order.push_back(id);
      }
      // Ends the turn only after the id has been recorded. Doing this earlier would let a later
      // turn record its id first.
      turn = {};
    });
  };
  // The third starts first; the second is dropped without running (a job that never started).
  std::thread t3 = runner(std::move(third), 3);
  std::thread t1 = runner(std::move(first), 1);
  // Must come before `t3.join()`: the third turn waits for this one too, and as a local it would
  // otherwise live to the end of the test, so the join would never return.
  second = {};
  t1.join();
  t3.join();
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

}  // namespace
