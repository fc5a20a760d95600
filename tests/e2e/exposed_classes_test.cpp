// The host classes the game's scripts may name, as the executable gives them: every class of the list
// that a library builds is a global of its scripts, and the classes no library builds yet are named
// with the work that will build them.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"

namespace {

struct Exposed {
  const char* name;  // as scripts write it
  // The library that builds it, or, for a class not built yet, "not built: " and what will build it.
  const char* home;
};

bool built(const Exposed& e) { return std::string(e.home).rfind("not built", 0) != 0; }

// The whole list scripts may rely on, group by group.
const Exposed kClasses[] = {
    // Application frame.
    {"AppConst", "frame"}, {"NotiConst", "frame"}, {"LuaHelper", "frame"}, {"Util", "frame"},
    {"CTypeFactory", "frame"}, {"Base", "frame"}, {"Manager", "frame"}, {"View", "frame"},
    {"LuaManager", "frame"}, {"GameManager", "frame"}, {"EventManager", "frame"}, {"DataManager", "frame"},
    {"LocalizationManager", "frame"}, {"TimerManager", "frame"}, {"ThreadManager", "delivery"},
    {"AdManager", "frame"}, {"SecurityManager", "frame"}, {"SocialManager", "frame"}, {"TeachManager", "frame"},
    {"ByteBuffer", "not built: byte buffers reach scripts as Lua strings (every byte kept)"},
    {"LuaBehaviour", "frame"}, {"ObjectCollection", "frame"}, {"Outback", "frame"}, {"androidQuit", "frame"},
    {"LuaMain", "puzzle/editor"},
    // Assets and files.
    {"ResourceManager", "assets"}, {"PanelManager", "assets"}, {"FileUtil", "assets"}, {"ResourcesUtil", "assets"},
    // Server communication.
    {"NetworkManager", "net"}, {"DataCountRequest", "net"},
    // Story.
    {"PlotManager", "story"}, {"PlotTimeline", "story"}, {"EffTimeLineManager", "story"},
    {"PlotAnimation", "story"}, {"PlotEvent", "story"},
    // Characters and town.
    {"Role", "town"}, {"PlayerRole", "town"}, {"EquipmentTimeLine", "town"}, {"RandomLoopPlay", "town"},
    {"Player", "town"}, {"RoleInteractiveData", "town"}, {"InteractiveData", "town"}, {"TouchInteraction", "town"},
    {"BuildingsAnimEventListener", "town"}, {"AnimEvent", "town"}, {"AnimationEvent", "engine"},
    {"Element", "town"}, {"CameraShakeEffect", "town"}, {"EffectUtil", "town"}, {"ClickGame", "town"},
    {"River", "town"}, {"VBlock", "town"}, {"VGroup", "town"},
    // Listed for scripts, but nothing yet says what it does.
    {"HollowMain", "not built: a town class whose behaviour is still to be described"},
    // Puzzle board.
    {"PebbleMain", "puzzle"}, {"GameValue", "puzzle"}, {"puzzle.Rect", "puzzle"}, {"ViewFactory", "puzzle"},
    {"LuaGetComponent", "puzzle"}, {"OriginalSortingOrder", "puzzle"}, {"SpriteGotoAlpha", "puzzle"},
    {"SpriteList", "puzzle"}, {"SquareContainer", "puzzle"}, {"changeTexture", "puzzle"},
    // UI toolkit.
    {"UITableView", "ui"}, {"UITableViewCell", "ui"}, {"UITableViewCellTrigger", "ui"}, {"UIScroller", "ui"},
    {"UString", "ui"}, {"UIComponentCollection", "ui"}, {"EventTriggerListener", "ui"}, {"ClipBehaviour", "ui"},
    {"InitListView", "ui"},
    {"UIAnimationManage", "ui"},
    {"ComponentExtensions", "not built: the UI toolkit's component utility"},
    // Input and sound.
    {"InputManager", "input_sound"}, {"SoundManager", "input_sound"},
    // Platform services.
    {"Lua2CSCallPlatform", "platform"}, {"GooglePlayServersManager", "platform"},
    {"LocalNotification", "not built: the platform's local notifications"},
    {"CorvaneSDKInitManager", "platform"}, {"FacebookManager2", "platform"},
    // Script debugging aids.
    {"LuaDebugTool", "not built: the script debugging aids"}, {"LuaValueInfo", "not built: the script debugging aids"},
};

TEST(ExposedClasses, EveryBuiltClassOfTheListIsAGlobalOfTheScripts) {
  testing_support::TempDir dir;
  std::string names;
  for (const Exposed& e : kClasses) names += std::string(names.empty() ? "" : ", ") + "\"" + e.name + "\"";
  // A dotted name is a table inside a table.
  const auto file = dir.write("classes.lua", "for _, name in ipairs({" + names + R"lua(}) do
  local v = _G
  for part in name:gmatch("[^.]+") do v = type(v) == "table" and v[part] or nil end
  print(name .. " " .. type(v))
end
)lua");
  const e2e::Outcome o = e2e::luahost({"script", file.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  std::map<std::string, std::string> seen;
  std::istringstream lines(o.out);
  for (std::string name, kind; lines >> name >> kind;) seen[name] = kind;
  for (const Exposed& e : kClasses) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(seen.count(e.name));
    if (built(e))
      EXPECT_EQ(seen[e.name], "table") << e.name << " is built by " << e.home << " but scripts cannot see it";
    else
      EXPECT_EQ(seen[e.name], "nil") << e.name << " is visible now: name the library that builds it (" << e.home
                                     << ")";
  }
}

}  // namespace
