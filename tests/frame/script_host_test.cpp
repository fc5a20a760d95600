// The script host as the game meets it: script names resolved under the data folder, Main.lua and
// Main, further files, calls by dotted name, the bridge for host code, and every kind of script
// failure logged with the script's own message while the host goes on.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "frame/event_manager.h"
#include "frame/lua_helper.h"
#include "frame/lua_loader.h"
#include "frame/memory.h"
#include "frame/script_bridge.h"
#include "frame/util.h"
#include "tests/frame/script_host_fixture.h"

using engine::Value;
using engine::ValueList;
using script_host_test::ScriptHostTest;

namespace {

// Looks for plain substrings in any order. An empty list of parts is met by any text.
bool hasAll(const std::string& text, std::initializer_list<std::string> parts) {
  for (const std::string& p : parts)
    if (text.find(p) == std::string::npos) return false;
  return true;
}

// The parts must stand together in one logged line. Checking them one by one with contains() would
// also accept parts scattered over unrelated messages.
bool anyLine(const engine::log::Capture& log, std::initializer_list<std::string> parts) {
  for (const std::string& line : log.lines())
    if (hasAll(line, parts)) return true;
  return false;
}

}  // namespace

TEST_F(ScriptHostTest, ScriptNamesResolveUnderTheSearchFoldersInOrder) {
  testing_support::TempDir second;
  script("Main.lua", "");
  script("Logic/Game.lua", "");
  second.write("Logic/Game.lua", "");
  second.write("Extra.lua", "");
  frame::LuaLoader loader;
  loader.AddSearchPath(scriptFolder());
  loader.AddSearchPath(second.path());
  loader.AddSearchPath(scriptFolder());  // listed once
  EXPECT_EQ(loader.searchPaths().size(), 2u);

  struct Case {
    const char* name;
    std::filesystem::path expected;  // empty: not found
  };
  // Both folders hold Logic/Game.lua while Extra.lua is only in the second, so the table covers
  // the order of the search as well as the step on to the next folder. The .lua ending may be
  // given or left out.
  const Case cases[] = {
      {"Main.lua", scriptFolder() / "Main.lua"},
      {"Main", scriptFolder() / "Main.lua"},
      {"Logic/Game", scriptFolder() / "Logic/Game.lua"},  // the first folder wins
      {"Logic/Game.lua", scriptFolder() / "Logic/Game.lua"},
      {"Extra", second.path() / "Extra.lua"},
      {"Logic", {}},  // a folder is no script
      {"Missing", {}},
      {".lua", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const auto found = loader.Resolve(c.name);
    if (c.expected.empty())
      EXPECT_FALSE(found.has_value()) << c.name << " -> " << found.value_or("");
    else
      EXPECT_EQ(found.value_or(""), c.expected.lexically_normal()) << c.name;
  }
}

TEST_F(ScriptHostTest, InitStartRunsMainLuaAndMainThenRaisesFrameEvents) {
  // The order table records that the file's own code runs before Main, how many arguments Main
  // gets, and that require found the helper.
  script("Main.lua", R"(
    local helper = require("Logic.Helper")   -- require searches the same folder
    order = {"file"}
    updates = 0
    function Main(...)
      order[#order + 1] = "Main:" .. select("#", ...) .. ":" .. helper.name
      FrameEvent.Update:Add(function() updates = updates + 1 end)
    end)");
  script("Logic/Helper.lua", "return {name = 'helper'}");
  frame::LuaManager* host = lua();
  EXPECT_FALSE(host->looping());
  host->InitStart();
  EXPECT_EQ(eval("table.concat(order, ',')"), Value("file,Main:0:helper"));
  ASSERT_EQ(host->loader().searchPaths().size(), 1u);
  EXPECT_EQ(host->loader().searchPaths()[0], scriptFolder());
  EXPECT_TRUE(host->looping());
  // The listener that Main added is called once a frame, so three frames bring updates to 3.
  tw.frames(3);
  EXPECT_EQ(eval("updates"), Value(3));
}

// InitStart reports these failures only through the log: nothing is thrown, and the host ends up
// looping in each case.
TEST_F(ScriptHostTest, BrokenStartUpScriptsAreLoggedWithTheScriptsMessageAndTheHostGoesOn) {
  struct Case {
    const char* what;
    const char* main;  // null: no Main.lua at all
    // Parts that must each appear somewhere in the log. Without a Main.lua there are two messages,
    // as the host still goes on to look for the function Main.
    std::vector<std::string> logged;
  };
  const Case cases[] = {
      {"no Main.lua", nullptr, {"script file not found: Main.lua", "script function not found: Main"}},
      {"no Main function", "x = 1", {"script function not found: Main"}},
      {"a syntax error", "function Main( x = 1 end", {"Main.lua:1:", "expected"}},
      {"Main raises", "function Main() error('main went wrong') end", {"main went wrong", "stack traceback"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears away the previous case's Main.lua; otherwise the case without one would run a
    // leftover file.
    std::filesystem::remove_all(scriptFolder());
    if (c.main) script("Main.lua", c.main);
    frame::AppFacade::Reset();
    frame::LuaManager* host = lua();
    // Starts after the host is there, so that only what InitStart logs is captured.
    engine::log::Capture log;
    host->InitStart();
    for (const std::string& part : c.logged) EXPECT_TRUE(log.contains(part)) << part;
    // The host goes on: the VM still runs code and the frame events were attached.
    EXPECT_TRUE(host->looping());
    EXPECT_EQ(eval("1 + 1"), Value(2));
    // The host goes before the next pass, which resets the facade and asks for a host of its own.
    engine::DestroyImmediate(host);
  }
}

TEST_F(ScriptHostTest, DoFileRunsFilesInTheGlobalEnvironmentAndSurvivesBadOnes) {
  script("Main.lua", "function Main() end");
  // Counts its own runs, so that running the file twice can be told from a second call that does
  // nothing, as require would behave with a loaded module.
  script("Logic/Good.lua", "good = (good or 0) + 1");
  script("Logic/Broken.lua", "local x = = 2");
  script("Logic/Raises.lua", "error('file went wrong')");
  frame::LuaManager* host = lua();
  host->InitStart();
  EXPECT_TRUE(host->DoFile("Logic/Good"));
  EXPECT_TRUE(host->DoFile("Logic/Good.lua"));
  EXPECT_EQ(eval("good"), Value(2));
  {
    engine::log::Capture log;
    EXPECT_FALSE(host->DoFile("Logic/Broken"));
    // The message names the file and the line, which is what a script author needs to find the
    // mistake.
    EXPECT_TRUE(anyLine(log, {"Broken.lua:1:", "unexpected symbol"}));
    EXPECT_FALSE(host->DoFile("Logic/Raises"));
    EXPECT_TRUE(anyLine(log, {"file went wrong"}));
    // The log line for a missing file also lists the folder searched, so a wrong data path can be
    // told from a wrong name.
    EXPECT_FALSE(host->DoFile("Logic/Nowhere"));
    EXPECT_TRUE(anyLine(log, {"script file not found: Logic/Nowhere", scriptFolder().string()}));
  }
  // Scripts run files too.
  EXPECT_EQ(eval("LuaHelper.GetLuaManager():DoFile('Logic/Good')"), Value(true));
  EXPECT_EQ(eval("good"), Value(3));
}

TEST_F(ScriptHostTest, CallFunctionPassesValuesApartAndReturnsEveryResult) {
  // echo puts the number of its arguments first. A list passed as one table would show as 1,
  // whereas three separate values give 3, 1, "two", true.
  run(R"(M = {}
         function M.echo(...) return select("#", ...), ... end
         function M.fail(x) error("fail with " .. x) end)");
  frame::LuaManager* host = lua();
  const Value args[] = {1, "two", true};
  EXPECT_EQ(host->CallFunction("M.echo", args), (ValueList{3, 1, "two", true}));
  EXPECT_EQ(host->CallFunction("M.echo"), (ValueList{0}));

  engine::log::Capture log;
  // No value at all means that the function was not found. A function that ran without returning
  // anything is expected to give a list, so callers can tell the two apart.
  EXPECT_FALSE(host->CallFunction("M.missing").has_value());
  // A dotted name whose very first table is missing is treated like a missing function; walking
  // through nil raises nothing.
  EXPECT_FALSE(host->CallFunction("Nowhere.at.all").has_value());
  EXPECT_TRUE(log.contains("script function not found: M.missing"));
  // A failing function's error reaches the caller with the script's message and traceback, so a
  // missing function and a failed one do not look alike.
  const Value bad[] = {"seven"};
  try {
    host->CallFunction("M.fail", bad);
    // Reached only if nothing was thrown; without it the test would pass silently in that case.
    ADD_FAILURE() << "CallFunction returned";
  } catch (const engine::ScriptError& e) {
    EXPECT_TRUE(hasAll(e.what(), {"fail with seven", "stack traceback"})) << e.what();
  }

  // From scripts: values as one list, results as one list; the error is the calling script's own.
  EXPECT_EQ(eval("LuaHelper.GetLuaManager():CallFunction('M.echo', {5, 6})[3]"), Value(6));
  // For a script a missing function comes back as nil, the counterpart of the empty optional in
  // host code.
  EXPECT_EQ(eval("LuaHelper.GetLuaManager():CallFunction('M.missing', {}) == nil"), Value(true));
  // ok and err are left global on purpose, so that the eval calls after this chunk can read them.
  run("ok, err = pcall(function() return LuaHelper.GetLuaManager():CallFunction('M.fail', {'eight'}) end)");
  EXPECT_EQ(eval("ok"), Value(false));
  EXPECT_TRUE(hasAll(eval("err").asString(), {"fail with eight", "stack traceback"})) << eval("err").asString();
}

// Goes through the three ways in: Util::CallMethod from host code, the ScriptBridge, and
// Util.CallMethod from scripts. They agree on a missing function but differ on a failing one: the
// first and the last pass the error on, while the bridge logs it and returns an empty list.
TEST_F(ScriptHostTest, CallMethodIsTheHostsRoadIntoTheScripts) {
  // No script host registered: nothing, and nothing logged.
  {
    engine::log::Capture log;
    EXPECT_TRUE(frame::Util::CallMethod("Game", "LogTest").empty());
    EXPECT_TRUE(frame::ScriptBridge::call("Network", "OnSocket", {}).empty());
    EXPECT_TRUE(log.lines().empty());
  }
  run(R"(Network = {}
         function Network.OnSocket(key, buffer) got = {key, #buffer, buffer:byte(2)} return "seen" end)");
  // The length is given because the text holds a zero byte. Built from the bare literal, the
  // string would end after its first byte.
  const Value socket[] = {7, std::string("\x01\x00\x02", 3)};
  EXPECT_EQ(frame::Util::CallMethod("Network", "OnSocket", socket), (ValueList{"seen"}));
  // The key 7, the full length of 3 and a second byte of 0 show that the buffer crossed into the
  // script uncut.
  EXPECT_EQ(eval("table.concat(got, ',')"), Value("7,3,0"));
  // SocketCommand's road: the installed bridge reaches the registered host.
  EXPECT_EQ(frame::ScriptBridge::call("Network", "OnSocket", socket), (ValueList{"seen"}));

  // From scripts: a missing function answers nil and raises nothing.
  engine::log::Capture log;
  // A missing function yields no values at all, so select counts 0 rather than one nil.
  EXPECT_EQ(eval("select('#', Util.CallMethod('Network', 'Missing', 1, 2))"), Value(0));
  EXPECT_EQ(eval("pcall(Util.CallMethod, 'Nowhere', 'Fn')"), Value(true));
  EXPECT_EQ(eval("Util.CallMethod('Network', 'OnSocket', 9, 'abcd')[1]"), Value("seen"));
  EXPECT_TRUE(log.contains("script function not found: Network.Missing"));

  // A failing function: its error reaches a calling script and host code calling Util::CallMethod;
  // host code on the bridge's road goes on and the error is logged with its traceback.
  run(R"(function Network.Broken(n) error("broken with " .. n) end)");
  run("ok, err = pcall(Util.CallMethod, 'Network', 'Broken', 9)");
  EXPECT_EQ(eval("ok"), Value(false));
  EXPECT_TRUE(hasAll(eval("err").asString(), {"broken with 9", "stack traceback"}));
  const Value one[] = {1};
  EXPECT_THROW(frame::Util::CallMethod("Network", "Broken", one), engine::ScriptError);
  EXPECT_TRUE(frame::ScriptBridge::call("Network", "Broken", one).empty());
  // One log line carries the function's full name, the script's message and the traceback, since
  // the bridge's caller only sees an empty list.
  EXPECT_TRUE(anyLine(log, {"Network.Broken", "broken with 1", "stack traceback"}));
}

TEST_F(ScriptHostTest, AListenerThatRaisesEndsTheDispatchAndItsErrorReachesTheDispatcher) {
  // The event manager has to be registered before the script below asks for the bus.
  frame::AppFacade::Instance().AddManager<frame::EventManager>(frame::ManagerName::Event);
  // The raising listener sits between two good ones, so the heard list shows where a dispatch
  // stopped. It is kept in a global because removing it later needs the very same function value.
  run(R"(heard = {}
         broken = function(n) error("listener broke on " .. n) end
         local bus = LuaHelper.GetEventManager()
         bus:addListener("Boom", function() heard[#heard + 1] = "first" end)
         bus:addListener("Boom", broken)
         bus:addListener("Boom", function() heard[#heard + 1] = "last" end))");
  // A dispatching script gets the listener's own error, traceback included, and nothing after it ran.
  run(R"(ok, err = pcall(function() LuaHelper.GetEventManager():Dispatch("Boom", {42}) end))");
  EXPECT_EQ(eval("ok"), Value(false));
  const std::string err = eval("err").asString();
  EXPECT_NE(err.find("listener broke on 42"), std::string::npos) << err;
  EXPECT_NE(err.find("stack traceback"), std::string::npos) << err;
  // npos is the expected answer here: the listener's error must arrive without the host's own
  // prefix in front.
  EXPECT_EQ(err.find("EventManager.Dispatch:"), std::string::npos) << "no prefix of the host's: " << err;
  EXPECT_EQ(eval("table.concat(heard, ',')"), Value("first"));

  // Host code that dispatches gets it as a script error; the bus is whole afterwards.
  try {
    frame::LuaHelper::GetEventManager()->Dispatch("Boom", ValueList{7});
    ADD_FAILURE() << "the dispatch returned";
  } catch (const engine::ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("listener broke on 7"), std::string::npos) << e.what();
  }
  run(R"(LuaHelper.GetEventManager():removeListener("Boom", broken)
         LuaHelper.GetEventManager():Dispatch("Boom"))");
  // "first" was heard in all three dispatches, with 42, with 7 and without arguments. "last" was
  // heard only in the third, after the broken listener had been removed.
  EXPECT_EQ(eval("table.concat(heard, ',')"), Value("first,first,first,last"));
}

TEST_F(ScriptHostTest, CloseDisposesOfTheVmAndEverythingHeldFromItGoesQuiet) {
  script("Main.lua", "ticks = 0 function Main() FrameEvent.Update:Add(function() ticks = ticks + 1 end) end");
  frame::AppFacade::Instance().AddManager<frame::EventManager>(frame::ManagerName::Event);
  frame::LuaManager* host = lua();
  host->InitStart();
  run(R"(LuaHelper.GetEventManager():addListener("Ping", function() pinged = true end))");
  EXPECT_EQ(frame::ScriptBridge::installed() != nullptr, true);
  // The open host has one hook in the memory clean-up for collecting script garbage. Close must
  // take it out again, or a later clean-up would call into a closed VM.
  EXPECT_EQ(frame::MemoryHooks::count(frame::MemoryStep::ScriptCollect), 1u);

  host->Close();
  EXPECT_FALSE(host->isOpen());
  EXPECT_FALSE(host->looping());
  EXPECT_EQ(frame::ScriptBridge::installed(), nullptr);
  EXPECT_EQ(frame::MemoryHooks::count(frame::MemoryStep::ScriptCollect), 0u);
  // After Close the host answers as if the function and the file did not exist, so callers need no
  // extra check.
  EXPECT_FALSE(host->CallFunction("Main").has_value());
  EXPECT_FALSE(host->DoFile("Main"));
  // The listener the script left on the bus does nothing now, and frames go on.
  EXPECT_NO_THROW(frame::LuaHelper::GetEventManager()->Dispatch("Ping"));
  // The Update listener that Main added is still part of the story here: its VM has closed, and
  // the frames must pass without trouble.
  tw.frames(2);
}

TEST_F(ScriptHostTest, ClearMemoryCollectsTheVmWhileTheHostIsRegistered) {
  // The table holds its values weakly and nothing else refers to the inner table, so the entry
  // disappears once a collection has run. That makes the collection visible from a script.
  run("weak = setmetatable({}, {__mode = 'v'}) weak[1] = {}");
  EXPECT_EQ(eval("weak[1] ~= nil"), Value(true));
  frame::ClearMemory();
  EXPECT_EQ(eval("weak[1] == nil"), Value(true));
  // Scripts ask for it too.
  run("weak[1] = {} Util.ClearMemory2()");
  EXPECT_EQ(eval("weak[1] == nil"), Value(true));
}

TEST_F(ScriptHostTest, ABTestAddsASearchFolderUnderTheDataPath) {
  data.write("brightvale/abtest/b/Variant.lua", "variant = 'b'");
  frame::LuaManager* host = lua();
  {
    engine::log::Capture log;
    // The file exists but lies outside the search folders, so it is not found until ABTest adds
    // its folder.
    EXPECT_FALSE(host->DoFile("Variant"));
    EXPECT_TRUE(log.contains("script file not found: Variant"));
  }
  run("LuaHelper.GetLuaManager():ABTest('abtest/b')");
  EXPECT_TRUE(host->DoFile("Variant"));
  EXPECT_EQ(eval("variant"), Value("b"));
}

TEST_F(ScriptHostTest, ScriptsCannotCloseOrRestartTheirOwnVm) {
  // Reading the member gives nil instead of raising, so a script cannot get hold of the function.
  // Closing the VM from inside a script would pull it away under the running code.
  EXPECT_EQ(eval("LuaHelper.GetLuaManager().Close"), Value());
  EXPECT_EQ(eval("LuaHelper.GetLuaManager().InitStart"), Value());
}

// ---- LuaHelper's hand-written functions ----

TEST_F(ScriptHostTest, GetTypeAnswersTheClassTableOfAHostClassScriptsCanSee) {
  // Compares table identity: GetType hands out the global class table itself, not a copy or a new
  // wrapper.
  EXPECT_EQ(eval("LuaHelper.GetType('GameManager') == GameManager"), Value(true));
  EXPECT_EQ(eval("LuaHelper.GetType('Util') == Util"), Value(true));
  EXPECT_EQ(eval("LuaHelper.GetType('ObjectPoolManager')"), Value());  // registered, not for scripts
  EXPECT_EQ(eval("LuaHelper.GetType('NoSuchClass')"), Value());
  EXPECT_EQ(eval("LuaHelper.GetType(nil)"), Value());
}

TEST_F(ScriptHostTest, BufferCallbacksGetEveryByteAndLogTheirLengths) {
  engine::log::Capture log;
  // The raw string hands the escapes to Lua untouched, where \0 and \255 are single bytes, so the
  // buffer has 4 bytes with a zero in the middle. The last call raises inside its callback, and
  // the line after it shows that the calling script still goes on.
  run(R"(
    LuaHelper.OnCallLuaFunc("a\0b\255", function(data) seen = {#data, data:byte(2), data:byte(4)} end)
    LuaHelper.OnJsonCallFunc('{"a":1}', function(text) json = text end)
    LuaHelper.OnCallLuaFunc("xyz", nil)
    LuaHelper.OnJsonCallFunc("broken", function() error("callback broke") end)
    after = true)");
  EXPECT_EQ(eval("table.concat(seen, ',')"), Value("4,0,255"));
  EXPECT_EQ(eval("json"), Value(R"({"a":1})"));
  EXPECT_EQ(eval("after"), Value(true));
  EXPECT_TRUE(log.contains("OnCallLuaFunc length:>>4"));
  // The length is logged even when the callback is nil; only the call is left out.
  EXPECT_TRUE(log.contains("OnCallLuaFunc length:>>3"));
  // The message is matched as it is written in the log, spelling included. The 7 is the number of
  // characters in {"a":1}.
  EXPECT_TRUE(log.contains(R"(OnJsonCallback data:>>{"a":1} lenght:>>7)"));
  EXPECT_TRUE(anyLine(log, {"callback broke", "stack traceback"}));
  // Data of nil is an error for the calling script, unlike a nil callback, which is accepted.
  EXPECT_NE(errorOf("LuaHelper.OnCallLuaFunc(nil, print)").find("bad argument"), std::string::npos);
}

TEST_F(ScriptHostTest, TheHostLeavesTheMainStackAsAPlainVmHasIt) {
  script::Vm plain;
  // The baseline is measured on a bare VM instead of being written as 0, so the test does not
  // depend on what a new VM leaves on its stack.
  const int expected = lua_gettop(plain.state());
  script("Main.lua", "function Main() end");
  script("Logic/Game.lua", "");
  frame::LuaManager* host = lua();
  EXPECT_EQ(lua_gettop(host->vm()->state()), expected);
  host->InitStart();
  host->DoFile("Logic/Game");
  host->CallFunction("Main");
  host->LuaGC();
  // Each host call must pop what it pushed. A single value left behind per call would pile up over
  // a long session until the Lua stack is full.
  EXPECT_EQ(lua_gettop(host->vm()->state()), expected);
}

TEST_F(ScriptHostTest, TheFramesClassesForScriptsAreBoundAndTheOthersAreNot) {
  // type() of a global that was never set gives "nil" without raising, so the same query serves
  // the bound names here and the unbound ones below.
  for (const char* name : {"AppConst", "NotiConst", "LuaHelper", "Util", "CTypeFactory", "Base", "Manager", "View",
                           "LuaManager", "GameManager", "EventManager", "DataManager", "LocalizationManager",
                           "TimerManager", "AdManager", "SecurityManager", "SocialManager",
                           "TeachManager", "LuaBehaviour", "ObjectCollection", "Outback", "androidQuit", "Scheduler",
                           "Proxy"})
    EXPECT_EQ(eval(std::string("type(") + name + ")"), Value("table")) << name;
  for (const char* name : {"ObjectPoolManager", "LuaUtil", "ClickActions", "StartUpTrigger"})
    EXPECT_EQ(eval(std::string("type(") + name + ")"), Value("nil")) << name;
  // These functions are looked up on the class table GameManager, so no instance is needed to see
  // that they are bound.
  for (const char* op : {"GetServerConfigFunc", "CheckExtractResource", "OnResourceInited", "GetWebUrl",
                         "GetWebServerUrl", "GetStatServerUrl"})
    EXPECT_EQ(eval(std::string("type(GameManager.") + op + ")"), Value("function")) << op;
}
