// Applying update packages: whole or not at all, each package's content and game version recorded
// together, nothing left behind by a killed unpack, and the start-up's events and clean-ups around it.
#include "tests/delivery/update_fixture.h"

#include <cerrno>

#include "frame/lua_manager.h"

namespace {

using namespace update_test;

// Stops the rename gate with the test.
struct RenameGate {
  explicit RenameGate(std::function<int(const fs::path&)> gate) { engine::ZipReader::setRenameGate(std::move(gate)); }
  ~RenameGate() { engine::ZipReader::setRenameGate(nullptr); }
};

// The released packages (4, then 5) and what the recorded keys said when package 5 began to move in.
TEST_F(UpdateTest, EachPackageRecordsItsContentAndGameVersionTogether) {
  publish(config, "/c0", configDoc({cdnUrlA()}));
  release(cdnA, "/a/", {"4|4|0|10|1.0.0.161", "5|5|1|20|1.0.0.162"}, {{4, packageFor(4)}, {5, packageFor(5)}});
  std::vector<std::string> atPackage5;
  RenameGate gate([&](const fs::path& target) {
    if (target.filename() == "5.txt")
      atPackage5 = {std::to_string(currVersion()), gameVersion(),
                    frame::DataManager::store().GetString("UnzipPending", "none")};
    return 0;
  });
  start();
  ASSERT_TRUE(runToScripts());
  ASSERT_EQ(atPackage5.size(), 3u);
  EXPECT_EQ(atPackage5[0], "4");
  EXPECT_EQ(atPackage5[1], "1.0.0.161");
  // The journal names the package being moved in.
  EXPECT_EQ(atPackage5[2], (dataPath() / "5.zip").string() + "|5|1.0.0.162");
  EXPECT_EQ(currVersion(), 5);
  EXPECT_EQ(gameVersion(), "1.0.0.162");
  EXPECT_FALSE(frame::DataManager::store().HasKey("UnzipPending"));
  EXPECT_EQ(readFile(dataPath() / "content_version.txt"), "5|1.0.0.162\n");
  // Nothing reads an applied package again.
  EXPECT_FALSE(fs::exists(dataPath() / "4.zip"));
  EXPECT_FALSE(fs::exists(dataPath() / "5.zip"));
}

// A rename that fails after others succeeded puts the replaced files back: the scripts and the
// recorded versions stay those of the last whole package, and a later start applies it whole.
TEST_F(UpdateTest, APackageIsAppliedWholeOrNotAtAll) {
  struct Case {
    const char* what;
    int error;  // of the second rename of package 5; 0: a folder stands where a file goes
  };
  const Case cases[] = {{"a full disk between renames", ENOSPC},
                        {"a file that cannot be replaced", EACCES},
                        {"a read-only file system", EROFS},
                        {"a folder where the package has a file", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(data.path(), ec);
    fs::create_directories(data.path());
    publish(config, "/c0", configDoc({cdnUrlA()}));
    release(cdnA, "/a/", {"4|4|0|10|1.0.0.161"}, {{4, packageFor(4)}});
    start();
    ASSERT_TRUE(runToScripts());
    ASSERT_EQ(extra(), "extra = 4\n");

    release(cdnA, "/a/", {"4|4|0|10|1.0.0.161", "5|5|1|20|1.0.0.162"}, {{4, packageFor(4)}, {5, packageFor(5)}});
    if (c.error == 0) fs::create_directories(dataPath() / "added/5.txt/inside");
    {
      RenameGate gate([&c](const fs::path& target) { return target.filename() == "5.txt" ? c.error : 0; });
      // Twice: a package refused once is refused again, and never half applied in between.
      for (int run = 0; run < 2; ++run) {
        start();
        ASSERT_TRUE(runToScripts());
        EXPECT_EQ(extra(), "extra = 4\n");
        EXPECT_EQ(currVersion(), 4);
        EXPECT_EQ(gameVersion(), "1.0.0.161");
        EXPECT_EQ(frame::AppConst::game_version(), "1.0.0.161");
        EXPECT_TRUE(temporaryFiles().empty()) << temporaryFiles().front();
        EXPECT_FALSE(frame::DataManager::store().HasKey("UnzipPending"));
      }
    }
    EXPECT_TRUE(log.contains(c.error ? "cannot move" : "a folder is in its place"));
    if (c.error) {
      EXPECT_FALSE(fs::exists(dataPath() / "added/5.txt"));
      start();
      ASSERT_TRUE(runToScripts());
      EXPECT_EQ(extra(), "extra = 5\n");
      EXPECT_EQ(currVersion(), 5);
    }
    stop();
  }
}

// A kill while a package was moved into place leaves its staged files and the journal; the next
// start, even offline, removes what was staged and applies the package whole.
TEST_F(UpdateTest, AKilledUnpackIsFinishedAndLeavesNothingBehind) {
  for (const bool oldJournalFile : {false, true}) {
    SCOPED_TRACE(oldJournalFile ? "journal of an older host (a file)" : "journal in the store");
    std::error_code ec;
    fs::remove_all(data.path(), ec);
    fs::create_directories(data.path());
    network = engine::Reachability::ViaLocalAreaNetwork;
    publish(config, "/c0", configDoc({cdnUrlA()}));
    release(cdnA, "/a/", {"4|4|0|10|1.0.0.161"}, {{4, packageFor(4)}});
    start();
    ASSERT_TRUE(runToScripts());
    stop();

    // What the kill left: the downloaded package 5, one file staged, one old file kept, the journal.
    const std::string package = (dataPath() / "5.zip").string();
    std::ofstream(package, std::ios::binary) << packageFor(5);
    std::ofstream(dataPath() / "lua/Logic/Extra.lua.unzip-0123456789abcdef") << "extra = 5\n";
    std::ofstream(dataPath() / "added/4.txt.unzip-bak-fedcba9876543210") << "package 4";
    std::ofstream(dataPath() / "added/notes.unzip-later.txt") << "content of the game";
    const std::string journal = package + "|5|1.0.0.162";
    if (oldJournalFile)
      std::ofstream(dataPath() / "unzip.pending") << journal;
    else
      preset("UnzipPending", journal);

    network = engine::Reachability::NotReachable;
    start();
    ASSERT_TRUE(runToScripts());
    EXPECT_EQ(extra(), "extra = 5\n");
    EXPECT_EQ(currVersion(), 5);
    EXPECT_EQ(gameVersion(), "1.0.0.162");
    EXPECT_EQ(frame::AppConst::game_version(), "1.0.0.162");
    // Only what an unpack stages is removed; a content file with a like name stays.
    EXPECT_EQ(temporaryFiles(), std::vector<std::string>{"notes.unzip-later.txt"});
    EXPECT_FALSE(fs::exists(package));
    EXPECT_FALSE(fs::exists(dataPath() / "unzip.pending"));
    EXPECT_FALSE(frame::DataManager::store().HasKey("UnzipPending"));
    EXPECT_TRUE(log.contains("removed 2 files an interrupted unpack left staged"));
    stop();
  }
}

// "OverExtractResource" reaches the scripts once the start-up that extracted the packaged content
// hands over to them; later starts do not send it.
TEST_F(UpdateTest, TheScriptsHearThatTheContentWasExtracted) {
  content.write("lua/Main.lua", R"(function Main()
  extracted = 0
  LuaHelper.GetEventManager():addListener("OverExtractResource", function() extracted = extracted + 1 end)
end
function Extracted() return extracted end
)");
  publish(config, "/c0", configDoc({cdnUrlA()}));
  release(cdnA, "/a/", {}, {});
  const auto extractedCount = [this] {
    auto* lua = frame::AppFacade::Instance().GetManager<frame::LuaManager>(frame::ManagerName::Lua);
    const auto r = lua ? lua->CallFunction("Extracted") : std::nullopt;
    return r && !r->empty() ? (*r)[0].asInt() : -1;
  };
  start();
  ASSERT_TRUE(runToScripts());
  EXPECT_EQ(extractedCount(), 1);
  start();
  ASSERT_TRUE(runToScripts());
  EXPECT_EQ(extractedCount(), 0);
}

// A new packaged version clears the scripts an older one left in "Lua"; the same version keeps it.
TEST_F(UpdateTest, ANewPackagedVersionClearsTheOldLuaFolder) {
  publish(config, "/c0", configDoc({cdnUrlA()}));
  release(cdnA, "/a/", {}, {});
  start();
  ASSERT_TRUE(runToScripts());
  EXPECT_EQ(frame::DataManager::store().GetString("CurrDelLuaVersion", ""), "1.0.0.160");
  struct Case {
    const char* stored;
    bool cleared;
  };
  for (const Case c : {Case{"1.0.0.159", true}, Case{"1.0.0.160", false}}) {
    SCOPED_TRACE(c.stored);
    stop();
    fs::create_directories(dataPath() / "Lua/Old");
    std::ofstream(dataPath() / "Lua/Old/Stale.lua") << "stale = true\n";
    preset("CurrDelLuaVersion", c.stored);
    start();
    ASSERT_TRUE(runToScripts());
    EXPECT_EQ(fs::exists(dataPath() / "Lua"), !c.cleared);
    EXPECT_EQ(frame::DataManager::store().GetString("CurrDelLuaVersion", ""), "1.0.0.160");
    // The scripts' own folder is another one.
    EXPECT_EQ(extra(), "extra = 3\n");
  }
}

// A large mandatory package on mobile data asks with kind 2 (one "yes"); the answer fetches it.
TEST_F(UpdateTest, AMandatoryPackageOnMobileDataAsksWithKindTwo) {
  network = engine::Reachability::ViaCarrierData;
  publish(config, "/c0", configDoc({cdnUrlA()}));
  release(cdnA, "/a/",
          {"1|1|1|5|1.0.0.1", "2|2|1|5|1.0.0.1", "3|3|1|5|1.0.0.1", "4|4|0|10|1.0.0.161", "5|5|1|2048|1.0.0.162"},
          {{4, packageFor(4)}, {5, packageFor(5)}});
  start();
  ASSERT_TRUE(runUntil([&] { return !seen.empty() && seen.back().starts_with("ShowTips"); }));
  EXPECT_EQ(seen.back(), "ShowTips:2,2048");
  EXPECT_EQ(requestsFor(cdnA, "/a/5.zip"), 0);
  frame::LuaHelper::GetEventManager()->Dispatch("UpdateTipsSelect", engine::ValueList{1});
  ASSERT_TRUE(runToScripts());
  EXPECT_EQ(currVersion(), 5);
  EXPECT_EQ(requestsFor(cdnA, "/a/5.zip"), 1);
}

}  // namespace
