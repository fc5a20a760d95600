// The VM itself: native modules, script files and the search path, calls by name, errors.
#include "engine/platform/preferences.h"
#include "script/engine_kinds.h"
#include "tests/script/script_fixture.h"

#include <functional>

namespace scripttest {
namespace {

using engine::Value;

class VmTest : public ScriptTest {};

TEST_F(VmTest, NativeModulesAreOpenUnderTheirNames) {
  // cjson and cjson.safe differ in how they fail: the first raises, so pcall returns false, and
  // the second returns nil and a message. An lpeg match is anchored at the start, so the digits
  // stop at the first dash with 2024.
  run(R"lua(
    local cjson = require("cjson")
    assert(package.loaded["cjson"] == cjson and package.loaded["cjson.safe"] ~= nil)
    local doc = cjson.decode('{"a":[1,2,3],"b":"x"}')
    assert(doc.a[3] == 3 and doc.b == "x")
    assert(cjson.decode(cjson.encode({k = "v"})).k == "v")
    assert(not pcall(cjson.decode, "{broken"), "cjson raises on bad input")
    local safe = require("cjson.safe")
    local v, err = safe.decode("{broken")
    assert(v == nil and type(err) == "string", "cjson.safe returns the error")

    local lpeg = require("lpeg")
    local digits = lpeg.C(lpeg.R("09") ^ 1)
    assert(digits:match("2024-01") == "2024")

    assert(bit.band(0xff, 0x0f) == 0x0f and bit.lshift(1, 4) == 16 and require("bit") == bit)

    local socket = require("socket.core")
    assert(type(socket.gettime()) == "number" and type(socket.tcp) == "function")
    assert(jit and jit.version, "LuaJIT")
  )lua");
}

TEST_F(VmTest, ProtocolModulesAreBuiltIn) {
  // The package.loaded check shows that require returns the registered table itself, so state kept
  // in a module is shared by its users.
  run(R"lua(
    for _, name in ipairs { "pb", "pb.buffer", "sproto.core", "protobuf.c", "protobuf", "sprotoparser" } do
      assert(type(require(name)) == "table", name)
    end
    assert(package.loaded["pb"] == require("pb"))
  )lua");
  // Native modules never load from disk.
  EXPECT_EQ(eval("package.cpath").asString(), "");
}

TEST_F(VmTest, FilesAndModulesComeFromTheSearchPath) {
  testing_support::TempDir dir;
  dir.write("Logic/Game.lua", "Game = { started = false }\nfunction Game.Start(n) Game.started = n return 'ok' end\n");
  dir.write("util/strings.lua", "return { upper = string.upper }\n");
  dir.write("Main.lua", "local s = require('util.strings')\nfunction Main() return s.upper('main') end\n");
  // The path must be added before the first doFile. It serves require too, which turns the dots of
  // util.strings into folders.
  vm().addSearchPath(dir.path());
  ASSERT_TRUE(vm().doFile("Main.lua"));
  ASSERT_TRUE(vm().doFile("Logic/Game"));  // the extension is optional
  // doFile only runs the file, which defines Main as a global; this call then uses the required
  // module.
  auto r = vm().call("Main");
  ASSERT_TRUE(r && r->size() == 1);
  EXPECT_EQ(r->front().asString(), "MAIN");
  auto g = vm().call("Game.Start", std::vector<Value>{Value(3)});
  ASSERT_TRUE(g && g->size() == 1);
  EXPECT_EQ(g->front().asString(), "ok");
  EXPECT_EQ(eval("Game.started").asInt(), 3);

  EXPECT_FALSE(vm().doFile("Missing.lua"));
  // Calling back() on an empty vector is undefined, so this check has to stop the test first.
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.back().find("script file not found: Missing.lua"), std::string::npos);

  dir.write("Broken.lua", "local x = \n");
  EXPECT_FALSE(vm().doFile("Broken.lua"));
  // A file that does not parse is reported in the same list as a missing one, and the message has
  // to name it.
  EXPECT_NE(errors.back().find("Broken.lua"), std::string::npos) << errors.back();
}

TEST_F(VmTest, CallByDottedNameReturnsAllResults) {
  run("Net = { Sub = {} } function Net.Sub.Echo(...) return ... end");
  // The nil in third place must not end the argument or result list, so all four values have to
  // come back with true still last.
  const std::vector<Value> args{Value(1), Value("a"), Value(), Value(true)};
  auto r = vm().call("Net.Sub.Echo", args);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 4u);
  EXPECT_EQ((*r)[1].asString(), "a");
  EXPECT_TRUE((*r)[2].isNil());
  EXPECT_TRUE((*r)[3].asBool());
}

TEST_F(VmTest, MissingFunctionsAreLoggedAndReturnNothing) {
  // The capture has to exist before the calls, or their messages would be missed. The names fail
  // at different depths: an absent global, a field of an absent global, an absent field of a real
  // table, and a field of a function.
  engine::log::Capture log;
  for (const char* name : {"Nope", "Nope.Deeper", "math.nothing", "string.len.x"})
    EXPECT_FALSE(vm().call(name).has_value()) << name;
  EXPECT_TRUE(log.contains("script function not found: Nope.Deeper"));
  EXPECT_EQ(vm().function("Nope"), nullptr);
  EXPECT_TRUE(errors.empty()) << "a missing function is not a script error";
}

TEST_F(VmTest, AScriptErrorIsReportedWithTracebackAndTheHostGoesOn) {
  run(R"lua(
    Game = {}
    local function inner(x) return x.field end
    function Game.Crash() local v = inner(nil) return v end
    function Game.Fine() return 1 end
  )lua");
  EXPECT_FALSE(vm().call("Game.Crash").has_value());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("attempt to index"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("stack traceback"), std::string::npos);
  EXPECT_NE(errors[0].find("test:3:"), std::string::npos) << errors[0];
  EXPECT_EQ(vm().errorCount(), 1u);
  EXPECT_EQ(vm().lastError(), errors[0]);
  // A second call shows that the failure left the VM usable.
  auto fine = vm().call("Game.Fine");
  ASSERT_TRUE(fine && fine->size() == 1);
  EXPECT_EQ(lua_gettop(vm().state()), 1) << "only the VM's handler stays on the main stack";
}

TEST_F(VmTest, HostCallsLeaveTheMainStackAsTheyFoundIt) {
  run("function ok(...) return ... end function bad() error('x') end function yielding() coroutine.yield() end");
  // ok, bad and yielding are called by name in the steps below. yielding yields with no coroutine
  // around it that the host could resume.
  vm().startFrameEvents();
  // An endless routine and an Update handler give the frames step real work. Frame events must be
  // started before FrameEvent is used.
  run("Routine.Start(function() while true do Routine.NextFrame() end end) FrameEvent.Update:Add(function() end)");
  lua_State* L = vm().state();
  // Taken once, after the setup, and not refreshed between steps. A value left behind by one step
  // therefore shows up in the later ones too, so look at the first name that fails.
  const int top = lua_gettop(L);
  engine::log::Capture quiet;
  const std::vector<Value> args{Value(1), Value("s"), Value(engine::ValueList{Value(1)})};
  // The lambdas capture by reference, so args has to outlive this table.
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"call", [&] { vm().call("ok", args); }},
      {"failing call", [&] { vm().call("bad"); }},
      {"yield across the host", [&] { vm().call("yielding"); }},
      {"missing function", [&] { vm().call("missing.fn"); }},
      {"eval", [&] { vm().eval("return 1, 2, 3"); }},
      {"load error", [&] { vm().eval("return +"); }},
      {"callable", [&] { vm().function("ok")->call(args); }},
      {"callable into", [&] {
         // Room for two results, though bad raises and returns none: the failing path of callInto
         // has to restore the stack as well.
         Value r[2];
         vm().function("bad")->callInto(args, r);
       }},
      {"frames", [&] { frames(2); }},
      {"pending routines", [&] { vm().pendingRoutines(); }},
  };
  for (const auto& [name, step] : steps) {
    step();
    EXPECT_EQ(lua_gettop(L), top) << name;
  }
}

TEST_F(VmTest, ErrorsGoToTheEngineLogByDefault) {
  // A second VM, separate from the fixture's, on which this test installs no error handler.
  script::Vm plain;
  engine::log::Capture log;
  EXPECT_FALSE(plain.doString("error('logged by default')"));
  EXPECT_TRUE(log.contains("logged by default"));
}

TEST_F(VmTest, EngineKindsReadTheWorld) {
  world().platform().platform = engine::PlatformId::Android;
  world().platform().deviceModel = "Pixel Test";
  // Three frames of 1/60 second give the frameCount and deltaTime that the script checks.
  frames(3);
  run(R"lua(
    assert(Time.frameCount == 3, "frame count " .. Time.frameCount)
    assert(math.abs(Time.deltaTime - 1 / 60) < 1e-9 and Time.time > 0)
    Time.timeScale = 0.5
    assert(Application.platform == RuntimePlatform.Android and Application.isMobilePlatform)
    assert(SystemInfo.deviceModel == "Pixel Test")
    assert(Screen.width > 0 and Screen.height > 0)
    assert(Application.systemLanguage == SystemLanguage.English)
    Debug.Log("hello", 1, true)
    local r = Random.value
    assert(r >= 0 and r <= 1)
  )lua");
  // The script's write to Time.timeScale has to reach the world, not only the script's own view of
  // it.
  EXPECT_DOUBLE_EQ(world().time().timeScale, 0.5);
  // Quit only raises a flag on the world for the host to act on, which is why the test can go on
  // and read it.
  run("Application.Quit()");
  EXPECT_TRUE(world().quitRequested());
}

TEST_F(VmTest, PlayerPrefsPersistInTheDataFolder) {
  testing_support::TempDir dir;
  {
    // The inner scope destroys this object before the file is opened again below, so the values
    // read there come from disk and not from memory.
    engine::Preferences prefs((dir.path() / "prefs.db").string());
    script::usePreferences(&prefs);
    run(R"lua(
      PlayerPrefs.SetInt("coins", 12)
      PlayerPrefs.SetFloat("volume", 0.25)
      PlayerPrefs.SetString("name", "ada")
      assert(PlayerPrefs.GetInt("coins") == 12 and PlayerPrefs.GetInt("missing", 5) == 5)
      assert(PlayerPrefs.HasKey("name") and not PlayerPrefs.HasKey("nobody"))
    )lua");
    // The script side holds a plain pointer to prefs, which would dangle after the closing brace,
    // so it is cleared first.
    script::usePreferences(nullptr);
  }
  engine::Preferences reopened((dir.path() / "prefs.db").string());
  EXPECT_EQ(reopened.GetInt("coins"), 12);
  EXPECT_FLOAT_EQ(reopened.GetFloat("volume"), 0.25f);
  EXPECT_EQ(reopened.GetString("name"), "ada");
}

}  // namespace
}  // namespace scripttest
