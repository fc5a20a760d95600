// Util, CTypeFactory and LuaUtil as scripts and host code use them: conversions, paths per platform,
// digests, the script-error report, scene lookups and the table builders.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>

#include "engine/core/game_object.h"
#include "engine/core/platform.h"
#include "engine/render/camera.h"
#include "engine/ui/ui.h"
#include "frame/app_const.h"
#include "frame/event_manager.h"
#include "frame/lua_behaviour.h"
#include "frame/lua_util.h"
#include "frame/util.h"
#include "script/engine_kinds.h"
#include "tests/frame/script_host_fixture.h"

using engine::Value;
using engine::ValueList;
using script_host_test::ScriptHostTest;

namespace {
// Adds nothing to the base fixture; the separate type gives these tests a suite name of their own.
struct UtilTest : ScriptHostTest {};
}  // namespace

// ---- conversions ----

TEST_F(UtilTest, ConversionsRoundHalvesToEvenAndSaturate) {
  struct Case {
    const char* lua;
    double expected;
  };
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Float keeps two decimals by the
  // same rule, so 0.125, which is 12.5 hundredths, gives 0.12, and 0.375, which is 37.5, gives
  // 0.38. Out-of-range values stop at the 32-bit limits instead of wrapping, and nil counts as 0.
  const Case cases[] = {
      {"Util.Int(2.5)", 2},
      {"Util.Int(3.5)", 4},
      {"Util.Int(-2.5)", -2},
      {"Util.Int(2.4999)", 2},
      {"Util.Int('12')", 12},
      {"Util.Int(' 7 ')", 7},
      {"Util.Int(true)", 1},
      {"Util.Int(nil)", 0},
      {"Util.Int(1e20)", std::numeric_limits<std::int32_t>::max()},
      {"Util.Int(-1e20)", std::numeric_limits<std::int32_t>::min()},
      {"Util.Long(2^40 + 0.5)", 1099511627776.0},
      {"Util.Long('-9000000000')", -9000000000.0},
      {"Util.Float(3.14159)", 3.14},
      {"Util.Float(0.125)", 0.12},   // a float half: to even
      {"Util.Float(0.375)", 0.38},
      {"Util.Float(2.675)", 2.67},   // 2.675 as a float is 2.67499995...
      {"Util.Float(-1.005)", -1.0},
      {"Util.Float('7.456')", 7.46},
      {"Util.Float(false)", 0},
  };
  // The allowed difference grows with the expected value; its fixed part of 1e-9 keeps the
  // comparison workable where the expected value is 0.
  for (const Case& c : cases) {
    const Value v = eval(c.lua);
    ASSERT_TRUE(v.isNumber()) << c.lua;
    // Float answers a 32-bit float: compare at that precision.
    EXPECT_NEAR(v.asNumber(), c.expected, std::abs(c.expected) * 1e-7 + 1e-9) << c.lua;
  }
  EXPECT_NE(errorOf("Util.Int('twelve')").find("cannot convert \"twelve\""), std::string::npos);
  EXPECT_NE(errorOf("Util.Float({})").find("cannot convert"), std::string::npos);
  // The whole text has to be a number. A leading 12 is not enough, although blanks around a number
  // are accepted above.
  EXPECT_NE(errorOf("Util.Int('12abc')").find("cannot convert"), std::string::npos);
}

TEST_F(UtilTest, RandomHasAnIntegerAndAFloatForm) {
  std::set<int> ints;
  bool fraction = false;
  // With 400 draws from three values, missing one of them by chance is practically impossible, so
  // the exact set comparison below is stable.
  for (int i = 0; i < 400; ++i) {
    const Value n = eval("Util.Random(1, 4)");
    ASSERT_TRUE(n.isNumber());
    ints.insert(static_cast<int>(n.asNumber()));
    EXPECT_EQ(n.asNumber(), std::floor(n.asNumber()));
    // Fractional bounds select the float form, while the whole bounds above select the integer
    // one.
    const double f = eval("Util.Random(0.5, 1.5)").asNumber();
    EXPECT_GE(f, 0.5);
    EXPECT_LE(f, 1.5);
    // A single float draw could happen to be whole, so it is enough that one of the 400 has a
    // fraction.
    fraction = fraction || f != std::floor(f);
  }
  EXPECT_EQ(ints, (std::set<int>{1, 2, 3}));  // max is exclusive
  EXPECT_TRUE(fraction);
  // With an exclusive maximum the range 5 to 5 is empty; the minimum is returned rather than an
  // error.
  EXPECT_EQ(eval("Util.Random(5, 5)"), Value(5));
  // Reversed bounds are treated like an empty range and give the first argument.
  EXPECT_EQ(frame::Util::Random(9, 3), 9);
}

TEST_F(UtilTest, UidIsThePartAfterTheLastUnderscore) {
  // Without an underscore the whole text is the answer, and with one at the very end the answer is
  // empty.
  const std::pair<const char*, const char*> cases[] = {
      {"player_1234", "1234"}, {"a_b_c", "c"}, {"plain", "plain"}, {"trailing_", ""}, {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(frame::Util::Uid(in), out) << in;
  EXPECT_EQ(eval("Util.Uid('player_1234')"), Value("1234"));
}

TEST_F(UtilTest, GetTimeIsMillisecondsSinceTheEpoch) {
  // Read before the call, so the script's time cannot be smaller unless the clock is set back. A
  // double holds millisecond counts of this size exactly, which makes the comparison sound.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const double t = eval("Util.GetTime()").asNumber();
  EXPECT_GE(t, static_cast<double>(before));
  // The upper bound leaves five seconds for a slow machine, yet still catches a result in another
  // unit such as microseconds.
  EXPECT_LT(t, static_cast<double>(before) + 5000);
}

// ---- paths ----

TEST_F(UtilTest, DataPathIsThePersistentFolderAndTheAppNameOnEveryPlatform) {
  for (engine::PlatformId p : {engine::PlatformId::Android, engine::PlatformId::IPhone, engine::PlatformId::Editor,
                               engine::PlatformId::Desktop}) {
    tw->platform().platform = p;
    tw->platform().dataFolder = "/games/save";
    EXPECT_EQ(frame::Util::DataPath(), "/games/save/brightvale/") << engine::platformName(p);
    // A folder that already ends in a slash must not get a second one, so both spellings give the
    // same path.
    tw->platform().dataFolder = "/games/save/";
    EXPECT_EQ(frame::Util::DataPath(), "/games/save/brightvale/") << engine::platformName(p);
  }
  // DataPath is read as a property, without parentheses, whereas AppContentPath and
  // GetRelativePath below are called.
  EXPECT_EQ(eval("Util.DataPath"), Value("/games/save/brightvale/"));
  // Given without a slash at the end; both content paths must add it so that a file name can be
  // appended directly.
  tw->platform().contentFolder = "/pkg/content";
  EXPECT_EQ(eval("Util.AppContentPath()"), Value("/pkg/content/"));
  EXPECT_EQ(eval("Util.GetRelativePath()"), Value("/pkg/content/"));
  // Without a data folder nothing points at the file-system root.
  tw->platform().dataFolder.clear();
  // Simply joining the parts would give "/brightvale/" here, an absolute path, so an empty folder
  // has to give an empty path.
  EXPECT_EQ(frame::Util::DataPath(), "");
  EXPECT_FALSE(frame::Util::isUsePVR2());
}

TEST_F(UtilTest, FileQuestionsLookAtTheRealFolders) {
  EXPECT_EQ(eval("Util.isUsePVR2()"), Value(false));
  // The marker is an empty file in the app's folder below the data folder: its existence counts,
  // not its content.
  data.write("brightvale/pvr2_abresources", "");
  EXPECT_EQ(eval("Util.isUsePVR2()"), Value(true));
  // The two download questions must not be answered by the marker written above.
  EXPECT_EQ(eval("Util.isDownloadPVR2() or Util.isDownloadPVR2Scene()"), Value(false));
  EXPECT_EQ(eval("Util.CheckEnvironment()"), Value(true));

  // The length is passed explicitly because the text contains a zero byte, at which a plain C
  // string would end. Four bytes, the zero and three more make 8, so the script's length of 8
  // shows that nothing was cut off.
  const auto file = data.write("notes.txt", std::string("line\0two", 8));
  EXPECT_EQ(eval("#Util.GetFileText('" + file.string() + "')"), Value(8));
  engine::log::Capture log;
  // A file that cannot be read gives nil and a log entry with its name, not a script error.
  EXPECT_EQ(eval("Util.GetFileText('" + (data.path() / "none.txt").string() + "')"), Value());
  EXPECT_TRUE(log.contains("none.txt"));

  // Only the editor checks the content folder.
  EXPECT_EQ(eval("Util.CheckRuntimeFile()"), Value(0));
  // The content folder is unchanged from the check above, which answered 0; switching to the
  // editor alone turns the answer into -1. The steps below then fill the folder until the check
  // passes.
  tw->platform().platform = engine::PlatformId::Editor;
  EXPECT_EQ(eval("Util.CheckRuntimeFile()"), Value(-1));  // empty
  content.write("scenes/start.json", "{}");
  EXPECT_EQ(eval("Util.CheckRuntimeFile()"), Value(-1));  // no files.txt
  content.write("files.txt", "scenes/start.json\n");
  EXPECT_EQ(eval("Util.CheckRuntimeFile()"), Value(0));
  // A folder that does not exist is reported by the same -1 as an incomplete one.
  tw->platform().contentFolder = (content.path() / "missing").string();
  EXPECT_EQ(eval("Util.CheckRuntimeFile()"), Value(-1));
}

TEST_F(UtilTest, ReachabilityReadsThePlatform) {
  // Carrier data counts as a network but not as Wi-Fi; the local network counts as both.
  const std::tuple<engine::Reachability, bool, bool> cases[] = {
      {engine::Reachability::NotReachable, false, false},
      {engine::Reachability::ViaCarrierData, true, false},
      {engine::Reachability::ViaLocalAreaNetwork, true, true}};
  for (const auto& [r, net, wifi] : cases) {
    tw->platform().overrideReachability(r);
    EXPECT_EQ(eval("Util.NetAvailable"), Value(net)) << engine::networkName(r);
    EXPECT_EQ(eval("Util.IsWifi"), Value(wifi)) << engine::networkName(r);
  }
}

// ---- digests ----

TEST_F(UtilTest, Md5OfTextsAndFiles) {
  EXPECT_EQ(eval("Util.md5('')"), Value("d41d8cd98f00b204e9800998ecf8427e"));
  EXPECT_EQ(eval("Util.md5('The quick brown fox jumps over the lazy dog')"), Value("9e107d9d372bb6826bd81d3542a419d6"));
  // The doubled backslashes leave the escapes for Lua, which reads them as decimal byte values.
  // The digest is therefore taken over these six bytes, not over characters.
  EXPECT_EQ(eval("Util.md5('\\228\\184\\173\\230\\150\\135')"), Value("a7bac2239fcdcb3a067903d8077c4a07"));  // UTF-8
  // The literal is split before the c because a hex escape takes every hex digit that follows, and
  // c is one. The length 5 keeps the zero byte and what comes after it.
  const auto file = data.write("blob.bin", std::string("a\0b\xff" "c", 5));
  EXPECT_EQ(eval("Util.md5file('" + file.string() + "')"), Value("d23ee5156af1b51655cea27bbb6361a9"));
  EXPECT_EQ(frame::Util::md5file(file.string()), "d23ee5156af1b51655cea27bbb6361a9");

  const std::string missing = (data.path() / "gone.bin").string();
  const std::string message = errorOf("Util.md5file('" + missing + "')");
  // rfind with position 0 can match at the very start only, so this checks that the message begins
  // with the prefix, with no script location put in front.
  EXPECT_EQ(message.rfind("md5file() fail, error:", 0), 0u) << message;
  EXPECT_NE(message.find("gone.bin"), std::string::npos);
  // Host code gets the same failure as a std::runtime_error with the same prefix. The ADD_FAILURE
  // line is reached only if nothing was thrown.
  try {
    frame::Util::md5file(missing);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("md5file() fail, error:", 0), 0u) << e.what();
  }
  // A folder exists but has no bytes to digest, so it must fail like a missing file.
  EXPECT_NE(errorOf("Util.md5file('" + data.str() + "')").rfind("md5file() fail, error:", 0), std::string::npos);
}

// ---- the script-error report ----

TEST_F(UtilTest, CatchLuaExceptionDispatchesTheReportWithItsFourValues) {
  // The bus has to be there before the script below asks for it to add its listener.
  frame::AppFacade::Instance().AddManager<frame::EventManager>(frame::ManagerName::Event);
  // A fixed time makes the second reported value predictable. The source is not tied to one
  // manager object, so it is taken back at the end of the test.
  frame::EventManager::setServerTimeSource([] { return std::int64_t{1700000000}; });
  frame::AppConst::set_game_version("1.0.0.161");
  // The count is stored beside the values because the length of a table with nils in it is not
  // reliable; the four values themselves take the places 1 to 4.
  run(R"(reports = {}
         LuaHelper.GetEventManager():addListener("lua_exception_event", function(...)
           reports[#reports + 1] = {n = select("#", ...), ...}
         end))");
  // The fourth value is 1 on Android and 2 on the other platforms tested, the editor and the
  // desktop included.
  const std::pair<engine::PlatformId, int> platforms[] = {{engine::PlatformId::Android, 1},
                                                          {engine::PlatformId::IPhone, 2},
                                                          {engine::PlatformId::Editor, 2},
                                                          {engine::PlatformId::Desktop, 2}};
  for (const auto& [p, code] : platforms) {
    tw->platform().platform = p;
    run("Util.catchLuaException('attempt to call nil', 'Main.lua:3: in main chunk')");
    EXPECT_EQ(eval("reports[#reports].n"), Value(4));
    EXPECT_EQ(eval("reports[#reports][4]"), Value(code)) << engine::platformName(p);
  }
  // The doubled backslash puts the two characters backslash and n into the expected text, so the
  // report stays on one line.
  const std::string expected =
      "------ Lua error begin ------\\nattempt to call nil\\n ++ stack is : Main.lua:3: in main chunk"
      "----- Lua error end -----";
  EXPECT_EQ(eval("reports[1][1]"), Value(expected));
  // Here Lua itself turns the escape into a real line break and searches for it as plain text; nil
  // means that none was found.
  EXPECT_EQ(eval("reports[1][1]:find('\\n', 1, true)"), Value());  // no line break in it
  EXPECT_EQ(eval("reports[1][2]"), Value(1700000000));
  EXPECT_EQ(eval("reports[1][3]"), Value("1.0.0.161"));
  // An error handler that has no stack text still reports.
  run("Util.catchLuaException('only a message', nil)");
  // A nil stack leaves its place empty, and the closing mark follows directly after "stack is : ".
  EXPECT_EQ(eval("reports[#reports][1]"),
            Value("------ Lua error begin ------\\nonly a message\\n ++ stack is : ----- Lua error end -----"));
  frame::EventManager::setServerTimeSource(nullptr);
}

// ---- scene lookups ----

TEST_F(UtilTest, ChildPeerGetAddAndClearChildWorkOnTheHierarchy) {
  // The tree is Panel with the children Title and Buttons, and Buttons holds Ok and Cancel. The
  // paths below are relative to the object passed in.
  auto* panel = engine::GameObject::create("Panel");
  engine::GameObject::create("Title", panel);
  auto* buttons = engine::GameObject::create("Buttons", panel);
  auto* ok = engine::GameObject::create("Ok", buttons);
  engine::GameObject::create("Cancel", buttons);
  // Kept as a global because the later run and eval calls are separate chunks and could not see a
  // local.
  run("panel = GameObject.Find('Panel')");

  EXPECT_EQ(eval("Util.Child(panel, 'Buttons/Ok').name"), Value("Ok"));
  EXPECT_EQ(eval("Util.Child(panel.transform, 'Title').name"), Value("Title"));
  EXPECT_EQ(eval("Util.Child(panel, 'Nope')"), Value());
  // Peer starts from the parent of its argument: Title's parent is Panel, and from there the path
  // leads to Buttons/Cancel.
  EXPECT_EQ(eval("Util.Peer(Util.Child(panel, 'Title'), 'Buttons/Cancel').name"), Value("Cancel"));
  EXPECT_EQ(eval("Util.Peer(panel, 'Title')"), Value());  // a root has no parent
  EXPECT_EQ(eval("Util.Child(nil, 'Title')"), Value());

  // Add replaces every component of the class; Get takes a class table or its name.
  run("first = Util.Add(Util.Child(panel, 'Buttons/Ok'), ObjectCollection)");
  // The class is given by name this time, and it must still replace the component that was added
  // through the class table.
  run("second = Util.Add(Util.Child(panel, 'Buttons/Ok'), 'ObjectCollection')");
  EXPECT_EQ(eval("Util.Get(panel, 'Buttons/Ok', ObjectCollection) == second"), Value(true));
  // Asked before a frame has run, so the lookup has to give the new component right away and not
  // the replaced one.
  EXPECT_EQ(eval("Util.Get(panel, 'Buttons/Ok', 'ObjectCollection') == first"), Value(false));
  EXPECT_EQ(eval("Util.Get(panel, 'Title', 'ObjectCollection')"), Value());
  EXPECT_EQ(eval("Util.Add(panel, 'Transform')"), Value());  // never a second transform
  EXPECT_EQ(eval("Util.Add(panel, 'NoSuchClass')"), Value());
  tw.frames(1);
  // The frame above lets the removal complete; after it exactly one component remains, and the
  // script's old reference counts as null.
  EXPECT_EQ(ok->GetComponents(*engine::registry().find("ObjectCollection")).size(), 1u);
  EXPECT_EQ(eval("LuaHost.IsNull(first)"), Value(true));
  // The host's template form follows the same kind of path and also finds the transform every
  // object has.
  EXPECT_EQ(frame::Util::Get<engine::Transform>(panel, "Buttons/Ok"), ok->transform());

  run("Util.ClearChild(panel)");
  // The children are counted after a frame, when their removal is complete.
  tw.frames(1);
  EXPECT_EQ(panel->transform()->childCount(), 0u);
}

TEST_F(UtilTest, TheCameraRectIsWhatTheCameraSeesCentredAndEnlarged) {
  // The screen size is shared by the whole process, so the test saves it here and puts it back in
  // its last line.
  const glm::vec2 before = engine::ui::screenSize();
  engine::ui::setScreenSize({1920, 1080});
  auto* go = engine::GameObject::create("BoardCamera");
  go->transform()->setPosition({10, 4, -10});
  // The orthographic size is half the visible height, so 5 means 10 units from bottom to top.
  go->AddComponent<engine::Camera>()->orthographicSize = 5;
  // From a script, as the scripts pass it: the camera, then the margins.
  run(R"(local r = Util.GetCameraRect(GameObject.Find("BoardCamera"):GetComponent(Camera), 2, 1)
         rect = {r.x, r.y, r.width, r.height})");
  // The visible width is the height times the aspect ratio, 10 * 1920 / 1080 = 17.78, and the
  // margin of 2 makes it 19.78. The margins are totals, shared between both sides: the height is
  // 10 + 1 = 11, and the lower edge lies at 4 - 5.5 = -1.5.
  const float width = 2 + 1920.0f / 1080.0f * 5 * 2;
  const float expected[] = {10 - width / 2, 4 - 5.5f, width, 11};
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(eval("rect[" + std::to_string(i + 1) + "]").asNumber(), expected[i], 1e-4) << "entry " << i + 1;
  EXPECT_EQ(frame::Util::GetCameraRect(nullptr, 2, 1), engine::Rect{}) << "no camera, no rectangle";
  engine::ui::setScreenSize(before);
}

// ---- CTypeFactory ----

TEST_F(UtilTest, CreatePositionTurnsRowColumnPairsIntoPoints) {
  // A pair is row then column, while a point is x then y, so the two swap places: row 3, column 5
  // becomes x 5, y 3, and z is 0.
  EXPECT_EQ(eval("CTypeFactory.CreatePosition({{3, 5}})[1]"), Value(glm::vec3(5, 3, 0)));
  EXPECT_EQ(eval("#CTypeFactory.CreatePosition({{3, 5}, {0, 1}, {'2', '4'}})"), Value(3));
  EXPECT_EQ(eval("CTypeFactory.CreatePosition({{3, 5}, {0, 1}, {'2', '4'}})[3]"), Value(glm::vec3(4, 2, 0)));
  EXPECT_EQ(eval("CTypeFactory.CreatePositionFloat({{1.5, 2.25}})[1]"), Value(glm::vec3(2.25f, 1.5f, 0)));
  // An empty table gives nil, the same as no table, so scripts have to check the result before
  // they index it.
  EXPECT_EQ(eval("CTypeFactory.CreatePosition({})"), Value());
  EXPECT_EQ(eval("CTypeFactory.CreatePosition(nil)"), Value());
  // The error names the pair by its position counted from 1. The integer form refuses 1.5, a value
  // that CreatePositionFloat accepts.
  EXPECT_NE(errorOf("CTypeFactory.CreatePosition({{1, 2}, {1.5, 2}})").find("pair 2"), std::string::npos);
  EXPECT_NE(errorOf("CTypeFactory.CreatePosition({{1, 2}, 7})").find("pair 2"), std::string::npos);
  EXPECT_NE(errorOf("CTypeFactory.CreatePositionFloat({{'x', 2}})").find("pair 1"), std::string::npos);
}

TEST_F(UtilTest, Create2x2IntFillsRowByRowAsFarAsTheValuesGo) {
  struct Case {
    const char* input;
    const char* rows;  // rows joined by "|", or "nil"
  };
  // The first two entries are the number of rows and columns, and the rest are the values. In {2,
  // 2, 7} just one of four cells has a value, so the others are 0. A size of {0, 5} gives a grid
  // without rows, whereas fewer than two entries give nil.
  const Case cases[] = {
      {"{2, 3, 1, 2, 3, 4, 5, 6}", "1,2,3|4,5,6"},
      {"{2, 2, 7}", "7,0|0,0"},
      {"{2, 2}", "0,0|0,0"},
      {"{1, 2, 1, 2, 3}", "1,2"},  // extra values are left over
      {"{0, 5}", ""},
      {"{3}", "nil"},
      {"{}", "nil"},
  };
  // The helper writes nil as a word, so that a missing grid can be told from a grid without rows,
  // which becomes an empty text.
  run(R"(function show(grid)
           if grid == nil then return "nil" end
           local rows = {}
           for i, row in ipairs(grid) do rows[i] = table.concat(row, ",") end
           return table.concat(rows, "|")
         end)");
  for (const Case& c : cases) EXPECT_EQ(eval(std::string("show(CTypeFactory.Create2x2Int(") + c.input + "))"), Value(c.rows)) << c.input;
  EXPECT_NE(errorOf("CTypeFactory.Create2x2Int({-1, 2})").find("grid of -1 x 2"), std::string::npos);
  // This size would need ten thousand million cells, more than a 32-bit count can hold, so it must
  // end in an error and not in an attempt to build it.
  EXPECT_NE(errorOf("CTypeFactory.Create2x2Int({100000, 100000})").find("grid"), std::string::npos);
  // Entries are counted over the whole list, the two sizes included, so the first value is entry
  // 3.
  EXPECT_NE(errorOf("CTypeFactory.Create2x2Int({1, 2, 'x'})").find("entry 3"), std::string::npos);
}

TEST_F(UtilTest, ListBuildersCopy) {
  // The source is changed after the list is built; a list that shared its storage would then begin
  // with 0 instead of 4.
  run("src = {4, 5, 6} ints = CTypeFactory.CreateIntList(src) src[1] = 0");
  EXPECT_EQ(eval("table.concat(ints, ',')"), Value("4,5,6"));
  // Called with no argument at all, it gives an empty list to fill, while an empty table or an
  // explicit nil gives nil.
  EXPECT_EQ(eval("#CTypeFactory.CreateList()"), Value(0));
  EXPECT_EQ(eval("CTypeFactory.CreateList({})"), Value());
  EXPECT_EQ(eval("CTypeFactory.CreateList(nil)"), Value());
  EXPECT_EQ(eval("CTypeFactory.CreateList({'a', 2, true})[3]"), Value(true));
}

// ---- LuaUtil ----

TEST(LuaUtilTest, IntegersParseFromTheirTextAndFailuresNameTheReader) {
  using frame::LuaUtil;
  // The number 12.0 is accepted because it has no fraction, and a text may carry blanks around it
  // or a plus sign.
  const std::pair<Value, int> good[] = {{Value("12"), 12}, {Value(12), 12}, {Value(12.0), 12}, {Value(" -7 "), -7},
                                        {Value("+3"), 3}};
  for (const auto& [v, n] : good) EXPECT_EQ(LuaUtil::GetIntByLua(v), n) << v.describe();

  // A missing value has a message of its own; fractions, words, booleans and numbers too large for
  // an int share the other. The texts are compared exactly, including the blank at their end.
  const std::pair<Value, const char*> bad[] = {
      {Value(), "[LuaUtil >> [GetIntByLua]] v == null "},
      {Value("1.5"), "[LuaUtil >> [GetIntByLua]] v != number "},
      {Value(1.5), "[LuaUtil >> [GetIntByLua]] v != number "},
      {Value("abc"), "[LuaUtil >> [GetIntByLua]] v != number "},
      {Value("99999999999"), "[LuaUtil >> [GetIntByLua]] v != number "},
      {Value(true), "[LuaUtil >> [GetIntByLua]] v != number "},
  };
  for (const auto& [v, message] : bad) {
    try {
      LuaUtil::GetIntByLua(v);
      // Reached only when the reader accepted the value, which would otherwise pass unnoticed
      // because the comparison sits in the handler.
      ADD_FAILURE() << v.describe();
    } catch (const frame::LuaUtilError& e) {
      EXPECT_STREQ(e.what(), message) << v.describe();
    }
  }
}

TEST(LuaUtilTest, VectorsAndRectanglesReadTheFirstEntries) {
  using frame::LuaUtil;
  // The third entry is ignored, and the text "2" is read as a number like the others.
  EXPECT_EQ(LuaUtil::GetVector2ByList(Value(ValueList{1, "2", 9})), glm::ivec2(1, 2));
  EXPECT_EQ(LuaUtil::GetVector3ByList(Value(ValueList{1, 2, 3})), glm::ivec3(1, 2, 3));
  EXPECT_EQ(LuaUtil::GetRectByList(Value(ValueList{1, 2, 30, 40})), (engine::Rect{1, 2, 30, 40}));
  EXPECT_EQ(LuaUtil::GetRectIntByList(Value(ValueList{1, 2, 30, 40})), (frame::RectInt{1, 2, 30, 40}));

  // Runs one reader and returns its error text. A reader that does not throw gives "no error",
  // which matches none of the expected messages and so fails the check.
  auto message = [](auto read, const Value& v) {
    try {
      read(v);
    } catch (const frame::LuaUtilError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // A list with too few entries is answered with the same message as a missing one, so the text
  // does not tell the two apart.
  const Value shortList(ValueList{1});
  EXPECT_EQ(message(&LuaUtil::GetVector2ByList, Value()), "[LuaUtil >> [GetVector2ByList]] data == null ");
  EXPECT_EQ(message(&LuaUtil::GetVector2ByList, shortList), "[LuaUtil >> [GetVector2ByList]] data == null ");
  EXPECT_EQ(message(&LuaUtil::GetVector3ByList, Value(ValueList{1, 2})), "[LuaUtil >> [GetVector3ByList]] data == null ");
  EXPECT_EQ(message(&LuaUtil::GetRectByList, shortList), "[LuaUtil >> [GetRectByList]] data == null ");
  EXPECT_EQ(message(&LuaUtil::GetRectIntByList, shortList), "[LuaUtil >> [GetRectByList]] data == null ");
  // The list is long enough here, so the failure comes from reading the entry, and the message
  // names GetIntByLua instead of the vector reader.
  EXPECT_EQ(message(&LuaUtil::GetVector2ByList, Value(ValueList{1, "x"})), "[LuaUtil >> [GetIntByLua]] v != number ");
}
