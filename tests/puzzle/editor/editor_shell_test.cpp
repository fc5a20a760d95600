// The editor's start-up, its level list, and creating, saving and reopening a level through the
// scripts' own `require` of the files it writes.
#include <algorithm>
#include <set>

#include "engine/core/log.h"
#include "frame/facade.h"
#include "frame/manager_name.h"
#include "puzzle/editor/change_type.h"
#include "puzzle/editor/level_text.h"
#include "puzzle/editor/view_registrations.h"
#include "tests/puzzle/editor/editor_fixture.h"

namespace {

using editor_test::EditorTest;
using lc::ChangeType;
using lc::GameValue;

// Finds the name only after a line break, so a match on the very first line is never returned. The
// " = " in the search text keeps level.road from matching a longer name. On a last line without a
// line break the count runs past the end and substr cuts it to what is there.
std::string lineOf(const std::string& text, const std::string& name) {
  const std::string head = "\n" + name + " = ";
  const std::size_t at = text.find(head);
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// Several kinds share -1, so the round trip starts from the layers: 0 to 6 each go to a kind and
// back, while kinds 0 to 3 and 7 have no layer to return from. Values outside either range give -1
// too.
TEST(ChangeTypeLayers, EachKindHasItsBoardLayerAndBack) {
  const int layers[] = {-1, -1, -1, -1, 3, 2, 0, -1, 4, 1, 5, 6};
  for (int ct = 0; ct <= 11; ++ct) EXPECT_EQ(lc::ToGameLayer(ct), layers[ct]) << ct;
  for (int v : {-1, 12, 100}) EXPECT_EQ(lc::ToGameLayer(v), -1) << v;
  for (int layer = 0; layer <= 6; ++layer) EXPECT_EQ(lc::ToGameLayer(lc::LayerToChangeType(layer)), layer);
  for (int v : {-1, 7}) EXPECT_EQ(lc::LayerToChangeType(v), -1) << v;
}

// GameValue keeps its icons in static state, hence the reset before and after. Kind 5 takes a
// sprite and kind 1 a colour, and kind 12 is out of range, so its icon is not kept. A colour asked
// of kind 5 is transparent black, while kinds 0 and 12 answer white.
TEST(EditorIcons, SpritesAndColoursByKindAndId) {
  GameValue::reset();
  auto sprite = engine::Sprite::create("a", 1, 1, std::vector<std::uint8_t>(4, 255));
  GameValue::AddIcon(5, 3, sprite);
  GameValue::AddIcon(1, 3, engine::Color{0.5f, 0, 0, 1});
  GameValue::AddIcon(12, 3, sprite);
  EXPECT_EQ(GameValue::GetIcon(5, 3), sprite);
  EXPECT_EQ(GameValue::GetIcon(1, 3), nullptr);
  EXPECT_EQ(GameValue::GetIcon(12, 3), nullptr);
  EXPECT_EQ(GameValue::GetColor(1, 3), (engine::Color{0.5f, 0, 0, 1}));
  EXPECT_EQ(GameValue::GetColor(5, 3), (engine::Color{0, 0, 0, 0}));
  EXPECT_EQ(GameValue::GetColor(0, 3), (engine::Color{1, 1, 1, 1}));
  EXPECT_EQ(GameValue::GetColor(12, 3), (engine::Color{1, 1, 1, 1}));
  GameValue::reset();
}

TEST(LevelListFile, TheSixteenLines) {
  // Each number is followed by a comma, the last one too. The spaces before some line breaks
  // belong to the text, and the last line has no line break.
  EXPECT_EQ(lc::levelListText({1, 3, 12}),
            "LCLuaMain = {}\n"
            "\n"
            "LCLuaMain.level = {1,3,12,}\n"
            "LCLuaMain.BrickConfig =require(\"lua_data/Pebble/Configs/BrickConfig\") \n"
            "function LCLuaMain.GetLevel(lv)\n"
            "\treturn require(\"lua_data.Pebble.Configs.level_\"..lv)\n"
            "end\n"
            "\n"
            "function LCLuaMain.Levels()\n"
            "\treturn LCLuaMain.level, LCLuaMain.GetLevel, LCLuaMain.BrickConfig\n"
            "end\n"
            "\n"
            "function main() \n"
            "\treturn LCLuaMain\n"
            "end \n"
            "return LCLuaMain.level");
  // With no levels the braces are empty. The line starts at 16: fourteen characters and a line
  // break, then the blank line's own break.
  EXPECT_EQ(lc::levelListText({}).find("LCLuaMain.level = {}\n"), 16u);
}

TEST(BoardViews, TheEditorRegistersItsHundredAndNineteenKeys) {
  // The list and the set of its keys have the same size, so no key is registered twice. The first
  // and last keys pin the order.
  const auto& list = lc::boardViewRegistrations();
  std::set<std::string> keys;
  for (const auto& r : list) keys.insert(r.key);
  EXPECT_EQ(list.size(), 119u);
  EXPECT_EQ(keys.size(), 119u);
  EXPECT_EQ(list.front().key, "A10008");
  EXPECT_EQ(list.back().key, "o50020");
}

TEST_F(EditorTest, StartUpFilesTheReducedManagersAndHandsOverTheLevelListOnce) {
  std::vector<engine::Value> configs;
  // Subscribed before start-up, since the configuration is handed over while the editor starts and
  // a later subscriber would miss it.
  lc::Subscription s = GameValue::onDataLoadComplete.subscribe([&](const engine::Value& v) { configs.push_back(v); });
  startEditor();
  frame::AppFacade& f = frame::AppFacade::Instance();
  for (const char* name : {"LuaManager", "EventManager", "PanelManager", "CorvaneSDKInitManager", "SoundManager", "TimeManager",
                           "NetworkManager", "ResourceManager", "ThreadManager", "WebClientManager", "ObjectPoolManager",
                           "GameManager", "DataManager", "InputManager"})
    EXPECT_NE(f.GetManager(name), nullptr) << name;
  // These names must stay unfiled, which is what makes the set of managers a reduced one.
  for (const char* name : {"DaataCountRequest", "LocalizationManager", "PlotManager", "FacebookManager2"})
    EXPECT_EQ(f.GetManager(name), nullptr) << name;
  // What is filed as GameManager is really the LuaManager type.
  EXPECT_NE(dynamic_cast<lc::LuaMain::LuaManager*>(f.GetManager("GameManager")), nullptr);
  EXPECT_TRUE(frame::GameManager::initialize);
  // The list as the script gave it, ascending, with one button each; the brick configuration once.
  EXPECT_EQ(list->_level, (std::vector<int>{1, 3}));
  EXPECT_EQ(buttons(), (std::vector<std::string>{"1", "3"}));
  ASSERT_EQ(configs.size(), 1u);
  EXPECT_NE(lc::field(configs[0], "GetBCount"), nullptr);
  ASSERT_NE(lc::LCMain::GetLevel, nullptr);
  // The level list registered the board's views when it started.
  EXPECT_TRUE(puzzle::ViewFactory::registered("o20001"));
  EXPECT_EQ(puzzle::ViewFactory::size(), 119u);
  // Further frames must not hand the configuration over a second time.
  tw.frames(3);
  EXPECT_EQ(configs.size(), 1u);
  // No level is open yet: nothing is saved.
  EXPECT_FALSE(lc::SaveLevelData::save());
  EXPECT_FALSE(std::filesystem::exists(lc::levelFile(0)));
}

TEST_F(EditorTest, ANewLevelHasOneViewWithDropDoorsOnItsTopRow) {
  startEditor();
  createLevel(7);
  EXPECT_EQ(GameValue::level, 7);
  EXPECT_EQ(buttons(), (std::vector<std::string>{"1", "3", "7"}));
  ASSERT_EQ(grid->grid.views(), 1);
  EXPECT_EQ(grid->grid._posData[0], (lc::ViewRect{0, 0, 11, 9}));
  // The size is checked before the loop because operator[] on a map adds a missing key, which
  // would hide a door that was never made.
  EXPECT_EQ(grid->grid._doorData.size(), 11u);
  for (int x = 0; x < 11; ++x) EXPECT_EQ(grid->grid._doorData[(lc::CellPos{x, 0, 0})], 3) << x;
  // 11 columns by 9 rows: every cell of a new view starts random.
  EXPECT_EQ(grid->grid._randomData.size(), 99u);
  EXPECT_EQ(targets->_targetData.size(), 1u);
  EXPECT_FALSE(loading->showing());
  // Creating a number that exists selects its button and adds none.
  createLevel(3);
  EXPECT_EQ(buttons(), (std::vector<std::string>{"1", "3", "7"}));
  EXPECT_EQ(list->_level, (std::vector<int>{1, 3, 7}));
  // Finds a level's button by its object name and tells whether its outline is on. A missing
  // button also gives false, so the button list is compared first.
  const auto outlined = [&](const std::string& name) {
    engine::Transform* t = list->_levelContent->transform();
    for (std::size_t i = 0; i < t->childCount(); ++i)
      if (t->GetChild(i)->gameObject()->name() == name) return t->GetChild(i)->gameObject()->GetComponent<engine::Outline>()->enabled();
    return false;
  };
  EXPECT_TRUE(outlined("3"));
  EXPECT_FALSE(outlined("7"));
  // A number that is not one changes nothing.
  levelField->text = "7a";
  // "7a" starts with a digit but is refused as a whole, so the level created last, 3, stays open.
  list->OnCreateBtn();
  EXPECT_EQ(GameValue::level, 3);
}

TEST_F(EditorTest, ANewLevelAfterSeveralViewsStartsWithItsFirstViewOnly) {
  startEditor();
  createLevel(2);
  // Adds a view of 4 rows and 11 columns, so the level has something beyond its first view to
  // lose.
  GameValue::onCreateView(4, 11, 0, 0);
  ASSERT_EQ(grid->grid.views(), 2);
  EXPECT_EQ(grid->shownViews(), 2u);
  createLevel(2);
  EXPECT_EQ(grid->grid.views(), 1);
  EXPECT_EQ(grid->shownViews(), 1u);
  // Random cells carry their view's index; one left over from the second view would have index 1.
  EXPECT_TRUE(std::all_of(grid->grid._randomData.begin(), grid->grid._randomData.end(), [](const lc::CellPos& p) { return p.index == 0; }));
  EXPECT_EQ(targets->_targetData.size(), 1u);
}

TEST_F(EditorTest, ASavedLevelReopensWithEverythingItHad) {
  startEditor();
  // The default view has 9 rows and the one added next has 3, which gives the height of 12 in the
  // file. It matches the level number only by chance.
  createLevel(12);
  GameValue::onCreateView(3, 11, 0, 0);
  tool(ChangeType::square, 2);
  paint(0, 4, 4);
  tool(ChangeType::Obstacle, 14);
  paint(1, 1, 1);
  tool(ChangeType::door, 8);
  // The helper takes view, row, column while CellPos holds column, row, view, so this door is the
  // cell {5, 2, 1} given weights next.
  paint(1, 2, 5);
  *grid->grid._doorEnderWeightData.at(lc::CellPos{5, 2, 1}) = {{1, 4}, {2, 0}};
  GameValue::onCreateIcon(ChangeType::road, 0);
  tool(ChangeType::road, 0);
  for (int x : {2, 3, 4}) paint(0, 6, x);
  // Painted as a special item, the mark goes to the special list, written as layer 5, id 2, row 5,
  // column 5.
  tool(ChangeType::Mark, 2, true);
  paint(0, 5, 5);
  // The third toggle is saved as grade 3.
  grades[2]->setIsOn(true);
  movesField->text = "31";
  targets->_index = 0;
  tool(ChangeType::square, 2);
  targets->clickSlot(0);
  targets->setCount(0, "12");
  weights->addTeam();
  weights->_weightData[0] = {{1, 5}, {3, 2}};
  weights->_currentData = {{2, 1}};
  ASSERT_TRUE(lc::SaveLevelData::save());

  const std::string text = levelText(12);
  EXPECT_TRUE(text.starts_with("local level = {}\nlevel.height = 12\nlevel.width = 11\n")) << text.substr(0, 80);
  EXPECT_TRUE(text.ends_with("\nreturn level"));
  EXPECT_EQ(lineOf(text, "level.moveNumber"), "level.moveNumber = 31");
  EXPECT_EQ(lineOf(text, "level.levelType"), "level.levelType = 1");
  EXPECT_EQ(lineOf(text, "level.grade"), "level.grade = 3");
  EXPECT_EQ(lineOf(text, "level.isSide"), "level.isSide = 0");
  // The target's kind is written as its board layer: square is layer 2, then id 2 and count 12.
  EXPECT_EQ(lineOf(text, "level.levelTarget"), "level.levelTarget = {{{2,2,12}}}");
  EXPECT_EQ(lineOf(text, "level.dropOutWeightTeamList"), "level.dropOutWeightTeamList = {{{1,5},{3,2}}}");
  EXPECT_EQ(lineOf(text, "level.dropOutCount"), "level.dropOutCount = {[2] = {1,0}}");
  // The suffix 1 is the view's index; view 0 has none. The pair with weight 0 is still written
  // here.
  EXPECT_EQ(lineOf(text, "level.editWeightDoor1"), "level.editWeightDoor1 = {{{1,4},{2,0}}}");
  EXPECT_EQ(lineOf(text, "level.lcroad"), "level.lcroad = {{{6,2},{6,3},{6,4}}}");
  EXPECT_EQ(lineOf(text, "level.special"), "level.special = {{5,2,5,5}}");
  // The grid's lines come before the settings', as the panels stand in the canvas.
  EXPECT_LT(text.find("level.posData"), text.find("level.moveNumber"));
  EXPECT_LT(text.find("level.isSide"), text.find("level.levelTarget"));
  // The level list now names it.
  EXPECT_NE(testing_support::readFile(lc::levelListFile()).find("LCLuaMain.level = {1,3,12,}\n"), std::string::npos);

  const lc::LevelGrid saved = grid->grid;
  // Creating the number again empties the panels but leaves the file alone. The grade and move
  // number are then changed, so the values checked after loading can only have come from the file.
  createLevel(12);
  ASSERT_EQ(grid->grid.views(), 1);
  grades[0]->setIsOn(true);
  movesField->text = "1";
  loadLevel(12);
  ASSERT_EQ(grid->grid.views(), 2);
  EXPECT_EQ(grid->grid._posData, saved._posData);
  EXPECT_EQ(grid->grid._squareData[0].cells, saved._squareData[0].cells);
  EXPECT_EQ(grid->grid._obstacleData[1].cells, saved._obstacleData[1].cells);
  EXPECT_EQ(grid->grid._randomData, saved._randomData);
  EXPECT_EQ(grid->grid._roadData, saved._roadData);
  EXPECT_EQ(grid->grid._doorData, saved._doorData);
  // Compared with a literal and not with the copied grid, because the pair {2, 0} does not survive
  // reading.
  EXPECT_EQ(*grid->grid._doorEnderWeightData.at(lc::CellPos{5, 2, 1}), (lc::WeightTable{{1, 4}}));
  EXPECT_EQ(grid->grid._specialList, saved._specialList);
  EXPECT_EQ(movesField->text, "31");
  EXPECT_TRUE(grades[2]->isOn());
  EXPECT_EQ(targets->_targetData, (std::vector<std::vector<lc::TargetEntry>>{{{ChangeType::square, 2, 12}}}));
  EXPECT_EQ(weights->_weightData, (std::vector<std::map<int, int>>{{{1, 5}, {3, 2}}}));
  EXPECT_EQ(weights->_currentData.at(2), 1);
  // Saved again, the file differs only by the weight of 0 that reading drops.
  ASSERT_TRUE(lc::SaveLevelData::save());
  std::string expected = text;
  const std::string zero = "{{{1,4},{2,0}}}";
  expected.replace(expected.find(zero), zero.size(), "{{{1,4}}}");
  EXPECT_EQ(levelText(12), expected);
}

TEST_F(EditorTest, ALevelThatDoesNotLoadLeavesThePanelsClearedAndItsFileAlone) {
  startEditor();
  createLevel(5);
  // Level 40 has no file; the load fails after the panels were cleared, so no view is left.
  loadLevel(40);
  EXPECT_EQ(grid->grid.views(), 0);
  EXPECT_FALSE(loading->showing());
  EXPECT_NE(lc::EditorStatus::shown().find("level 40 does not open"), std::string::npos);

  // The assignment has no value before the return, so the script does not parse and the status
  // names its file.
  const std::string broken = "local level = {}\nlevel.levelType = \nreturn level";
  data.write("brightvale/lua/lua_data/Pebble/Configs/level_41.lua", broken);
  loadLevel(41);
  EXPECT_EQ(grid->grid.views(), 0);
  EXPECT_NE(lc::EditorStatus::shown().find("level_41"), std::string::npos) << lc::EditorStatus::shown();
  // A malformed level table names the entry.
  data.write("brightvale/lua/lua_data/Pebble/Configs/level_42.lua", "return {levelType = 1, posData = {{0,0,11,1}}}");
  // This table does load as a script, but its squareData is absent, so reading stops there.
  loadLevel(42);
  EXPECT_NE(lc::EditorStatus::shown().find("level.squareData: is missing"), std::string::npos) << lc::EditorStatus::shown();
  // Its file is not saved over with the cleared panels.
  EXPECT_FALSE(lc::SaveLevelData::save());
  EXPECT_EQ(levelText(42), "return {levelType = 1, posData = {{0,0,11,1}}}");
}

TEST_F(EditorTest, TypedTextNeverReachesTheLevelFile) {
  startEditor();
  createLevel(6);
  ASSERT_TRUE(lc::SaveLevelData::save());
  // The bytes of a good save, compared at the end to show that neither refused save touched the
  // file.
  const std::string before = levelText(6);
  movesField->text = "1 os.exit()";
  EXPECT_FALSE(lc::SaveLevelData::save());
  EXPECT_NE(lc::EditorStatus::shown().find("the move number must be a whole number"), std::string::npos);
  // A valid move number again, so that the next refusal can only come from the level type.
  movesField->text = "30";
  // The object name of the chosen level type takes part in the save, so a name that is not a plain
  // number is refused as well.
  levelTypes[0]->gameObject()->setName("1} os.exit() --");
  levelTypes[0]->setIsOn(true);
  EXPECT_FALSE(lc::SaveLevelData::save());
  EXPECT_EQ(levelText(6), before);
}

}  // namespace
