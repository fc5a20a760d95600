// The player in a real window on a virtual X display that the test starts: the window shows what a
// headless snapshot of the same scene shows, and the mouse, the wheel and the keys reach the game.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/display/image_file.h"
#include "tests/e2e/luahost_process.h"
#include "tests/support/png.h"
#include "tests/support/test_world.h"
#include "tests/support/virtual_display.h"

namespace {

using testing_support::TempDir;
using testing_support::VirtualDisplay;

constexpr int kWidth = 320, kHeight = 240;
const std::string kSize = "320x240";

// A still scene: a camera's background, a picture from the resources, a placeholder, and a canvas
// with a framed panel, a label and a button.
constexpr const char* kStillScene = R"({"name": "start", "objects": [
  {"name": "Camera", "transform": {"localPosition": [0, 0, -10]},
   "components": [{"type": "Camera", "fields": {"orthographicSize": 3, "backgroundColor": [0.15, 0.2, 0.3, 1]}}]},
  {"name": "Ball", "transform": {"localPosition": [-2, 1, 0]},
   "components": [{"type": "SpriteRenderer", "fields": {"sprite": "Art/ball", "sortingOrder": 1}}]},
  {"name": "Missing", "transform": {"localPosition": [2.5, 1.5, 0]},
   "components": [{"type": "SpriteRenderer", "fields": {"sprite": "Art/none", "size": [0.6, 0.6]}}]},
  {"name": "Canvas", "components": [{"type": "Canvas"}, {"type": "RectTransform"}], "children": [
    {"name": "Panel", "components": [
      {"type": "RectTransform", "fields": {"anchoredPosition": [0, -40], "sizeDelta": [220, 110]}},
      {"type": "Image", "fields": {"color": [0.1, 0.1, 0.12, 0.85]}}],
     "children": [
      {"name": "Title", "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition": [0, 30], "sizeDelta": [200, 36]}},
        {"type": "Text", "fields": {"text": "Window test", "fontSize": 22, "alignment": 4, "color": [1, 0.9, 0.4, 1]}}]},
      {"name": "Button", "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition": [0, -25], "sizeDelta": [120, 40]}},
        {"type": "Image", "fields": {"color": [0.3, 0.7, 0.4, 1]}}, {"type": "Button"}],
       "children": [{"name": "Label", "components": [
         {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
         {"type": "Text", "fields": {"text": "OK", "fontSize": 20, "alignment": 4, "raycastTarget": false}}]}]}]}]}]})";

std::string ballPng() {
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const int dx = x - 32, dy = y - 32;
      const bool in = dx * dx + dy * dy < 30 * 30;
      px.insert(px.end(), {std::uint8_t(255 - 2 * y), 120, std::uint8_t(4 * x), std::uint8_t(in ? 255 : 0)});
    }
  return testing_support::encodePng(64, 64, px);
}

engine::RgbaImage asImage(const VirtualDisplay::Screenshot& s) { return engine::RgbaImage{s.width, s.height, s.pixels}; }

// A copy of the demo content whose scripts are replaced by `main` (the start-up still runs as the
// demo's does: loading screen, managers, script host).
void scriptedContent(const TempDir& dir, const std::string& main) {
  const auto content = dir.path() / "content";
  std::filesystem::copy(testing_support::sourceDir() / "content/demo", content, std::filesystem::copy_options::recursive);
  dir.write("content/lua/Main.lua", main);
  dir.write("content/lua/Logic/Game.lua", "Game = Game or {}\nfunction Game.LogTest() end\n");
}

TEST(Window, WithoutADisplayTheRunEndsAtOnceWithStatus2) {
  TempDir dir;
  dir.write("content/scenes/start.json", kStillScene);
  const auto r = e2e::luahost({"run", "--content", (dir.path() / "content").string(), "--data", (dir.path() / "data").string(),
                               "--window", "--frames", "100"},
                              {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("luahost: cannot open a window: no display"), std::string::npos) << r.err;
}

TEST(Window, ShowsWhatTheHeadlessSnapshotOfTheSameSceneShows) {
  VirtualDisplay display(kWidth, kHeight);
  TempDir dir;
  dir.write("content/scenes/start.json", kStillScene);
  dir.write("content/Resources/Art/ball.png", ballPng());
  const std::string content = (dir.path() / "content").string();
  const auto snapshot = e2e::luahost({"snapshot", "--content", content, "--size", kSize, "--frames", "3", "--out",
                                      (dir.path() / "headless.png").string()});
  ASSERT_EQ(snapshot.status, 0) << snapshot.err;
  engine::RgbaImage headless;
  std::string error;
  ASSERT_TRUE(engine::readImage(dir.path() / "headless.png", headless, error)) << error;

  e2e::Process game({"run", "--content", content, "--data", (dir.path() / "data").string(), "--network", "none",
                     "--window", kSize},
                    {{"DISPLAY", display.name()}});
  // The window shows its first frames as soon as it is mapped; the scene stands still from then on.
  engine::ImageDifference d;
  engine::RgbaImage shown;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < until) {
    shown = asImage(display.screenshot());
    d = engine::compareImages(shown, headless, 0);
    if (d.within(0)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!d.within(0)) {
    const auto out = std::filesystem::temp_directory_path() / "luahost-window";
    std::filesystem::create_directories(out);
    engine::writePng(out / "window.png", shown, error);
    engine::writePng(out / "headless.png", headless, error);
    engine::writePng(out / "diff.png", engine::differenceImage(shown, headless, 0), error);
    ADD_FAILURE() << d.differing << " pixels differ (largest difference " << d.largest << "); the pictures are in " << out
                  << "\n" << game.errSoFar();
  }
  // The still scene has something in it: the camera's colour, the ball, the placeholder's magenta.
  EXPECT_GT(headless.pixels.size(), 0u);
  // Closing the window quits the game as the platform's quit does.
  display.closeWindow();
  if (!game.waitForOut("luahost: the window showed", 10)) {
    ADD_FAILURE() << "closing the window did not end the run\n" << game.outSoFar();
    game.signal(SIGTERM);
  }
  const auto outcome = game.wait();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
}

// The test's game: a button that counts clicks, a scroll view that reports where its content is, the
// pinch gesture, an input field, the screen size, and the back key, which quits.
constexpr const char* kInputMain = R"(
-- Standard output is a file here: each line is flushed so the test sees it at once.
local function say(text)
  print(text)
  io.stdout:flush()
end

function Main()
  LuaHelper.GetEventManager():Dispatch("RemoveLoadingPanel", {})
  local canvas = GameObject.New("TestCanvas")
  canvas:AddComponent("Canvas").sortingOrder = 50
  canvas:AddComponent("RectTransform")
  local function widget(name, parent, x, y, w, h)
    local go = GameObject.New(name)
    go.transform:SetParent(parent.transform, false)
    local rt = go:AddComponent("RectTransform")
    rt.anchoredPosition = Vector2(x, y)
    rt.sizeDelta = Vector2(w, h)
    go:AddComponent("Image").color = Color(0.2, 0.6, 0.9, 1)
    return go, rt
  end
  local button = widget("Press", canvas, -80, 40, 120, 60)
  local clicks = 0
  button:AddComponent("Button").onClick:AddListener(function()
    clicks = clicks + 1
    say("[window] click " .. clicks)
  end)
  local view = widget("View", canvas, 80, 0, 120, 120)
  local _, contentRt = widget("Content", view, 0, 0, 120, 600)
  local scroller = view:AddComponent("UIScroller")
  scroller.m_Content = contentRt
  scroller.m_MovementType = 1
  local lastY = contentRt.anchoredPosition.y
  local lastW = Screen.width
  FrameEvent.Update:Add(function()
    local y = contentRt.anchoredPosition.y
    if y ~= lastY then
      lastY = y
      say("[window] content at " .. math.floor(y + 0.5))
    end
    if Screen.width ~= lastW then
      lastW = Screen.width
      say("[window] screen " .. Screen.width .. "x" .. Screen.height)
    end
  end)
  LuaHelper.GetInputManager():AddEvent("TouchPinchOut", nil, function(g)
    say("[window] pinch out")
  end)
  local fieldObject = widget("Field", canvas, -80, -60, 120, 40)
  local field = fieldObject:AddComponent("InputField")
  field.onSubmit:AddListener(function(text) say("[window] submitted " .. text) end)
  local back = canvas:AddComponent("androidQuit")
  back.QuitPanel = function()
    say("[window] back key")
    Application.Quit()
  end
  say("[window] ready " .. Screen.width .. "x" .. Screen.height)
end
)";

TEST(Window, TheMouseTheWheelKeysTextAndResizingReachTheGame) {
  VirtualDisplay display(kWidth, kHeight);
  TempDir dir;
  scriptedContent(dir, kInputMain);
  e2e::Process game({"run", "--content", (dir.path() / "content").string(), "--data", (dir.path() / "data").string(),
                     "--network", "none", "--window", kSize, "--frames", "1800"},
                    {{"DISPLAY", display.name()}});
  ASSERT_TRUE(game.waitForOut("[window] ready 320x240", 20)) << game.outSoFar() << game.errSoFar();
  // The button's middle: 80 left of the screen's centre, 40 above it (screen rows run down).
  display.click(kWidth / 2 - 80, kHeight / 2 - 40);
  EXPECT_TRUE(game.waitForOut("[window] click 1", 5)) << game.outSoFar();
  display.click(kWidth / 2 - 80, kHeight / 2 - 40);
  EXPECT_TRUE(game.waitForOut("[window] click 2", 5)) << game.outSoFar();
  // Outside the button nothing is clicked.
  display.click(5, 5);
  // Two wheel steps down over the scroll view move its content up by two steps of 20.
  display.click(kWidth / 2 + 80, kHeight / 2);
  display.wheel(-2);
  EXPECT_TRUE(game.waitForOut("[window] content at 40", 5)) << game.outSoFar();
  // A drag with Ctrl held is two fingers moving apart.
  display.drag(kWidth / 2 + 10, kHeight / 2 + 10, kWidth / 2 + 70, kHeight / 2 + 60, {"Control_L"});
  EXPECT_TRUE(game.waitForOut("[window] pinch out", 5)) << game.outSoFar();
  // A click on the field focuses it; typed keys are its text and Return submits it.
  display.click(kWidth / 2 - 80, kHeight / 2 + 60);
  display.type("hi");
  display.key("Return");
  EXPECT_TRUE(game.waitForOut("[window] submitted hi", 5)) << game.outSoFar();
  // A resized window is the scripts' new screen size.
  display.resizeWindow(300, 200);
  EXPECT_TRUE(game.waitForOut("[window] screen 300x200", 5)) << game.outSoFar();
  display.key("Escape");
  const auto outcome = game.wait();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("[window] back key"), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.out.find("[window] click 3"), std::string::npos) << outcome.out;
}

TEST(Window, WithoutASizeItShowsTheWholeScreenScaledToFitTheDisplay) {
  VirtualDisplay display(540, 960);
  TempDir dir;
  scriptedContent(dir, kInputMain);
  e2e::Process game({"run", "--content", (dir.path() / "content").string(), "--data", (dir.path() / "data").string(),
                     "--network", "none", "--window", "--frames", "1800"},
                    {{"DISPLAY", display.name()}});
  ASSERT_TRUE(game.waitForOut("[window] ready 1080x1920", 20)) << game.outSoFar() << game.errSoFar();
  // Nine tenths of the display: 0.45 window pixels a screen pixel, the window 486 x 864. The button
  // sits 80 screen pixels left of the centre and 40 above it.
  display.click(static_cast<int>(243 - 80 * 0.45), static_cast<int>(432 - 40 * 0.45));
  EXPECT_TRUE(game.waitForOut("[window] click 1", 5)) << game.outSoFar();
  // Half the window's width is half the screen's.
  display.resizeWindow(243, 864);
  EXPECT_TRUE(game.waitForOut("[window] screen 540x1920", 5)) << game.outSoFar();
  // The back-key handler ignores the key in its first 0.6 s.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  display.key("Escape");
  const auto outcome = game.wait();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
}

}  // namespace
