// The level editor as a designer uses it, headless: content/editor driven by injected clicks,
// touches, keys and text, and once in a window on a virtual display. A first run makes a level with every layer kind, groups, doors, a second
// view, targets and weights and saves it; a second run reopens it, saves it again, test-plays it,
// comes back, and makes a whole-map level with a scroll screen.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"
#include "tests/support/virtual_display.h"

namespace {

// Inject lines, one step after another.
class Steps {
 public:
  // The editor's grid hangs at (20, 170) from the screen's top-left corner, 45 units a cell, on a
  // 1080 x 1920 screen whose y counts up from the bottom.
  static int cellX(int column) { return 20 + column * 45 + 22; }
  static int cellY(int row) { return 1920 - (170 + row * 45 + 22); }

  void wait(int frames) { frame_ += frames; }
  void click(const std::string& path) { line("\"click\": {\"object\": \"" + path + "\"}"); }
  void key(const std::string& name) { line("\"key\": \"" + name + "\""); }
  void text(const std::string& t) { line("\"text\": \"" + t + "\""); }
  void touch(const char* phase, int x, int y) {
    line("\"touch\": {\"finger\": 0, \"phase\": \"" + std::string(phase) + "\", \"x\": " + std::to_string(x) +
         ", \"y\": " + std::to_string(y) + "}");
  }
  // Replaces a field's text (it holds at most `old` characters).
  void type(const std::string& path, const std::string& value, int old = 2) {
    click(path);
    for (int i = 0; i < old; ++i) key("Backspace");
    text(value);
    key("Return");
  }
  // A press on each cell in turn, held from the first to the last (global rows of the content).
  void drag(std::initializer_list<std::pair<int, int>> cells) {
    const char* phase = "down";
    std::pair<int, int> last{};
    for (auto c : cells) {
      touch(phase, cellX(c.second), cellY(c.first));
      phase = "move";
      last = c;
    }
    touch("up", cellX(last.second), cellY(last.first));
  }
  void tap(int row, int column) { drag({{row, column}}); }
  void quit() { line("\"event\": \"quit\""); }
  int frames() const { return frame_ + 10; }
  const std::string& lines() const { return lines_; }

 private:
  void line(const std::string& body) {
    lines_ += "{\"frame\": " + std::to_string(frame_) + ", " + body + "}\n";
    ++frame_;
  }
  int frame_ = 60;
  std::string lines_;
};

// A whole line of the level file ("" when absent).
std::string lineOf(const std::string& text, const std::string& name) {
  const std::string head = "\n" + name + " = ";
  const std::size_t at = text.find(head);
  return at == std::string::npos ? "" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

struct EditorRun : ::testing::Test {
  testing_support::TempDir dir;
  std::string levelFile(int n) const {
    return (dir.path() / "data/brightvale/lua/lua_data/Pebble/Configs" / ("level_" + std::to_string(n) + ".lua")).string();
  }
  e2e::Outcome run(const Steps& steps, const std::string& name) {
    const auto inject = dir.write(name + ".jsonl", steps.lines());
    return e2e::luahost({"run", "--content", (testing_support::sourceDir() / "content/editor").string(), "--data",
                         (dir.path() / "data").string(), "--network", "none", "--fixed-dt", "0.02", "--frames",
                         std::to_string(steps.frames()), "--inject", inject.string(), "--log-level", "info"});
  }
};

TEST_F(EditorRun, ALevelMadeByHandIsSavedReopenedAndTestPlayed) {
  Steps s;
  s.type("Canvas/TopBar/LevelNumber", "4");
  s.click("Canvas/TopBar/Create");
  s.wait(150);
  // Every layer kind.
  s.click("Canvas/Palettes/Pieces/Items/3");
  s.drag({{2, 1}, {2, 2}, {2, 3}});
  s.click("Canvas/Palettes/Obstacles/Items/14");
  s.tap(4, 4);
  s.click("Canvas/Palettes/Locks/Items/1");
  s.tap(5, 5);
  s.click("Canvas/Palettes/Ground/Items/2");
  s.tap(6, 6);
  s.click("Canvas/Palettes/Bottom/Items/1");
  s.tap(7, 7);
  s.click("Canvas/Palettes/Marks/Items/2");
  s.tap(8, 8);
  s.click("Canvas/Palettes/Decorations/Items/1");
  s.tap(5, 0);
  // A cell off the board, and a weighted door with its weights.
  s.click("Canvas/Palettes/Doors/Items/1");
  s.tap(8, 0);
  s.click("Canvas/Palettes/Doors/Items/8");
  s.tap(1, 10);
  s.tap(1, 10);
  s.type("Canvas/Weights/WeightFields/1/Field", "4", 1);
  s.click("Canvas/Weights/SaveWeights");
  s.click("Canvas/Weights/Close");
  // A road and a portal pair.
  s.click("Canvas/Roads/Add");
  s.click("Canvas/Roads/Items/0");
  s.drag({{3, 1}, {3, 2}, {4, 2}});
  s.click("Canvas/Portals/Add");
  s.click("Canvas/Portals/Items/0");
  s.tap(6, 1);
  s.tap(6, 9);
  s.click("Canvas/Palettes/Special/Items/m1");
  s.tap(2, 5);
  // A second view of 4 rows, with a piece in it (its row 1 is the content's row 10).
  s.type("Canvas/Rect/H", "4", 1);
  s.click("Canvas/Rect/Add");
  s.click("Canvas/Palettes/Pieces/Items/5");
  s.tap(10, 3);
  // A target for the second view, the weight teams and the other settings.
  s.click("Canvas/Palettes/Pieces/Items/3");
  s.touch("down", 80, 1920 - 1440);
  s.touch("up", 80, 1920 - 1440);
  s.type("Canvas/Targets/Slot0/Count", "12", 1);
  s.click("Canvas/TopBar/Weights");
  s.click("Canvas/Weights/AddTeam");
  s.type("Canvas/Weights/WeightFields/2/Field", "5", 1);
  s.type("Canvas/Weights/Current/3/Field", "2", 1);
  s.click("Canvas/Weights/SaveWeights");
  s.click("Canvas/Weights/Close");
  s.type("Canvas/Other/Moves", "25");
  s.click("Canvas/Other/Grade/3");
  s.click("Canvas/Other/Side");
  s.click("Canvas/TopBar/Save");
  s.wait(5);
  s.quit();
  const e2e::Outcome first = run(s, "make");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("level 4 saved"), std::string::npos) << first.err;
  const std::string made = testing_support::readFile(levelFile(4));
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(lineOf(made, "level.height"), "level.height = 13");
  EXPECT_EQ(lineOf(made, "level.posData"), "level.posData = {{0,0,11,9},{0,9,11,4}}");
  EXPECT_TRUE(lineOf(made, "level.squareData")
                  .starts_with("level.squareData = {{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},{0,3,3,3,0,0,0,0,0,0,0},"));
  EXPECT_NE(lineOf(made, "level.squareData").find("{0,0,0,0,0,0,0,0,0,0,0},{-1,0,0,0,0,0,0,0,0,0,0},"
                                                  "{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,5,0,0,0,0,0,0,0}"),
            std::string::npos);
  EXPECT_NE(lineOf(made, "level.obstacleData").find("{0,0,0,0,14,0,0,0,0,0,0}"), std::string::npos);
  EXPECT_NE(lineOf(made, "level.lockData").find("{0,0,0,0,0,1,0,0,0,0,0}"), std::string::npos);
  EXPECT_NE(lineOf(made, "level.mapData").find("{0,0,0,0,0,0,2,0,0,0,0}"), std::string::npos);
  EXPECT_NE(lineOf(made, "level.bottomData").find("{0,0,0,0,0,0,0,1,0,0,0}"), std::string::npos);
  EXPECT_NE(lineOf(made, "level.markData").find("{-1,0,0,0,0,0,0,0,2,0,0}"), std::string::npos);
  EXPECT_NE(lineOf(made, "level.decorationData").find("{1,0,0,0,0,0,0,0,0,0,0}"), std::string::npos);
  EXPECT_EQ(lineOf(made, "level.lcroad"), "level.lcroad = {{{3,1},{3,2},{4,2}}}");
  EXPECT_EQ(lineOf(made, "level.road"), "level.road = {[301]={-1,-1,3,2},[302]={3,1,4,2},[402]={3,2,-1,-1}}");
  EXPECT_EQ(lineOf(made, "level.transmitData"), "level.transmitData = {{{6,1},{6,9}}}");
  EXPECT_EQ(lineOf(made, "level.special"), "level.special = {{5,1,2,5}}");
  EXPECT_EQ(lineOf(made, "level.editDoor"), "level.editDoor = {{1, 10,-1, 0}}");
  EXPECT_EQ(lineOf(made, "level.editWeightDoor"), "level.editWeightDoor = {{{1,4},{2,0},{3,0},{4,0},{5,0},{6,0}}}");
  EXPECT_TRUE(lineOf(made, "level.dropDoor").starts_with("level.dropDoor = {{0, 0,-1, 0},{0, 1,-1, 0},"));
  EXPECT_TRUE(lineOf(made, "level.randomPosData1").starts_with("level.randomPosData1 = {{0,0},{0,1},{0,2},"));
  EXPECT_EQ(lineOf(made, "level.randomPosData1").find("{1,3}"), std::string::npos);
  EXPECT_EQ(lineOf(made, "level.moveNumber"), "level.moveNumber = 25");
  EXPECT_EQ(lineOf(made, "level.grade"), "level.grade = 3");
  EXPECT_EQ(lineOf(made, "level.isSide"), "level.isSide = 1");
  EXPECT_EQ(lineOf(made, "level.levelTarget"), "level.levelTarget = {{{2,3,12}}}");
  EXPECT_EQ(lineOf(made, "level.dropOutWeightTeamList"), "level.dropOutWeightTeamList = {{{2,5}}}");
  EXPECT_EQ(lineOf(made, "level.dropOutCount"), "level.dropOutCount = {[3] = {2,0}}");
  const std::string list = testing_support::readFile(dir.path() / "data/brightvale/lua/lua_data/Pebble/Configs/LCLuaMain.lua");
  EXPECT_NE(list.find("\nLCLuaMain.level = {4,}\n"), std::string::npos) << list;

  // Reopened in a new run: saved again it is the same but for the zero weights, which reading
  // drops. Then test play, and back.
  Steps again;
  again.click("Canvas/LevelList/Levels/4");
  again.wait(150);
  again.click("Canvas/TopBar/Save");
  again.click("Canvas/TopBar/Test");
  again.wait(30);
  again.click("Canvas/Back");
  again.wait(150);
  // After the way back: a whole-map level with a scroll screen three rows down.
  again.type("Canvas/TopBar/LevelNumber", "5", 1);
  again.click("Canvas/TopBar/Create");
  again.wait(150);
  again.click("Canvas/Other/LevelType/2");
  again.click("Canvas/Screens/Add");
  again.type("Canvas/Screens/Rows/1/Step", "3", 1);
  again.click("Canvas/Screens/Rows/1/Ok");
  again.wait(80);
  again.click("Canvas/Palettes/Pieces/Items/6");
  again.tap(11, 10);
  again.click("Canvas/TopBar/Save");
  again.wait(5);
  again.quit();
  const e2e::Outcome second = run(again, "reopen");
  ASSERT_EQ(second.status, 0) << second.err;
  std::string expected = made;
  const std::string zeros = "{{{1,4},{2,0},{3,0},{4,0},{5,0},{6,0}}}";
  expected.replace(expected.find(zeros), zeros.size(), "{{{1,4}}}");
  EXPECT_EQ(testing_support::readFile(levelFile(4)), expected);
  // The board's script printed what it loaded; the editor opened the level before and after.
  EXPECT_NE(second.out.find("test play: level 4 (11 x 13, first piece row 0,0,0,0,0,0,0,0,0,0,0)"), std::string::npos)
      << second.out << second.err;
  const std::size_t opened = second.err.find("level 4 opened");
  ASSERT_NE(opened, std::string::npos) << second.err;
  EXPECT_NE(second.err.find("level 4 opened", opened + 1), std::string::npos) << "the level did not open again after test play";
  const std::string map = testing_support::readFile(levelFile(5));
  EXPECT_EQ(lineOf(map, "level.levelType"), "level.levelType = 2");
  EXPECT_EQ(lineOf(map, "level.posData"), "level.posData = {{0,0,11,12},{0,3,11,9}}");
  EXPECT_EQ(lineOf(map, "level.height"), "level.height = 12");
  EXPECT_NE(lineOf(map, "level.squareData").find("{0,0,0,0,0,0,0,0,0,0,6}}"), std::string::npos) << map;
}

// The window's pixel at (x, y) from the top-left corner, as {r, g, b}.
std::array<int, 3> pixelAt(const testing_support::VirtualDisplay::Screenshot& s, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * s.width + x) * 4;
  return {s.pixels[at], s.pixels[at + 1], s.pixels[at + 2]};
}

// Waits up to `seconds` for the screen to satisfy `ok`.
bool waitForScreen(const testing_support::VirtualDisplay& display, double seconds,
                   const std::function<bool(const testing_support::VirtualDisplay::Screenshot&)>& ok) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (ok(display.screenshot())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Piece 3's picture is green.
bool greenAt(const testing_support::VirtualDisplay::Screenshot& s, int x, int y) {
  const auto [r, g, b] = pixelAt(s, x, y);
  return g > r + 60 && g > b + 60;
}

TEST_F(EditorRun, InAWindowAClickOnAPaletteAndOnACellPaintsItAndSaveKeepsIt) {
  // The window is the 1080 x 1920 screen pixel for pixel, so screen points are window points.
  testing_support::VirtualDisplay display(1080, 1920);
  e2e::Process editor({"run", "--content", (testing_support::sourceDir() / "content/editor").string(), "--data",
                       (dir.path() / "data").string(), "--network", "none", "--window", "1080x1920"},
                      {{"DISPLAY", display.name()}});
  // Piece 3 of the pieces palette (third item of the row at (540, 198), 49 units apart).
  const int pieceX = 540 + 2 * 49 + 22, pieceY = 198 + 22;
  ASSERT_TRUE(waitForScreen(display, 30, [&](const auto& s) { return greenAt(s, pieceX, pieceY); }))
      << "the pieces palette was never drawn\n" << editor.errSoFar();
  // New makes level 1 (the number field's start); its cells appear on the grid, then a press on the
  // palette and one on the cell of row 2, column 1 paint the piece there.
  // While the level is being made a dimming panel covers the editor and takes the presses: the
  // palette's background shows its own colour again when it is gone.
  const int cellX = Steps::cellX(1), cellY = 1920 - Steps::cellY(2);
  const int paletteX = 900, paletteY = pieceY;
  const auto paletteColour = pixelAt(display.screenshot(), paletteX, paletteY);
  display.click(260, 33);
  ASSERT_TRUE(waitForScreen(display, 10, [&](const auto& s) {
    return pixelAt(s, cellX, cellY) != std::array{153, 153, 158} && pixelAt(s, paletteX, paletteY) == paletteColour;
  })) << "New showed no cells\n" << editor.errSoFar();
  EXPECT_FALSE(greenAt(display.screenshot(), cellX, cellY));
  display.click(pieceX, pieceY);
  display.click(cellX, cellY);
  EXPECT_TRUE(waitForScreen(display, 10, [&](const auto& s) { return greenAt(s, cellX, cellY); }))
      << "the cell does not show the piece\n" << editor.errSoFar();
  // Save writes it to the level file.
  display.click(520, 33);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(levelFile(1)) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(lineOf(testing_support::readFile(levelFile(1)), "level.squareData")
                  .starts_with("level.squareData = {{0,0,0,0,0,0,0,0,0,0,0},{0,0,0,0,0,0,0,0,0,0,0},{0,3,0,0,0,0,0,0,0,0,0},"))
      << testing_support::readFile(levelFile(1));
  display.closeWindow();
  if (!editor.waitForOut("luahost: the window showed", 10)) {
    ADD_FAILURE() << "closing the window did not end the run\n" << editor.outSoFar();
    editor.signal(SIGTERM);
  }
  EXPECT_EQ(editor.wait().status, 0);
}


}  // namespace
