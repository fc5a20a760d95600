/*
 * Checks the static board model GameValue, which keeps seven layers of cells, two windows, the
 * fixed marks and a script callback for the whole program. A level table is loaded first, then the
 * windows are set, and reads, writes, moves and swaps go through them. In a level of type 1 the
 * row given is counted from the top of GAME_SIZE, while type 2 addresses the whole grid. Because
 * the state is shared, the tests load a fresh level before they compare, and many take a snapshot
 * of all cells to prove that a refused call changed nothing. Some of the checks go through Lua to
 * cover the script bindings too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "puzzle/game_value.h"
#include "tests/puzzle/puzzle_fixture.h"

using engine::Value;
using puzzle::CellRect;
using puzzle::GameValue;
using namespace puzzle_test;

namespace {

// The answer for a cell or layer that does not exist or lies outside the view. It is never equal
// to anything: EqualsID answers false even when asked for this very value.
constexpr int kOut = GameValue::kOutside;

// Level helpers for boards of any size and type, on top of the puzzle fixture with its script
// machine.
struct BoardTest : PuzzleTest {
  // Pieces hold row * 100 + column + 1, so every cell says where it is; the other layers are 0.
  void loadNumbered(int type, int height, int width) {
    // Row 17, column 10 holds 1711, so a read that lands on the wrong row or column shows where it
    // went.
    Grid pieces(height, std::vector<int>(width));
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c) pieces[r][c] = r * 100 + c + 1;
    // The position in the list is the layer number: 0 locks, 1 obstacles, 2 pieces. Layer 3 holds
    // 3 in every cell, which tells a read of it from one of the zero layers.
    GameValue::initLevelData(levelTable(type, height, width,
                                        {filled(height, width, 0), filled(height, width, 0), pieces,
                                         filled(height, width, 3), filled(height, width, 0), filled(height, width, 0),
                                         filled(height, width, 0)}));
  }
  // Every stored value of every layer, to see that nothing else changed.
  std::vector<int> snapshot() const {
    std::vector<int> all;
    // The fixed bounds exceed the largest board used here (18 by 11); cells beyond the loaded size
    // are recorded as outside. The value of layer l, row r, column c is at (l * 20 + r) * 12 + c,
    // which the eliminate test relies on.
    for (int l = 0; l < 7; ++l)
      for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 12; ++c) all.push_back(GameValue::GetGlobalData(l, r, c));
    return all;
  }
};

// The level module in the form the editor writes it, for two views of two rows each; layer k holds
// k * 1000 + row * 11 + column, the piece layer's cell (1, 3) a text.
std::string editorLevel() {
  std::string s = "local level = {}\nlevel.height = 4\nlevel.width = 11\n";
  const char* names[] = {"lockData", "obstacleData", "squareData", "mapData", "bottomData", "markData", "decorationData"};
  for (int k = 0; k < 7; ++k) {
    s += std::string("level.") + names[k] + " = {";
    for (int r = 0; r < 4; ++r) {
      s += r ? ",{" : "{";
      for (int c = 0; c < 11; ++c) {
        // Layer 2, row 1, column 3 gives 2000 + 11 + 3 = 2014, and that one cell is written in
        // quotes to show that a number given as text is accepted.
        const int v = k * 1000 + r * 11 + c;
        s += (c ? "," : "") + (k == 2 && r == 1 && c == 3 ? "\"" + std::to_string(v) + "\"" : std::to_string(v));
      }
      s += "}";
    }
    s += "}\n";
  }
  // The loader calls dataList for the layers, and the order of this list decides their numbers. It
  // has to match names, or the expected k * 1000 part would be wrong.
  s += "function level.dataList() return {level.lockData, level.obstacleData, level.squareData, level.mapData, "
       "level.bottomData, level.markData, level.decorationData} end\n"
       "level.posData = {{0,0,11,2},{0,2,11,2}}\nlevel.moveNumber = 20\nlevel.levelType = 1\nlevel.grade = 1\n"
       "level.isSide = 0\nreturn level";
  return s;
}

TEST_F(BoardTest, LoadsTheEditorsLevelTableThroughTheScripts) {
  script("lua_data/Pebble/Configs/level_7.lua", editorLevel());
  // require turns the dots of the module name into folders under a search path, so the folder is
  // added before the script runs.
  lua()->vm()->addSearchPath(scriptFolder());
  run("local level = require('lua_data.Pebble.Configs.level_7')\n"
      "GameValue.initLevelData(level)\n"
      "GameValue.GAME_SIZE = Rect(0, 2, 11, 2)");
  ASSERT_TRUE(GameValue::loaded());
  EXPECT_EQ(GameValue::layerCount(), 7u);
  EXPECT_EQ(GameValue::levelType(), 1);
  // Covers the quoted cell too: it must read as the number 2014.
  for (int k = 0; k < 7; ++k)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 11; ++c) ASSERT_EQ(GameValue::GetGlobalData(k, r, c), k * 1000 + r * 11 + c);
  // The view answers in rows relative to it, seen from the scripts too.
  EXPECT_EQ(eval("GameValue.GetData(2, 0, 3)").asInt(), 2000 + 2 * 11 + 3);
  // View row 2 is one past the two rows of the view.
  EXPECT_EQ(eval("GameValue.GetData(2, 2, 3)").asInt(), kOut);
  EXPECT_EQ(eval("GameValue.GAME_SIZE.y").asInt(), 2);
  // The pair is row, column; the position is column, minus row.
  const Value p = eval("GameValue.CreatePosition({{2, 5}})[1]");
  EXPECT_EQ(p.asVector3(), glm::vec3(5, -2, 0));
  EXPECT_TRUE(eval("GameValue.CreatePosition({}) == nil").asBool());
  // A broken level reaches the script as an error naming the place, and the loaded one stays.
  const std::string err = errorOf(
      "local l = require('lua_data.Pebble.Configs.level_7'); l.squareData[3] = {1, 2}; GameValue.initLevelData(l)");
  // The message counts layers from 0 but rows and values from 1, as Lua does. Row 3 has only two
  // values, so the third is the first one missing.
  EXPECT_NE(err.find("layer 2 row 3 value 3 is missing"), std::string::npos) << err;
  // require returned the cached table, so the script really changed the table the board was loaded
  // from. The old 2024 is still read because the board keeps its own copy.
  EXPECT_EQ(GameValue::GetGlobalData(2, 2, 2), 2000 + 2 * 11 + 2);
  EXPECT_NE(errorOf("GameValue.GAME_STATE = 2").find("read-only"), std::string::npos);
  EXPECT_EQ(eval("GameValue.GAME_STATE == GameState.Init").asBool(), true);
}

TEST_F(BoardTest, BadLevelsAreRefusedAndLeaveTheLoadedOneAsItWas) {
  // Type 2, while the refused levels below are built as type 1, so a load that stopped halfway
  // would show in levelType as well as in the cells.
  loadNumbered(2, 3, 4);
  const std::vector<int> before = snapshot();
  // Builds a valid 2 by 2 level with one entry replaced, or added if the table has no such key, so
  // that each row of the table has a single fault.
  auto with = [](const char* key, Value v) {
    Value lv = levelTable(1, 2, 2, {filled(2, 2, 1)});
    engine::ValueMap m = lv.asMap();
    bool found = false;
    for (auto& [k, e] : m)
      if (k.asString() == key) e = v, found = true;
    if (!found) m.emplace_back(key, v);
    return Value(std::move(m));
  };
  // Wraps the layers in a function like a level's dataList. They are captured by value because the
  // function is called after this lambda has returned.
  auto returning = [](Value layers) {
    return fn([layers](std::span<const Value>) { return engine::ValueList{layers}; });
  };
  // message is a part of the error text. For "too few rows" the level says height 2 but layer 0
  // has one row, so the error must name row 2.
  struct Case {
    const char* name;
    Value level;
    const char* message;
  } cases[] = {
      {"not a table", Value(5), "not a table"},
      {"level type with a fraction", with("levelType", "2.5"), "levelType is not a whole number"},
      {"level type missing", with("levelType", Value()), "levelType is missing"},
      {"width not a number", with("width", "wide"), "width is not a whole number"},
      {"height missing", with("height", Value()), "height is missing"},
      {"zero width", with("width", 0), "out of range"},
      {"negative height", with("height", -3), "out of range"},
      {"huge board", with("width", 100000), "out of range"},
      {"no dataList", with("dataList", Value()), "dataList is missing"},
      {"dataList not a function", with("dataList", Value(engine::ValueList{})), "dataList is not a function"},
      {"dataList returns nothing", with("dataList", fn([](std::span<const Value>) { return engine::ValueList{}; })),
       "did not return a list"},
      {"no layers", with("dataList", returning(Value(engine::ValueList{}))), "no layers"},
      {"too few rows", with("dataList", returning(Value(engine::ValueList{rows({{1, 1}})}))), "layer 0 row 2 is missing"},
      {"too few values", with("dataList", returning(Value(engine::ValueList{rows(filled(2, 2, 1)), rows({{1, 1}, {1}})}))),
       "layer 1 row 2 value 2 is missing"},
      {"a row that is no table", with("dataList", returning(Value(engine::ValueList{Value(engine::ValueList{1, 2})}))),
       "layer 0 row 1 is not a table"},
      {"a value that is no number",
       with("dataList", returning(Value(engine::ValueList{Value(engine::ValueList{Value(engine::ValueList{1, "x"}),
                                                                                   Value(engine::ValueList{1, 1})})}))),
       "layer 0 row 1 value 2 is not a whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only invalid_argument is caught. Another exception type leaves the loop and fails the test.
    try {
      GameValue::initLevelData(c.level);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // Checked after each refusal, so the first level that leaks into the board is named by the
    // trace.
    EXPECT_EQ(GameValue::levelType(), 2);
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(BoardTest, RowsAndValuesBeyondTheSizeAreIgnored) {
  // Height 1 and width 2: of the first layer only 7 and 8 are kept, while the 9 and the whole
  // second row are dropped. The -1 in the next layer is an ordinary value and must survive.
  GameValue::initLevelData(levelTable(2, 1, 2, {{{7, 8, 9}, {5, 5, 5}}, {{0, -1}}}));
  EXPECT_EQ(GameValue::GetGlobalData(0, 0, 1), 8);
  EXPECT_EQ(GameValue::GetGlobalData(0, 0, 2), kOut);
  EXPECT_EQ(GameValue::GetGlobalData(0, 1, 0), kOut);
  EXPECT_EQ(GameValue::GetGlobalData(1, 0, 1), -1);
}

TEST_F(BoardTest, ViewLevelReadsAddressTheCurrentView) {
  loadNumbered(1, 18, 11);
  // The members are x, y, width, height: the view covers global rows 9 to 17 and all 11 columns.
  GameValue::GAME_SIZE = {0, 9, 11, 9};
  struct Case {
    int layer, y, x, expected;
    // Separate from expected, because the view test knows nothing of layers: layers 7 and -1 at
    // (0, 0) are in view and still have no value.
    bool inView;
  } cases[] = {
      {2, 0, 0, 901, true},    {2, 8, 10, 1711, true}, {2, 9, 0, kOut, false}, {2, -1, 0, kOut, false},
      {2, 0, 11, kOut, false}, {2, 0, -1, kOut, false}, {3, 4, 4, 3, true},    {7, 0, 0, kOut, true},
      {-1, 0, 0, kOut, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "GetData(" << c.layer << ", " << c.y << ", " << c.x << ")");
    // View cell (0, 0) is global row 9, so it reads 901; (8, 10) is row 17 and reads 1711.
    EXPECT_EQ(GameValue::GetData(c.layer, c.y, c.x), c.expected);
    EXPECT_EQ(GameValue::EqualsID(c.layer, c.expected, c.y, c.x), c.expected != kOut);
    EXPECT_EQ(GameValue::isInCurrentView(c.y, c.x), c.inView);
  }
  // The global reads ignore the view.
  EXPECT_EQ(GameValue::GetGlobalData(2, 0, 0), 1);
  EXPECT_EQ(GameValue::GetGlobalData(2, 17, 10), 1711);
  EXPECT_EQ(GameValue::GetGlobalData(2, 18, 0), kOut);
  // This one takes global rows: row 0 is above the view and row 9 is its first.
  EXPECT_FALSE(GameValue::isEffectivePosition(0, 0));
  EXPECT_TRUE(GameValue::isEffectivePosition(9, 0));
}

TEST_F(BoardTest, WritesReachTheCellTheReadsSeeAndNothingOutside) {
  loadNumbered(1, 18, 11);
  GameValue::GAME_SIZE = {0, 9, 11, 9};
  // The value comes before the row and column. View row 3 is global row 9 + 3 = 12.
  GameValue::SetData(2, 42, 3, 4);
  EXPECT_EQ(GameValue::GetData(2, 3, 4), 42);
  EXPECT_EQ(GameValue::GetGlobalData(2, 12, 4), 42);
  const std::vector<int> before = snapshot();
  // Below the view, above it, right of it, then a layer past the last and one before the first.
  // Global row 8 exists, so a write to view row -1 must be stopped by the view and not by the
  // grid.
  struct Case {
    int layer, y, x;
  } outside[] = {{2, 9, 0}, {2, -1, 0}, {2, 0, 11}, {7, 0, 0}, {-1, 0, 0}};
  // 77 is not a piece number on this board, so a stray write could not hide.
  for (const Case& c : outside) GameValue::SetData(c.layer, 77, c.y, c.x);
  EXPECT_EQ(snapshot(), before);
  struct GlobalCase {
    int layer, id, y, x, result;
  } global[] = {{2, 5, 17, 10, 5}, {2, 5, 18, 0, kOut}, {2, 5, 0, -1, kOut}, {9, 5, 0, 0, kOut}, {-2, 5, 0, 0, kOut}};
  // The answer is the value stored, or the outside value if nothing was.
  for (const GlobalCase& c : global) EXPECT_EQ(GameValue::SetGlobalData(c.layer, c.id, c.y, c.x), c.result);
  EXPECT_EQ(GameValue::GetGlobalData(2, 17, 10), 5);
  // Without a level nothing is stored and everything reads as outside.
  GameValue::GC();
  EXPECT_EQ(GameValue::SetGlobalData(2, 5, 0, 0), kOut);
  GameValue::SetData(2, 5, 0, 0);
  EXPECT_EQ(GameValue::GetData(2, 0, 0), kOut);
  // Even a comparison with the outside value fails when there is no level.
  EXPECT_FALSE(GameValue::EqualsID(2, kOut, 0, 0));
}

TEST_F(BoardTest, WholeMapLevelsUseGlobalCellsAndTheWindowOnlyForFixedMarks) {
  loadNumbered(2, 6, 5);
  // Rows and columns 1 and 2; cell (5, 4) lies outside and can still be read, because type 2
  // ignores the window for data.
  GameValue::GAME_SIZE = {1, 1, 2, 2};
  // Rows and columns 0 and 1, overlapping GAME_SIZE only at (1, 1), so the two checks can be told
  // apart.
  GameValue::MOVE_SIZE = {0, 0, 2, 2};
  EXPECT_EQ(GameValue::GetData(2, 5, 4), 505);
  EXPECT_TRUE(GameValue::isInCurrentView(1, 1));
  EXPECT_FALSE(GameValue::isInCurrentView(0, 0));
  // Fixed marks: stored only inside MOVE_SIZE, answered only inside GAME_SIZE.
  struct Case {
    int y, x;
    bool stored;  // inside MOVE_SIZE
    bool answered;  // inside GAME_SIZE
  } cases[] = {{0, 0, true, false}, {1, 1, true, true}, {2, 2, false, true}, {4, 4, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "," << c.x);
    GameValue::SetFixed(1, c.y, c.x);
    // A mark counts only where both windows agree. At (2, 2) the question would be answered but
    // nothing was stored; at (0, 0) it is the other way round.
    EXPECT_EQ(GameValue::IsFixed(c.y, c.x), c.stored && c.answered);
    EXPECT_EQ(GameValue::GetFixed(c.y, c.x), c.stored && c.answered ? 1 : 0);
  }
  // Outside the window a whole map is never fixed; a view level always is.
  EXPECT_FALSE(GameValue::IsFixed(5, 4));
  loadNumbered(1, 6, 5);
  GameValue::GAME_SIZE = {0, 3, 5, 3};
  // View row 3 is past the three rows of the view and counts as fixed without a mark.
  EXPECT_TRUE(GameValue::IsFixed(3, 0));
  EXPECT_FALSE(GameValue::IsFixed(0, 0));
  // The mark is a number, not a flag, and is read back as given.
  GameValue::SetFixed(4, 1, 2);
  EXPECT_EQ(GameValue::GetFixed(1, 2), 4);
  // The cell outside the view is fixed for IsFixed, yet it has no mark to answer.
  EXPECT_EQ(GameValue::GetFixed(3, 2), 0);
  // GC drops the layers but not the fixed marks; a new level clears them.
  GameValue::GC();
  EXPECT_EQ(GameValue::GetGlobalData(2, 0, 0), kOut);
  EXPECT_TRUE(GameValue::IsFixed(1, 2));
  loadNumbered(1, 6, 5);
  EXPECT_FALSE(GameValue::IsFixed(1, 2));
}

TEST_F(BoardTest, MoveTestsFollowPieceObstacleLockAndFixedMarks) {
  // A piece can move if its number is above 0, the obstacle is not above 0, the lock is below 3
  // and there is no fixed mark. A cell can be moved to under the same conditions, except that the
  // piece must be exactly 0; -1 is neither, so cells off the board take no part.
  struct Case {
    const char* name;
    int lock, obstacle, piece, fixed;
    bool canMove, moveTo;
  } cases[] = {
      {"free piece", 0, 0, 4, 0, true, false},      {"lock -1", -1, 0, 4, 0, true, false},
      {"lock 1", 1, 0, 4, 0, true, false},          {"lock 2", 2, 0, 4, 0, true, false},
      {"lock 3 holds", 3, 0, 4, 0, false, false},   {"obstacle", 0, 1, 4, 0, false, false},
      {"negative obstacle", 0, -1, 4, 0, true, false}, {"fixed", 0, 0, 4, 1, false, false},
      {"empty cell", 0, 0, 0, 0, false, true},      {"empty under lock 3", 3, 0, 0, 0, false, false},
      {"empty but obstacle", 0, 2, 0, 0, false, false}, {"empty but fixed", 0, 0, 0, 1, false, false},
      {"not part of the board", -1, -1, -1, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loaded anew for each case, since that also clears the fixed mark the case before may have
    // left.
    GameValue::initLevelData(levelTable(1, 4, 3, {filled(4, 3, 0), filled(4, 3, 0), filled(4, 3, 1)}));
    // View rows 0 and 1 are global rows 2 and 3, so view cell (1, 1) is global (3, 1).
    GameValue::GAME_SIZE = {0, 2, 3, 2};
    GameValue::SetData(0, c.lock, 1, 1);
    GameValue::SetData(1, c.obstacle, 1, 1);
    GameValue::SetData(2, c.piece, 1, 1);
    GameValue::SetFixed(c.fixed, 1, 1);
    EXPECT_EQ(GameValue::canMove(1, 1), c.canMove);
    // The last two arguments are an offset added to the cell: (1, 1) + (0, 0) and (0, 0) + (1, 1)
    // must give the same answer.
    EXPECT_EQ(GameValue::canMove(1, 1, 0, 0), c.canMove);
    EXPECT_EQ(GameValue::canMove(0, 0, 1, 1), c.canMove);
    EXPECT_EQ(GameValue::isMoveTo(1, 1), c.moveTo);
  }
  // Outside the view nothing moves, even though the outside answer passes the obstacle and lock tests.
  EXPECT_FALSE(GameValue::canMove(2, 0));
  EXPECT_FALSE(GameValue::isMoveTo(2, 0));
  EXPECT_FALSE(GameValue::isMoveTo(0, 3));
}

TEST_F(BoardTest, ExchangeSwapsPiecesAndLocksOfTwoCells) {
  // Both cells have to be valid or neither changes. For type 1 that means inside the view, for
  // type 2 inside the grid, whatever the window.
  struct Case {
    const char* name;
    int type;
    CellRect view;
    int ay, ax, by, bx;
    bool swaps;
  } cases[] = {
      {"view neighbours", 1, {0, 2, 3, 2}, 0, 0, 0, 1, true},
      {"view, across rows", 1, {0, 2, 3, 2}, 0, 2, 1, 2, true},
      {"view, one cell below the view", 1, {0, 2, 3, 2}, 1, 0, 2, 0, false},
      {"view, one cell left of the board", 1, {0, 2, 3, 2}, 0, 0, 0, -1, false},
      {"whole map, outside the window", 2, {0, 0, 1, 1}, 3, 2, 2, 2, true},
      {"whole map, one cell outside the grid", 2, {0, 0, 3, 4}, 3, 2, 4, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadNumbered(c.type, 4, 3);
    // Gives every cell its own lock, from 10 to 21, so that a swap of locks can be seen. This goes
    // through global cells and so does not depend on the view.
    for (int r = 0; r < 4; ++r)
      for (int col = 0; col < 3; ++col) GameValue::SetGlobalData(0, 10 + r * 3 + col, r, col);
    GameValue::GAME_SIZE = c.view;
    const std::vector<int> before = snapshot();
    const int pa = GameValue::GetData(2, c.ay, c.ax), pb = GameValue::GetData(2, c.by, c.bx);
    const int la = GameValue::GetData(0, c.ay, c.ax), lb = GameValue::GetData(0, c.by, c.bx);
    GameValue::exchange(c.ay, c.ax, c.by, c.bx);
    if (c.swaps) {
      // For "view, across rows" the cells are global (2, 2) and (3, 2): pieces 203 and 303 and
      // locks 18 and 21 change places.
      EXPECT_EQ(GameValue::GetData(2, c.ay, c.ax), pb);
      EXPECT_EQ(GameValue::GetData(2, c.by, c.bx), pa);
      EXPECT_EQ(GameValue::GetData(0, c.ay, c.ax), lb);
      EXPECT_EQ(GameValue::GetData(0, c.by, c.bx), la);
      EXPECT_EQ(GameValue::GetData(3, c.ay, c.ax), 3);
    } else {
      EXPECT_EQ(snapshot(), before);
    }
    // A second swap undoes the first, so the snapshot also proves that no third cell was touched;
    // for a refused swap it stays as it was.
    GameValue::exchange(c.ay, c.ax, c.by, c.bx);
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(BoardTest, EliminateEmptiesOnlyThePieceOfACellInTheView) {
  struct Case {
    // In type 2 the cell (0, 1) lies outside GAME_SIZE and is emptied all the same; only the grid
    // limits it.
    int type, y, x;
    int globalRow;  // -1: nothing changes
  } cases[] = {{1, 0, 1, 2}, {1, 1, 2, 3}, {1, 2, 0, -1}, {1, -1, 0, -1}, {2, 0, 1, 0}, {2, 9, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << ": " << c.y << "," << c.x);
    loadNumbered(c.type, 4, 3);
    GameValue::GAME_SIZE = {0, 2, 3, 2};
    std::vector<int> expected = snapshot();
    // Follows the order of snapshot for layer 2. The first case, view row 0 as global row 2 and
    // column 1, gives (40 + 2) * 12 + 1 = 505.
    if (c.globalRow >= 0) expected[(2 * 20 + c.globalRow) * 12 + c.x] = 0;
    GameValue::eliminate(c.y, c.x);
    EXPECT_EQ(snapshot(), expected);
  }
}

TEST_F(BoardTest, PositionsPutCellsAtColumnMinusRow) {
  EXPECT_EQ(GameValue::convertPosition(2, 5), glm::vec3(5, -2, 0));
  // Here x is the row and y the column. Both are cut toward zero, 2.9 to 2 and -5.7 to -5, and z
  // is dropped; rounding down would give -6.
  EXPECT_EQ(GameValue::convertPosition(glm::vec3(2.9f, -5.7f, 3)), glm::vec3(-5, -2, 0));
  // The text "0" counts as a whole number, as in level tables.
  auto pts = GameValue::CreatePosition(engine::ValueList{Value(engine::ValueList{2, 5}), Value(engine::ValueList{"0", 3})});
  ASSERT_TRUE(pts);
  EXPECT_EQ(*pts, (std::vector<glm::vec3>{{5, -2, 0}, {3, 0, 0}}));
  // No cells gives no list at all, which scripts see as nil, rather than an empty one.
  EXPECT_FALSE(GameValue::CreatePosition(engine::ValueList{}));
  EXPECT_FALSE(GameValue::CreatePosition(std::nullopt));
  // A pair without a column and one with a fraction are errors, not skipped.
  EXPECT_THROW(GameValue::CreatePosition(engine::ValueList{Value(engine::ValueList{1})}), std::invalid_argument);
  EXPECT_THROW(GameValue::CreatePosition(engine::ValueList{Value(engine::ValueList{1, 1.5})}), std::invalid_argument);
}

TEST_F(BoardTest, GFLogsTheCellAndTellsWhetherItHoldsAFreePiece) {
  loadNumbered(2, 3, 3);
  GameValue::MOVE_SIZE = {0, 0, 1, 1};
  // The one empty cell, for the row that expects False first and True last.
  GameValue::SetGlobalData(2, 0, 1, 1);
  struct Case {
    // The line is row>column, the result, a number and a final flag; the flag is True only for the
    // emptied cell.
    int y, x;
    bool result;
    const char* line;
  } cases[] = {
      {0, 0, true, "0>0 >> True >>  0 >> False"},
      {1, 1, false, "1>1 >> False >>  0 >> True"},
      {5, 5, false, "5>5 >> False >>  -10000 >> False"},
  };
  for (const Case& c : cases) {
    engine::log::Capture log;
    EXPECT_EQ(GameValue::GF(c.y, c.x), c.result);
    EXPECT_TRUE(log.contains(c.line)) << (log.lines().empty() ? "" : log.lines().back());
  }
}

TEST_F(BoardTest, ScriptsSetTheWindowsAndTheTargetCallback) {
  // One window is set from the engine's Rect and the other from the board's own, since scripts may
  // use either.
  run("GameValue.GAME_SIZE = Rect(1, 2, 3, 4)\n"
      "local r = puzzle.Rect.New(); r:Set(5, 6, 7, 8); GameValue.MOVE_SIZE = r\n"
      "GameValue.VIEW_INDEX = 3\n"
      "got = nil; GameValue.viewTargetComplete = function(b) got = b end\n"
      "GameValue.InvokeViewTargetComplete(7)");
  EXPECT_EQ(GameValue::GAME_SIZE, (CellRect{1, 2, 3, 4}));
  EXPECT_EQ(GameValue::MOVE_SIZE, (CellRect{5, 6, 7, 8}));
  EXPECT_EQ(GameValue::VIEW_INDEX, 3);
  EXPECT_EQ(eval("got").asInt(), 7);
  EXPECT_NE(errorOf("GameValue.GAME_SIZE = Rect(0.5, 0, 1, 1)").find("not a whole number"), std::string::npos);
  EXPECT_NE(errorOf("GameValue.MOVE_SIZE = 'big'").find("MOVE_SIZE takes"), std::string::npos);
  // Neither refused assignment above changed the window.
  EXPECT_EQ(GameValue::GAME_SIZE, (CellRect{1, 2, 3, 4}));
  // GC drops the callback, so a later invocation calls nothing.
  run("got = nil; GameValue.GC(); GameValue.InvokeViewTargetComplete(1)");
  EXPECT_TRUE(eval("got == nil").asBool());
  // The board's Rect: Contains takes (row, column), both ends included.
  struct Case {
    int row, column;
    bool inside;
  } cases[] = {{6, 5, true}, {13, 11, true}, {14, 11, false}, {13, 12, false}, {5, 5, false}, {6, 4, false}};
  // A global, because the following chunks use the same object.
  run("r2 = puzzle.Rect.New(5, 6, 7, 8)");
  EXPECT_EQ(eval("table.concat({r2.x, r2.y, r2.width, r2.height}, ',')").asString(), "5,6,7,8")
      << "the constructor keeps its values";
  EXPECT_EQ(eval("puzzle.Rect.New().width").asInt(), 0);
  EXPECT_NE(errorOf("puzzle.Rect.New(1, 2)").find("bad arguments to puzzle.Rect.New"), std::string::npos);
  EXPECT_NE(errorOf("puzzle.ColorList.New(3)").find("puzzle.ColorList.New takes no values"), std::string::npos);
  for (const Case& c : cases)
    EXPECT_EQ(eval("r2:Contains(" + std::to_string(c.row) + ", " + std::to_string(c.column) + ")").asBool(), c.inside)
        << c.row << "," << c.column;
}

TEST_F(BoardTest, TheColourTableIsLargeZeroFilledAndReplaceable) {
  EXPECT_EQ(eval("GameValue.COLOR_LIST.Length").asInt(), 1680000);
  // Indices count from 0, so this is the last entry.
  EXPECT_EQ(eval("GameValue.COLOR_LIST:Get(1679999)").asColor(), (engine::Color{0, 0, 0, 0}));
  run("local l = puzzle.ColorList.New(); l:Resize(2); l:Set(1, Color(1, 0, 0, 1)); GameValue.COLOR_LIST = l");
  // The assignment replaces the whole table, so the length falls from 1680000 to 2.
  EXPECT_EQ(GameValue::COLOR_LIST().Length(), 2);
  EXPECT_EQ(eval("GameValue.COLOR_LIST:Get(1)").asColor(), (engine::Color{1, 0, 0, 1}));
  // Set answers false for an index past the end, where the bracket form below raises an error.
  EXPECT_FALSE(eval("GameValue.COLOR_LIST:Set(2, Color(1, 1, 1, 1))").asBool());

  // Indexed as the board's scripts do, from 0 like the host array.
  run("GameValue.COLOR_LIST[0] = Color(0, 0, 1, 0.5)");
  EXPECT_EQ(GameValue::COLOR_LIST().colors[0], (engine::Color{0, 0, 1, 0.5f}));
  EXPECT_EQ(eval("GameValue.COLOR_LIST[1]").asColor(), (engine::Color{1, 0, 0, 1}));
  // Reads one component of the stored colour, blue, not a field of the list.
  EXPECT_EQ(eval("GameValue.COLOR_LIST[0].b").asNumber(), 1);
  // One past the end when writing and one before the start when reading; the message gives the
  // valid range.
  for (const char* outside : {"GameValue.COLOR_LIST[2] = Color(1, 1, 1, 1)", "local c = GameValue.COLOR_LIST[-1]"})
    EXPECT_NE(errorOf(outside).find("outside the colour list (0 to 1)"), std::string::npos) << outside;
  EXPECT_NE(errorOf("GameValue.COLOR_LIST.nope = 1").find("has no field 'nope'"), std::string::npos);
}

}  // namespace
