// The level being edited as data: the paint tools, views and scroll screens, and the grid's lines of
// the level file, written and read back through the scripts' own VM.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "puzzle/editor/grid/level_grid.h"
#include "puzzle/editor/level_text.h"
#include "tests/frame/script_host_fixture.h"

namespace {

using lc::CellPos;
using lc::ChangeType;
using lc::LevelGrid;

// The line of `text` that starts with `name` + " = ", or "" when there is none.
std::string lineOf(const std::string& text, const std::string& name) {
  // The " = " is part of what is compared, so level.dropDoor does not match the line of
  // level.dropDoor1.
  const std::string head = name + " = ";
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.starts_with(head)) return line;
    // A last line without a line break has been compared already, so the search ends here.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

// LevelGrid::write takes the string it fills, so it is given an empty one to get the grid's lines
// alone.
std::string written(const LevelGrid& g) {
  std::string out;
  g.write(out);
  return out;
}

// The grid's lines as a whole level file the scripts can run (the level type comes from another
// panel).
std::string levelSource(const LevelGrid& g, int levelType = 1) {
  // The grid's text ends with a line break, so the return stands on a line of its own. The grid
  // does not write levelType, yet reading needs it, so it is put in front.
  return "local level = {}\nlevel.levelType = " + std::to_string(levelType) + "\n" + written(g) + "return level";
}

// A level with no random cells left in it, so only what a case adds shows in the random lines.
LevelGrid views(std::initializer_list<std::pair<int, int>> sizes) {
  // Sizes are given as height, then width. addView marks every cell of the new view random, which
  // is why the list is emptied afterwards.
  LevelGrid g;
  for (auto [h, w] : sizes) g.addView(h, w, 0, 0);
  g._randomData.clear();
  return g;
}

// Takes view, row, column in reading order and turns them round for CellPos, which is column, row,
// view. Swapping them would still compile, as all are ints.
int at(const LevelGrid& g, int layer, int view, int row, int column) { return g.at(layer, CellPos{column, row, view}); }

// One edit and the line it must give. The edit runs on a fresh grid with views of 9 and 2 rows, so
// view 1 starts at row 9 of the whole level.
struct LineCase {
  const char* what;
  std::function<void(LevelGrid&)> edit;
  std::string name;      // the line's name
  std::string expected;  // the whole line; "" when no such line is written
};

TEST(LevelGridWrite, EachEditGivesItsLine) {
  // Like at(), takes view, row, column and reorders them for CellPos.
  const auto paint = [](LevelGrid& g, int view, int row, int column, ChangeType t, int id, bool special = false) {
    g.paint(CellPos{column, row, view}, t, id, special);
  };
  const std::vector<LineCase> cases = {
      {"a random cell of the second view only",
       [](LevelGrid& g) { g._randomData = {CellPos{3, 0, 1}}; }, "level.randomPosData1", "level.randomPosData1 = {{0,3}}"},
      {"no random cell in view 0: no line", [](LevelGrid& g) { g._randomData = {CellPos{3, 0, 1}}; },
       "level.randomPosData", ""},
      {"drop door of kind 4", [](LevelGrid& g) { g.doorTool(CellPos{5, 2, 0}, 4); }, "level.dropDoor",
       "level.dropDoor = {{2, 5,0, -1}}"},
      {"drop doors of every kind, in cell order",
       [](LevelGrid& g) {
         // Made in the column order 1, 0, 2 but written 0, 1, 2, since the doors are kept in a map
         // sorted by cell. Each entry is row, column and a direction pair: id 3 gives -1, 0; 4
         // gives 0, -1; 5 gives 1, 0; 6 gives 0, 1.
         g.doorTool(CellPos{1, 0, 1}, 6);
         g.doorTool(CellPos{0, 0, 1}, 5);
         g.doorTool(CellPos{2, 0, 1}, 3);
       },
       "level.dropDoor1", "level.dropDoor1 = {{0, 0,1, 0},{0, 1,0, 1},{0, 2,-1, 0}}"},
      {"weighted door: its direction",
       [](LevelGrid& g) {
         // Weighted doors use the same direction pairs under other ids: 8 gives -1, 0 and 10 gives
         // 0, -1.
         g.doorTool(CellPos{4, 1, 0}, 10);
         g.doorTool(CellPos{4, 3, 0}, 8);
       },
       "level.editDoor", "level.editDoor = {{1, 4,0, -1},{3, 4,-1, 0}}"},
      {"weighted door: all its pairs, zero weights too",
       [](LevelGrid& g) {
         // The weights are filled in after the door is made, because making it creates the empty
         // table. Pairs come out by ascending item, so item 5 precedes item 6.
         g.doorTool(CellPos{4, 3, 0}, 8);
         (*g._doorEnderWeightData[CellPos{4, 3, 0}]) = {{6, 0}, {5, 3}};
       },
       "level.editWeightDoor", "level.editWeightDoor = {{{5,3},{6,0}}}"},
      {"road through three cells: its group",
       [&](LevelGrid& g) {
         // A road group has to exist before cells can be painted into it; the id passed to paint
         // is the group's index. The cells are kept in the order they were painted, which is the
         // order of the road.
         g._roadData.emplace_back();
         for (auto [r, c] : {std::pair{1, 1}, {1, 2}, {2, 2}}) paint(g, 0, r, c, ChangeType::road, 0);
       },
       "level.lcroad", "level.lcroad = {{{1,1},{1,2},{2,2}}}"},
      {"road through three cells: previous and next of each",
       [&](LevelGrid& g) {
         // The key is row * 100 + column, so row 1, column 2 is 102. The value is the previous
         // cell's row and column, then the next one's; the two ends of the road have -1,-1 where
         // there is no neighbour.
         g._roadData.emplace_back();
         for (auto [r, c] : {std::pair{1, 1}, {1, 2}, {2, 2}}) paint(g, 0, r, c, ChangeType::road, 0);
       },
       "level.road", "level.road = {[101]={-1,-1,1,2},[102]={1,1,2,2},[202]={1,2,-1,-1}}"},
      {"portal groups filed under their first cell's view, empty groups left out",
       [&](LevelGrid& g) {
         // Group 0 stays empty and leaves no trace. Group 1 begins with a cell of view 1, so both
         // its cells go on that view's line, the one from view 0 too. Group 2 follows with its
         // single cell.
         g._transmitData.resize(3);
         paint(g, 1, 1, 7, ChangeType::transmit, 1);
         paint(g, 0, 4, 2, ChangeType::transmit, 1);
         paint(g, 1, 0, 0, ChangeType::transmit, 2);
       },
       "level.transmitData1", "level.transmitData1 = {{{1,7},{4,2}},{{0,0}}}"},
      {"a cell painted twice leaves its group", [&](LevelGrid& g) {
         // The second paint removes the only cell, and a view whose groups are all empty gets no
         // line.
         g._transmitData.resize(1);
         paint(g, 0, 4, 2, ChangeType::transmit, 0);
         paint(g, 0, 4, 2, ChangeType::transmit, 0);
       },
       "level.transmitData", ""},
      {"special items with their board layer",
       [&](LevelGrid& g) {
         // Each entry is layer, id, row, column: an obstacle is layer 1 and a decoration layer 6.
         // Rows count from the view's own top.
         paint(g, 1, 1, 2, ChangeType::Obstacle, 3, true);
         paint(g, 1, 0, 9, ChangeType::decoration, 27, true);
       },
       "level.special1", "level.special1 = {{1,3,1,2},{6,27,0,9}}"},
      {"the height sums the views", [](LevelGrid&) {}, "level.height", "level.height = 11"},
      {"the width is always 11", [](LevelGrid& g) { g.addView(3, 8, 0, 0); }, "level.width", "level.width = 11"},
      {"rectangles stack the views", [](LevelGrid&) {}, "level.posData", "level.posData = {{0,0,11,9},{0,9,11,2}}"},
      {"pieces, view 0's rows first",
       [&](LevelGrid& g) {
         // The views' rows are written one after another, so row 1 of view 1 becomes the eleventh
         // row, after the 9 of view 0. Door 1 shows as -1, the mark of a cell that is off the
         // board.
         paint(g, 0, 0, 1, ChangeType::square, 3);
         paint(g, 1, 1, 10, ChangeType::square, 12);
         paint(g, 0, 8, 0, ChangeType::door, 1);
       },
       "level.squareData",
       "level.squareData = {{0,3,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},"
       "{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},"
       "{0,0,0,0,0,0,0,0,0,0,0},{-1,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,12}}"},
      {"each layer kind into its own line",
       [&](LevelGrid& g) {
         // Each kind gets its own id in its own column, so a value landing in the wrong layer
         // would show as an extra number in the decoration rows. Only 23, in column 5 of the tenth
         // row, belongs there.
         paint(g, 1, 0, 0, ChangeType::locks, 2);
         paint(g, 1, 0, 1, ChangeType::Obstacle, 14);
         paint(g, 1, 0, 2, ChangeType::map, 4);
         paint(g, 1, 0, 3, ChangeType::Bottom, 5);
         paint(g, 1, 0, 4, ChangeType::Mark, 6);
         paint(g, 1, 0, 5, ChangeType::decoration, 23);
       },
       "level.decorationData",
       "level.decorationData = {{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},"
       "{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},"
       "{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,23,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0}}"},
  };
  for (const LineCase& c : cases) {
    // A new grid for every case, so that no edit carries over to the next.
    LevelGrid g = views({{9, 11}, {2, 11}});
    c.edit(g);
    EXPECT_EQ(lineOf(written(g), c.name), c.expected) << c.what;
  }
}

TEST(LevelGridWrite, LinesComeInTheFileOrder) {
  // One small view that gets one of everything, because a line without content, such as a road or
  // a door, would be left out and its place could not be checked.
  LevelGrid g = views({{2, 11}});
  g.doorTool(CellPos{0, 0, 0}, 3);
  g.doorTool(CellPos{1, 0, 0}, 8);
  g._roadData.push_back({CellPos{0, 1, 0}});
  g._transmitData.push_back({CellPos{1, 1, 0}});
  g._randomData = {CellPos{2, 1, 0}};
  g._specialList.emplace_back(0, ChangeType::map, 2, 1, 3);
  const std::string text = written(g);
  std::vector<std::string> names;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    // Cuts a line down to its name: up to the first space, or for the function line up to the
    // closing bracket, as its name has a space in it.
    names.push_back(line.substr(0, line.find(line.starts_with("function") ? ')' : ' ')));
    at = end + 1;
  }
  const std::vector<std::string> expected = {
      "level.height",   "level.width",        "level.randomPosData", "level.transmitData", "level.lcroad",
      "level.road",     "level.dropDoor",     "level.editWeightDoor", "level.editDoor",    "level.squareData",
      "level.lockData", "level.obstacleData", "level.mapData",       "level.bottomData",   "level.markData",
      "level.decorationData", "function level.dataList(", "level.posData", "level.special"};
  EXPECT_EQ(names, expected);
  // A weighted door without weights still writes an empty table. The tables carry no cell and are
  // matched to the doors by position, so leaving one out would shift those after it.
  EXPECT_EQ(lineOf(text, "level.editWeightDoor"), "level.editWeightDoor = {{}}");
  // The function returns the layers by number, 0 for locks to 6 for decorations, with pieces
  // third, although the squareData line is written first.
  EXPECT_NE(text.find("\nfunction level.dataList() return {level.lockData, level.obstacleData, level.squareData, "
                      "level.mapData, level.bottomData, level.markData, level.decorationData} end\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("}\n"));
}

// ---- painting ----

struct Painting : ::testing::Test {
  LevelGrid g;
  CellPos p{4, 2, 0};
  // Every cell of the new view is random, so each case starts from an empty, random cell.
  Painting() { g.addView(9, 11, 0, 0); }
  void tool(ChangeType t, int id) { g.paint(p, t, id, false); }
  int piece() const { return g.at(2, p); }
  int obstacle() const { return g.at(1, p); }
};

TEST_F(Painting, TheSamePieceTwiceEmptiesTheCellAndMakesItRandom) {
  EXPECT_TRUE(g.isRandom(p));
  tool(ChangeType::square, 3);
  EXPECT_EQ(piece(), 3);
  EXPECT_FALSE(g.isRandom(p));
  tool(ChangeType::square, 3);
  EXPECT_EQ(piece(), 0);
  EXPECT_TRUE(g.isRandom(p));
  // Piece 13 takes its obstacle with it when it goes.
  tool(ChangeType::Obstacle, 8);
  // The obstacle is laid first and stays under piece 13; the second paint of 13 then empties both
  // layers.
  tool(ChangeType::square, 13);
  EXPECT_EQ(obstacle(), 8);
  tool(ChangeType::square, 13);
  EXPECT_EQ(obstacle(), 0);
}

TEST_F(Painting, ObstaclesLieOverAPieceOrFillTheCell) {
  // Obstacle 8 lies over a piece and leaves it there, while 14 fills the cell: it removes the
  // piece and the cell is not random. Taking 14 away leaves nothing, so the cell is random again.
  tool(ChangeType::square, 3);
  tool(ChangeType::Obstacle, 8);
  EXPECT_EQ(piece(), 3);
  EXPECT_FALSE(g.isRandom(p));
  tool(ChangeType::Obstacle, 14);
  EXPECT_EQ(piece(), 0);
  EXPECT_EQ(obstacle(), 14);
  EXPECT_FALSE(g.isRandom(p));
  tool(ChangeType::Obstacle, 14);
  EXPECT_EQ(obstacle(), 0);
  EXPECT_TRUE(g.isRandom(p));
  // A piece painted over a filling obstacle clears it; over a lying one it keeps it.
  tool(ChangeType::Obstacle, 5);
  tool(ChangeType::square, 2);
  EXPECT_EQ(obstacle(), 0);
  tool(ChangeType::Obstacle, 22);
  tool(ChangeType::square, 4);
  EXPECT_EQ(obstacle(), 22);
  // A lying obstacle on an empty cell keeps it random.
  g._randomData.clear();
  // The piece is zeroed directly and the random list emptied, so the cell can only be random
  // afterwards if painting obstacle 9 puts it there.
  g.at(2, p) = 0;
  tool(ChangeType::Obstacle, 9);
  EXPECT_TRUE(g.isRandom(p));
}

TEST_F(Painting, LayerToolsToggleTheirValue) {
  for (auto [t, layer] : {std::pair{ChangeType::map, 3}, {ChangeType::locks, 0}, {ChangeType::Bottom, 4},
                          {ChangeType::Mark, 5}, {ChangeType::decoration, 6}}) {
    // A different id replaces the value, and the same id again sets it to 0. None of these layers
    // touches the random list, so the cell is still random at the end.
    tool(t, 7);
    EXPECT_EQ(g.at(layer, p), 7) << static_cast<int>(t);
    tool(t, 2);
    EXPECT_EQ(g.at(layer, p), 2) << static_cast<int>(t);
    tool(t, 2);
    EXPECT_EQ(g.at(layer, p), 0) << static_cast<int>(t);
  }
  EXPECT_TRUE(g.isRandom(p));
}

TEST_F(Painting, DoorOneTakesTheCellOffTheBoardAndOnlyDoorSevenPutsItBack) {
  // Door 1 writes -1 into all seven layers, and that value is what makes later tools refuse the
  // cell.
  tool(ChangeType::door, 1);
  for (int l = 0; l < 7; ++l) EXPECT_EQ(g.at(l, p), -1) << l;
  EXPECT_FALSE(g.isRandom(p));
  for (auto [t, id] : {std::pair{ChangeType::square, 3}, {ChangeType::map, 1}, {ChangeType::door, 2},
                       {ChangeType::door, 3}, {ChangeType::door, 9}, {ChangeType::Obstacle, 14}}) {
    EXPECT_FALSE(g.paint(p, t, id, false).painted);
    EXPECT_EQ(piece(), -1);
  }
  // A special item is refused as well, although it would go to the list and not to a layer.
  EXPECT_FALSE(g.paint(p, ChangeType::Mark, 1, true).painted);
  EXPECT_TRUE(g._specialList.empty());
  EXPECT_TRUE(g._doorData.empty());
  // The cell comes back with zeros in every layer and as a random one, just as in a new view.
  tool(ChangeType::door, 7);
  for (int l = 0; l < 7; ++l) EXPECT_EQ(g.at(l, p), 0) << l;
  EXPECT_TRUE(g.isRandom(p));
}

TEST_F(Painting, DropAndWeightedDoorsReplaceEachOther) {
  tool(ChangeType::door, 3);
  EXPECT_EQ(g._doorData.at(p), 3);
  tool(ChangeType::door, 8);
  EXPECT_FALSE(g._doorData.contains(p));
  EXPECT_EQ(g._doorEnderData.at(p), 8);
  // A handle on the door's own table, kept so that the next paint can be seen to return this very
  // table and not a copy.
  lc::WeightTablePtr weights = g._doorEnderWeightData.at(p);
  (*weights)[5] = 3;
  // The same weighted door again opens its weights and changes nothing.
  const LevelGrid::Paint again = g.paint(p, ChangeType::door, 8, false);
  EXPECT_EQ(again.openWeights, weights);
  EXPECT_EQ(g._doorEnderData.at(p), 8);
  // Another direction is a new door with an empty table.
  tool(ChangeType::door, 12);
  EXPECT_EQ(g._doorEnderData.at(p), 12);
  EXPECT_TRUE(g._doorEnderWeightData.at(p)->empty());
  // Replacing a weighted door must remove both its direction and its table; an entry left in one
  // map alone would put the two written lines out of step.
  tool(ChangeType::door, 4);
  EXPECT_FALSE(g._doorEnderData.contains(p));
  EXPECT_FALSE(g._doorEnderWeightData.contains(p));
  tool(ChangeType::door, 4);
  EXPECT_FALSE(g._doorData.contains(p));
}

TEST_F(Painting, DoorTwoMakesACellRandomAndNineMakesItEmpty) {
  tool(ChangeType::square, 3);
  tool(ChangeType::Obstacle, 10);
  // Door 2 removes the piece but leaves obstacle 10, which only lies over the cell.
  tool(ChangeType::door, 2);
  EXPECT_TRUE(g.isRandom(p));
  EXPECT_EQ(piece(), 0);
  EXPECT_EQ(obstacle(), 10);
  tool(ChangeType::door, 9);
  EXPECT_FALSE(g.isRandom(p));
  EXPECT_EQ(piece(), 0);
  // Door 2 on a cell that is already random changes nothing.
  g.at(1, p) = 14;
  g.addRandom(p);
  tool(ChangeType::door, 2);
  EXPECT_EQ(obstacle(), 14);
  EXPECT_EQ(std::count(g._randomData.begin(), g._randomData.end(), p), 1);
}

TEST_F(Painting, SpecialItemsToggleAndNoToolPaintsNothing) {
  // Special items go to their own list and leave the layers at 0. Painting the same kind and id on
  // the same cell again removes that entry and no other.
  g.paint(p, ChangeType::Obstacle, 3, true);
  g.paint(p, ChangeType::Mark, 3, true);
  EXPECT_EQ(g._specialList.size(), 2u);
  EXPECT_EQ(obstacle(), 0);
  g.paint(p, ChangeType::Obstacle, 3, true);
  ASSERT_EQ(g._specialList.size(), 1u);
  // The fields are view, kind, id, row, column.
  EXPECT_EQ(g._specialList[0], lc::rect(0, ChangeType::Mark, 3, 2, 4));
  EXPECT_FALSE(g.paint(p, ChangeType::empty, 3, false).painted);
  // Columns run from 0 to 10, so 11 is outside the view, and the next cell names a view that does
  // not exist. Both are refused without writing.
  EXPECT_FALSE(g.paint(CellPos{11, 0, 0}, ChangeType::square, 1, false).painted);
  EXPECT_FALSE(g.paint(CellPos{0, 0, 1}, ChangeType::square, 1, false).painted);
}

// ---- views and scroll screens ----

TEST(LevelGridViews, ALaterViewStartsBelowThePreviousOneAllRandom) {
  LevelGrid g;
  g.addView(9, 11, 0, 0);
  // The 5 passed here does not show in the rectangle: a later view starts at the bottom of the one
  // before, at row 9.
  EXPECT_EQ(g.addView(9, 11, 5, 0), 1);
  EXPECT_EQ(g._posData[1], (lc::ViewRect{0, 9, 11, 9}));
  EXPECT_EQ(g._randomData.size(), 2u * 99u);
  EXPECT_TRUE(g.isRandom(CellPos{10, 8, 1}));
}

TEST(LevelGridViews, DeletingAViewTakesWhatLayOnItAndRenumbersTheLaterOnes) {
  // The views start at rows 0, 3 and 5. Deleting the middle one, 2 rows high, moves the last up to
  // row 3 and turns its index from 2 into 1.
  LevelGrid g = views({{3, 11}, {2, 11}, {4, 11}});
  g.doorTool(CellPos{1, 1, 1}, 3);
  g.doorTool(CellPos{1, 1, 2}, 4);
  g._specialList.emplace_back(2, ChangeType::map, 2, 3, 3);
  g._randomData = {CellPos{0, 0, 1}, CellPos{0, 0, 2}};
  g.at(2, CellPos{0, 3, 2}) = 5;
  ASSERT_TRUE(g.deleteView(1));
  // Only views 0 and 1 are left, so index 2 is refused.
  EXPECT_FALSE(g.deleteView(2));
  EXPECT_EQ(g.views(), 2);
  EXPECT_EQ(g._posData, (std::vector<lc::ViewRect>{{0, 0, 11, 3}, {0, 3, 11, 4}}));
  // The door of id 3 went with its view; the one of id 4 keeps its row and column and gets the new
  // index.
  EXPECT_EQ(g._doorData, (std::map<CellPos, int>{{CellPos{1, 1, 1}, 4}}));
  EXPECT_EQ(g._randomData, (std::vector<CellPos>{CellPos{0, 0, 1}}));
  EXPECT_EQ(g._specialList[0].index, 1);
  EXPECT_EQ(g.at(2, CellPos{0, 3, 1}), 5);
}

TEST(LevelGridViews, ChangingAScreenStepMovesTheLaterScreensAndResizesTheMap) {
  LevelGrid g = views({{10, 11}});
  // For a scrolling map the first rectangle is the whole map and the later ones are screens on it.
  // This screen starts at row 1 and is 9 high, which makes the map's 10 rows.
  g._posData.push_back({0, 1, 11, 9});
  g.at(2, CellPos{3, 9, 0}) = 4;
  // The step is the distance from the start of the previous screen. With 3 the screen starts at
  // row 3 and the map grows to 3 + 9 = 12 rows, the new ones filled with 0.
  ASSERT_TRUE(g.changeScrollSceneView(1, 3));
  EXPECT_EQ(g._posData, (std::vector<lc::ViewRect>{{0, 0, 11, 12}, {0, 3, 11, 9}}));
  EXPECT_EQ(g._mapData[0].height, 12);
  EXPECT_EQ(g.at(2, CellPos{3, 9, 0}), 4);
  EXPECT_EQ(g.at(2, CellPos{3, 11, 0}), 0);
  // The same step again changes nothing; a new screen goes after the last.
  EXPECT_FALSE(g.changeScrollSceneView(1, 3));
  ASSERT_TRUE(g.changeScrollSceneView(2, 2));
  // Screen 2 starts at 3 + 2 = 5, so the map has 5 + 9 = 14 rows.
  EXPECT_EQ(g._posData, (std::vector<lc::ViewRect>{{0, 0, 11, 14}, {0, 3, 11, 9}, {0, 5, 11, 9}}));
  // A shorter step shrinks the map and drops what lay on its lost rows.
  g.doorTool(CellPos{0, 13, 0}, 3);
  // Screen 1 moves to row 1 and screen 2, with its own step of 2 kept, to row 3. The map shrinks
  // to 12 rows, so the door on row 13 goes.
  ASSERT_TRUE(g.changeScrollSceneView(1, 1));
  EXPECT_EQ(g._posData, (std::vector<lc::ViewRect>{{0, 0, 11, 12}, {0, 1, 11, 9}, {0, 3, 11, 9}}));
  EXPECT_TRUE(g._doorData.empty());
}

// ---- reading ----

struct LevelGridRead : script_host_test::ScriptHostTest {
  // The level table the scripts make of `source`.
  engine::Value table(const std::string& source) {
    // Captures the log so that a script error can be shown in the failure message.
    engine::log::Capture log;
    auto r = lua()->vm()->eval(source, "level");
    EXPECT_TRUE(r && !r->empty()) << (log.lines().empty() ? "" : log.lines().back());
    // A script that fails gives an empty value and no crash here; the expectation above has
    // already reported it.
    return r && !r->empty() ? r->front() : engine::Value();
  }
  LevelGrid readBack(const std::string& source) {
    LevelGrid g;
    g.read(table(source));
    return g;
  }
  // Gives the message of a failed read, or "<read>" when the level was accepted, so a case that
  // wrongly reads shows up in the output. Other exceptions are not caught and fail the test.
  std::string readError(const std::string& source) {
    try {
      readBack(source);
    } catch (const lc::LevelReadError& e) {
      return e.what();
    }
    return "<read>";
  }
};

// Every kind of thing the grid keeps, over two views.
LevelGrid fullLevel() {
  LevelGrid g;
  g.addView(9, 11, 0, 0);
  g.addView(4, 11, 0, 0);
  g.paint(CellPos{1, 1, 0}, ChangeType::square, 3, false);
  g.paint(CellPos{2, 1, 0}, ChangeType::Obstacle, 14, false);
  g.paint(CellPos{3, 1, 0}, ChangeType::locks, 1, false);
  g.paint(CellPos{4, 1, 0}, ChangeType::map, 2, false);
  g.paint(CellPos{5, 1, 1}, ChangeType::Bottom, 3, false);
  g.paint(CellPos{6, 1, 1}, ChangeType::Mark, 4, false);
  g.paint(CellPos{7, 1, 1}, ChangeType::decoration, 25, false);
  // A cell off the board, so that -1 has to survive in the layers too.
  g.paint(CellPos{0, 8, 0}, ChangeType::door, 1, false);
  // Both sets of doors cover all four directions, because a door is stored by direction and its id
  // is worked out again on reading.
  g.doorTool(CellPos{0, 0, 0}, 3);
  g.doorTool(CellPos{1, 0, 0}, 4);
  g.doorTool(CellPos{2, 2, 1}, 5);
  g.doorTool(CellPos{3, 2, 1}, 6);
  g.doorTool(CellPos{4, 0, 0}, 8);
  *g._doorEnderWeightData[CellPos{4, 0, 0}] = {{5, 3}, {7, 1}};
  // Doors 11 and 10 get no weights and stand on either side of door 12, so view 1 writes
  // {{},{{2,9}},{}}. The empty tables must keep their places for the weights to reach the right
  // door.
  g.doorTool(CellPos{5, 0, 1}, 11);
  g.doorTool(CellPos{6, 0, 1}, 12);
  *g._doorEnderWeightData[CellPos{6, 0, 1}] = {{2, 9}};
  g.doorTool(CellPos{7, 0, 1}, 10);
  // The file keeps groups by view, so a group's number after reading is its place in view order.
  g._roadData = {{CellPos{9, 3, 0}}, {CellPos{1, 1, 1}, CellPos{1, 2, 1}, CellPos{2, 2, 1}}};
  g._transmitData = {{CellPos{8, 8, 0}}, {CellPos{0, 3, 1}, CellPos{8, 2, 1}}};
  g.paint(CellPos{2, 2, 0}, ChangeType::Obstacle, 5, true);
  g.paint(CellPos{3, 3, 1}, ChangeType::decoration, 24, true);
  return g;
}

// Compares field by field so that a failure names what differs. Weight tables are compared by
// content, since two grids hold different pointers. The size checks are assertions because the
// loops index both grids.
void expectSameLevel(const LevelGrid& a, const LevelGrid& b) {
  EXPECT_EQ(a._posData, b._posData);
  for (int l = 0; l < 7; ++l) {
    ASSERT_EQ(a.layer(l).size(), b.layer(l).size()) << l;
    for (std::size_t v = 0; v < a.layer(l).size(); ++v) EXPECT_EQ(a.layer(l)[v].cells, b.layer(l)[v].cells) << l << "/" << v;
  }
  EXPECT_EQ(a._randomData, b._randomData);
  EXPECT_EQ(a._transmitData, b._transmitData);
  EXPECT_EQ(a._roadData, b._roadData);
  EXPECT_EQ(a._doorData, b._doorData);
  EXPECT_EQ(a._doorEnderData, b._doorEnderData);
  ASSERT_EQ(a._doorEnderWeightData.size(), b._doorEnderWeightData.size());
  for (const auto& [p, w] : a._doorEnderWeightData) EXPECT_EQ(*w, *b._doorEnderWeightData.at(p));
  EXPECT_EQ(a._specialList, b._specialList);
}

// Comparing the grids finds what reading loses; comparing the text finds what writing would then
// put differently.
TEST_F(LevelGridRead, WhatIsWrittenReadsBackAndWritesTheSameBytes) {
  const LevelGrid level = fullLevel();
  const std::string first = written(level);
  const LevelGrid back = readBack(levelSource(level));
  expectSameLevel(level, back);
  EXPECT_EQ(written(back), first);
}

TEST_F(LevelGridRead, ZeroWeightsAreDroppedSoTheSecondWriteIsTheFixedPoint) {
  LevelGrid level = views({{3, 11}});
  level.doorTool(CellPos{4, 1, 0}, 8);
  *level._doorEnderWeightData[CellPos{4, 1, 0}] = {{5, 3}, {6, 0}};
  // The first read drops item 6, whose weight is 0; from then on reading and writing change
  // nothing more.
  const LevelGrid once = readBack(levelSource(level));
  EXPECT_EQ(*once._doorEnderWeightData.at(CellPos{4, 1, 0}), (lc::WeightTable{{5, 3}}));
  // Read over a grid that holds a level already: only the file's level is left.
  LevelGrid twice = fullLevel();
  twice.read(table(levelSource(once)));
  expectSameLevel(once, twice);
  EXPECT_EQ(written(twice), written(once));
}

TEST_F(LevelGridRead, KeysAndElementsInAnyOrderReadAsTheWriterWouldWriteThem) {
  // A hand-made file: its lines in another order, doors and weights out of cell and item order,
  // every door direction, and a view-1 line after a gap in view numbers.
  const std::string source = R"(local level = {}
level.special1 = {{1,3,0,2}}
level.posData = {{0,0,11,2},{0,2,11,1}}
level.editDoor = {{1, 4,0, 1},{0, 4,1, 0}}
level.editWeightDoor = {{{9,2},{3,0},{1,5}},{{2,1}}}
level.dropDoor = {{1, 2,0, -1},{0, 1,-1, 0},{0, 0,7, 7}}
function level.dataList() return {} end
level.squareData = {{0,1,2,3,4,5,6,7,8,9,10},{0,0,0,0,0,0,0,0,0,0,0},{1,1,1,1,1,1,1,1,1,1,1}}
level.lockData = {{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,2}}
level.obstacleData = {{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0}}
level.mapData = {{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0}}
level.bottomData = {{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0}}
level.levelType = 1
level.randomPosData1 = {{0,5}}
level.randomPosData = {{1,3},{0,0},{1,3}}
return level)";
  // Doors, weights and random cells must not depend on the order of the lines, as they are read
  // from a table by name.
  const LevelGrid g = readBack(source);
  // The third entry, with the direction 7, 7, matches no door and is left out.
  EXPECT_EQ(g._doorData, (std::map<CellPos, int>{{CellPos{1, 0, 0}, 3}, {CellPos{2, 1, 0}, 4}}));
  EXPECT_EQ(g._doorEnderData, (std::map<CellPos, int>{{CellPos{4, 0, 0}, 11}, {CellPos{4, 1, 0}, 12}}));
  // The first weight table is the first weighted door's (row 1), whatever the cell order.
  EXPECT_EQ(*g._doorEnderWeightData.at(CellPos{4, 1, 0}), (lc::WeightTable{{1, 5}, {9, 2}}));
  // The second table belongs to the door listed second, on row 0. The pair {3,0} of the first
  // table is gone, as its weight is 0.
  EXPECT_EQ(*g._doorEnderWeightData.at(CellPos{4, 0, 0}), (lc::WeightTable{{2, 1}}));
  // Random cells keep the file's order within a view, with view 0 before view 1, and the repeated
  // {1,3} is kept once.
  EXPECT_EQ(g._randomData, (std::vector<CellPos>{CellPos{3, 1, 0}, CellPos{0, 0, 0}, CellPos{5, 0, 1}}));
  EXPECT_EQ(at(g, 2, 0, 0, 10), 10);
  // The third row of lockData is the first row of view 1, since view 0 takes two rows.
  EXPECT_EQ(at(g, 0, 1, 0, 10), 2);
  // Marks and decorations are optional: zeros.
  EXPECT_EQ(g._markData[1].cells, std::vector<int>(11, 0));
  ASSERT_EQ(g._specialList.size(), 1u);
  EXPECT_EQ(g._specialList[0], lc::rect(1, ChangeType::Obstacle, 3, 0, 2));
  const std::string text = written(g);
  EXPECT_EQ(lineOf(text, "level.dropDoor"), "level.dropDoor = {{0, 1,-1, 0},{1, 2,0, -1}}");
  EXPECT_EQ(lineOf(text, "level.editDoor"), "level.editDoor = {{0, 4,1, 0},{1, 4,0, 1}}");
  // The doors are now in cell order, so the door on row 0 comes first and its table moves in front
  // with it.
  EXPECT_EQ(lineOf(text, "level.editWeightDoor"), "level.editWeightDoor = {{{2,1}},{{1,5},{9,2}}}");
  EXPECT_EQ(written(readBack(levelSource(g))), text);
}

TEST_F(LevelGridRead, AWholeMapLevelKeepsItsScreensAsRectanglesOnly) {
  // One map of 14 rows with two screens on it. Level type 2 makes the reader take the later
  // rectangles as screens; with type 1 each would be a view with rows of its own.
  LevelGrid map = views({{14, 11}});
  map._posData.push_back({0, 1, 11, 9});
  map._posData.push_back({0, 4, 11, 9});
  const LevelGrid g = readBack(levelSource(map, 2));
  EXPECT_EQ(g.views(), 1);
  EXPECT_EQ(g._posData, map._posData);
  // The height is that of the map alone; the screens' 9 rows each are not added to it.
  EXPECT_EQ(lineOf(written(g), "level.height"), "level.height = 14");
}

TEST_F(LevelGridRead, AMalformedLevelNamesTheEntry) {
  const std::string rows = "{{0,0,0,0,0,0,0,0,0,0,0}}";
  // Builds a level with one view of one row. The extra line comes last, so it overrides what was
  // set before, such as posData or levelType. With empty squares the squareData line is left out.
  const auto level = [&](const std::string& extra, const std::string& squares) {
    std::string s = "local level = {levelType = 1, posData = {{0,0,11,1}}}\n";
    for (const char* name : {"lockData", "obstacleData", "mapData", "bottomData"}) s += std::string("level.") + name + " = " + rows + "\n";
    if (!squares.empty()) s += "level.squareData = " + squares + "\n";
    return s + extra + "\nreturn level";
  };
  struct Case {
    std::string source, error;
  };
  // Positions in the messages count from 1, as in the scripts' tables, while cells and views count
  // from 0. A row of three values therefore fails at [1][4], and column 11 is one past the last.
  const std::vector<Case> cases = {
      {level("", ""), "level.squareData: is missing"},
      {level("", "{{0,0,0}}"), "level.squareData[1][4]: is missing"},
      {level("", "{{0,0,0,'x',0,0,0,0,0,0,0}}"), "level.squareData[1][4]: is not a whole number"},
      {level("level.levelType = nil", rows), "level.levelType: is missing"},
      {level("level.posData = {{0,0,11,0}}", rows), "level.posData[1]: a view of 0 rows"},
      {level("level.randomPosData = {{0,11}}", rows), "level.randomPosData[1]: the cell (0, 11) is not in view 0"},
      {level("level.dropDoor2 = {{0, 0,1, 0}}", rows), "level.dropDoor2[1]: the cell (0, 0) is not in view 2"},
      {level("level.lcroad = {{{0,0},5}}", rows), "level.lcroad[1][2]: is not a table"},
      {level("level.special = {{9,1,0,0}}", rows), "level.special[1][1]: 9 is no board layer"},
  };
  // Looks for the error within the message, so text around it does not matter.
  for (const Case& c : cases) EXPECT_NE(readError(c.source).find(c.error), std::string::npos) << readError(c.source);
  // The well-formed one reads.
  EXPECT_EQ(readBack(level("", rows)).views(), 1);
}

}  // namespace
