// The game version rule, the manifest line format, the prompt's total and the version entry choice.
#include <gtest/gtest.h>

#include "tests/delivery/update_fixture.h"

namespace {

// Checks how the game version is chosen and stored, how manifest lines are parsed and summed, and
// how a configuration entry yields the content URLs. The version and manifest tests call the
// delivery functions directly, mostly over tables of cases. The last test needs a running
// start-up, so its fixture brings the game up first and the test then feeds configurations to the
// game manager. There the entry passes from GetVersionData through setVersionEntry to GetWebUrl,
// in that order.
TEST(GameVersion, StoredWinsOnlyWhenNewer) {
  struct Case {
    const char* stored;
    const char* packaged;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.0.161", "1.0.0.160", true}, {"1.0.1.0", "1.0.2.0", false}, {"1.0.0.160", "1.0.0.160", false},
      {"2.0.0.0", "1.9.9.9", true},     {"1.0.0.10", "1.0.0.9", true},  {"", "1.0.0.1", false},
      {"1.0", "1.0.0.1", false},        {"1.0.x.5", "1.0.0.1", false},  {"1.0.0.1.7", "1.0.0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(delivery::IsNewerVersion(c.stored, c.packaged), c.newer) << c.stored << " vs " << c.packaged;
}

TEST(GameVersion, ResolvingStoresThePackagedVersionWhenItWins) {
  testing_support::TempDir data;
  struct Case {
    engine::PlatformId platform;
    const char* stored;
    const char* expected;
  };
  const Case cases[] = {{engine::PlatformId::Android, "1.0.0.161", "1.0.0.161"},
                        {engine::PlatformId::Android, "1.0.0.100", "1.0.0.160"},
                        {engine::PlatformId::Editor, "", "1.0.0.160"},
                        {engine::PlatformId::Desktop, "", "1.0.0.1"}};
  for (const Case& c : cases) {
    testing_support::TestWorld tw;
    tw->platform().dataFolder = data.str();
    tw->platform().platform = c.platform;
    frame::AppConst::resetToDefaults();
    frame::DataManager::store().SetString("GameVersion", c.stored);
    EXPECT_EQ(delivery::ResolveGameVersion(), c.expected);
    EXPECT_EQ(frame::AppConst::game_version(), c.expected);
    EXPECT_EQ(frame::DataManager::store().GetString("GameVersion", ""), c.expected);
    // The cases share one data folder, so the store is closed before the next world opens it
    // again.
    frame::DataManager::closeStore();
  }
  frame::AppConst::resetToDefaults();
}

TEST(Manifest, LinesAndThePromptTotal) {
  const auto m = delivery::parseManifestLine("12|14|1|2048.5|1.0.0.170");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->versionNum, 12);
  EXPECT_EQ(m->zipName, 14);
  EXPECT_EQ(m->isMandatory, 1);
  EXPECT_DOUBLE_EQ(m->zipSize, 2048.5);
  EXPECT_EQ(m->gameVersion, "1.0.0.170");
  for (const char* bad : {"", "1|2|3", "a|2|3|4|v", "1|2|3|-4|v", "1|2|3|4x|v"}) EXPECT_FALSE(delivery::parseManifestLine(bad)) << bad;
  // A carriage return before the newline is dropped, and the text after each newline is a piece of
  // its own, so the trailing newlines leave two empty strings.
  EXPECT_EQ(delivery::splitManifest("h\r\n1|1|0|1|a\n\n"), (std::vector<std::string>{"h", "1|1|0|1|a", "", ""}));
  // From line 2: package 2, then a cumulative line to 4 jumps to line 5.
  const auto lines = delivery::splitManifest("h\n1|1|0|1|a\n2|2|0|10|a\n3|4|0|30|a\n4|4|0|20|a\n5|5|0|5|a\n");
  EXPECT_DOUBLE_EQ(delivery::promptTotal(lines, 2), 10 + 30 + 5);
  // Index 9 lies past the seven pieces of this manifest, so nothing is added.
  EXPECT_DOUBLE_EQ(delivery::promptTotal(lines, 9), 0);
}

struct VersionEntryTest : update_test::UpdateTest {};

// The entry for this game version, else the last; with mainland routing the content URLs are tried
// in the order 2, 0, 1, 3, ....
TEST_F(VersionEntryTest, ChoiceAndMainlandOrder) {
  // start() copies this into the new world, so it has to be set first.
  network = engine::Reachability::NotReachable;
  start();
  ASSERT_TRUE(runToScripts());
  delivery::ContentUpdate* p = pipeline();
  ASSERT_TRUE(p);
  auto entry = [](const char* version, std::vector<std::string> cdn) {
    return nlohmann::json{{"version", version}, {"cdn", cdn}};
  };
  struct Case {
    const char* what;
    std::string flag;
    nlohmann::json android;
    std::vector<std::string> webUrls;
  };
  const Case cases[] = {
      {"matching entry", "2", {entry("v1.0.0.160", {"A", "B"}), entry("v9", {"Z"})}, {"A", "B", "endIndex"}},
      {"no match: the last entry", "2", {entry("v1", {"X"}), entry("v2", {"Y"})}, {"Y", "endIndex"}},
      {"mainland order", "1", {entry("v1.0.0.160", {"A", "B", "C", "D"})}, {"C", "A", "B", "D", "endIndex"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame::DataManager::store().SetString("chinese_user_flag", c.flag);
    gm()->setServerCfg(frame::jsonToValue(nlohmann::json{{"android", c.android}}));
    gm()->setVersionEntry(p->GetVersionData());
    std::vector<std::string> urls;
    // The last index asked for is one past the URLs, where GetWebUrl answers "endIndex".
    for (int i = 0; i < static_cast<int>(c.webUrls.size()); ++i) urls.push_back(gm()->GetWebUrl(i));
    EXPECT_EQ(urls, c.webUrls);
  }
  gm()->setServerCfg({});
  EXPECT_TRUE(p->GetVersionData().isNil());
}

}  // namespace
