// The role position store against a real data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "story/save_role_pos.h"
#include "story/story_types.h"
#include "tests/support/test_world.h"

using story::SaveRolePos;

namespace {

// Gives each test a fresh temporary data folder and points the store at it. The map name is static
// and so outlives a test; the constructor sets it every time, and file is the path that the store
// derives from both.
struct SaveRolePosTest : ::testing::Test {
  testing_support::TestWorld tw;
  testing_support::TempDir data;
  std::filesystem::path file;

  SaveRolePosTest() {
    story::registerStoryTypes();
    tw->platform().dataFolder = data.str();
    SaveRolePos::mapname = "RolePos";
    file = data.path() / "TestScripts" / "RolePos.text";
  }
  // Parsing throws on malformed text, so this suits only files expected to be well formed.
  nlohmann::json stored() const { return nlohmann::json::parse(testing_support::readFile(file)); }
};

TEST(SaveRolePosText, PositionsRoundToIntegersHalvesToEven) {
  struct Case {
    glm::vec3 pos;
    const char* want;
  };
  // Ties go to the even neighbour: 0.5 gives 0, 1.5 and 2.5 both give 2, and -3.5 gives -4. z is
  // dropped, -0.4 gives "0" without a sign, and large values are written without an exponent.
  const Case cases[] = {
      {{12.0f, -3.0f, 7.0f}, "12,-3"}, {{0.5f, 1.5f, 0}, "0,2"},  {{2.5f, 3.5f, 0}, "2,4"},
      {{-2.5f, -0.4f, 0}, "-2,0"},      {{-3.5f, 2.49f, 0}, "-4,2"}, {{1234567.0f, -0.6f, 0}, "1234567,-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(SaveRolePos::GetPosStr(c.pos), c.want) << c.pos.x << "," << c.pos.y;
}

TEST_F(SaveRolePosTest, TimelinesAreAddedAndTheFirstListOfANameIsKept) {
  {
    engine::log::Capture log;  // the first read finds no file
    ASSERT_TRUE(SaveRolePos::SaveData("intro", {{1.2f, 2.7f, 9.0f}, {-4.5f, 0.5f, 0.0f}}));
    EXPECT_TRUE(log.contains("读取失败！不存在此文件"));
  }
  EXPECT_EQ(SaveRolePos::GetDataFilePath("RolePos.text"), file.string());
  // Saving a name again succeeds but changes nothing: "intro" keeps its first list.
  ASSERT_TRUE(SaveRolePos::SaveData("intro", {{100, 100, 0}}));
  ASSERT_TRUE(SaveRolePos::SaveData("empty", {}));
  ASSERT_TRUE(SaveRolePos::SaveData("bridge", {{3, 4, 5}}));

  // 1.2 and 2.7 round to "1,3", -4.5 and 0.5 to "-4,0". The empty list is spelled json::array()
  // because plain braces would make a null.
  const nlohmann::json want = {{"intro", {"1,3", "-4,0"}}, {"empty", nlohmann::json::array()}, {"bridge", {"3,4"}}};
  EXPECT_EQ(stored(), want);
  // Members stay in the order they were added.
  EXPECT_LT(testing_support::readFile(file).find("intro"), testing_support::readFile(file).find("bridge"));
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST_F(SaveRolePosTest, AFileWrittenByHandIsReadAsJson) {
  // The uneven spacing shows that the file is parsed, not matched as text.
  data.write("TestScripts/RolePos.text", "{\n  \"a\" : [ \"1,1\" ],\n  \"b\": []\n}\n");
  ASSERT_TRUE(SaveRolePos::SaveData("c", {{2, 2, 2}}));
  EXPECT_EQ(stored(), (nlohmann::json{{"a", {"1,1"}}, {"b", nlohmann::json::array()}, {"c", {"2,2"}}}));
}

TEST_F(SaveRolePosTest, AMalformedFileIsReportedAndLeftAsItWas) {
  const std::string bad[] = {
      "{\"a\": [\"1,1\"",         // cut short
      "[\"1,1\"]",                // not an object
      "{\"a\": \"1,1\"}",         // a member that is not an array
      "{\"a\": [1, 2]}",          // positions that are not texts
      "",                         // empty
      "{\"a\": " + std::string(200000, '[') + std::string(200000, ']') + "}",  // nested too deep to copy
  };
  // Each text must make the save fail, stay byte for byte the same on disk, and have the file
  // named in the last log line.
  for (const std::string& text : bad) {
    data.write("TestScripts/RolePos.text", text);
    engine::log::Capture log;
    EXPECT_FALSE(SaveRolePos::SaveData("new", {{1, 1, 1}})) << text.substr(0, 40);
    EXPECT_EQ(testing_support::readFile(file), text);
    // Stops the test here if nothing was logged, as back() on an empty list is undefined.
    ASSERT_FALSE(log.lines().empty());
    EXPECT_NE(log.lines().back().find("RolePos.text"), std::string::npos) << log.lines().back();
  }
}

TEST_F(SaveRolePosTest, WithoutADataFolderNothingIsWritten) {
  tw->platform().dataFolder.clear();
  engine::log::Capture log;
  EXPECT_FALSE(SaveRolePos::SaveData("intro", {{1, 1, 1}}));
  EXPECT_TRUE(log.contains("no data folder"));
  // file lies in the folder set by the fixture, so this also shows that the cleared setting is not
  // remembered.
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
