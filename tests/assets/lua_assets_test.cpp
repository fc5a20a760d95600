// The asset classes as scripts see them, through the real script host.
#include <gtest/gtest.h>

#include <fstream>

#include "assets/assets_types.h"
#include "assets/panel_manager.h"
#include "assets/resource_manager.h"
#include "engine/content/asset_package.h"
#include "engine/content/builtin_resources.h"
#include "frame/event_manager.h"
#include "tests/frame/script_host_fixture.h"

namespace {

// Has its own data path and package helper because it derives from the script host fixture and not
// from AssetsTest. The helper creates just the data path itself, so `file` should be a bare name,
// which also becomes the package's name.
struct LuaAssetsTest : script_host_test::ScriptHostTest {
  LuaAssetsTest() {
    assets::registerAssetsTypes();
    frame::AppFacade& f = frame::AppFacade::Instance();
    f.AddManager<frame::EventManager>(frame::ManagerName::Event);
    f.AddManager<assets::ResourceManager>(frame::ManagerName::Resource);
    f.AddManager<assets::PanelManager>(frame::ManagerName::Panel);
    // By now the types are registered and the three managers exist; the scripts below reach both
    // through LuaHelper. Initialize() follows before any test body loads a package.
    lua();
    f.GetManager<assets::ResourceManager>(frame::ManagerName::Resource)->Initialize();
  }
  // Packages and built-in resources are held by the engine and not by this fixture, so they are
  // unloaded here to keep them out of the next test.
  ~LuaAssetsTest() override {
    engine::AssetPackage::UnloadAllAssetBundles(true);
    engine::AssetPackage::UnloadUnusedAssets();
    engine::BuiltinResources::UnloadAll();
  }
  std::filesystem::path dataPath() const { return data.path() / "brightvale"; }
  void package(const std::string& file, const std::vector<engine::AssetInput>& assets) {
    std::filesystem::create_directories(dataPath());
    engine::writeAssetPackage(dataPath() / file, file, assets);
  }
};

// A damaged package and a missing one are told apart: the first raises a script error that names
// the file, the second is simply nil.
TEST_F(LuaAssetsTest, PackageFailuresReachTheScriptAsErrorsFromTheCall) {
  std::filesystem::create_directories(dataPath());
  // The content begins with the zip signature, so a check of the first four bytes alone would
  // accept it.
  std::ofstream(dataPath() / "brokenpanel") << "PK\x03\x04 but nothing after";
  // The request 'broken' becomes the file "brokenpanel" by the naming rule, and that is the name
  // the error must carry.
  const std::string e = errorOf("LuaHelper.GetResManager():LoadAssetBundle('broken')");
  EXPECT_NE(e.find("brokenpanel"), std::string::npos) << e;
  EXPECT_NE(e.find("not a package"), std::string::npos) << e;
  EXPECT_TRUE(eval("LuaHelper.GetResManager():LoadAssetBundle('absent') == nil").asBool());
}

TEST_F(LuaAssetsTest, LoadPrefabCallsTheScriptFunctionWithTheFoundAssets) {
  package("shoppanel", {{"A", engine::AssetKind::Text, "a.txt", "first"}, {"C", engine::AssetKind::Text, "c.txt", "third"}});
  run(R"(
    got = nil
    LuaHelper.GetResManager():LoadPrefab("Shop", {"A", "B", "C"}, function(list) got = list end)
  )");
  // "B" is not in the package and is left out without a gap, so "C" moves up to got[2]. The
  // request "Shop" finds "shoppanel" because the name is lower-cased first.
  EXPECT_EQ(eval("#got").asInt(), 2);
  EXPECT_EQ(eval("got[1].text .. ',' .. got[2].text").asString(), "first,third");
  EXPECT_EQ(eval("LuaHelper.GetResManager():LoadAsset('shop', 'C').text").asString(), "third");
}

TEST_F(LuaAssetsTest, FileUtilFromScripts) {
  data.write("from.txt", "x");
  data.write("to.txt", "y");
  const std::string from = (data.path() / "from.txt").string(), to = (data.path() / "to.txt").string();
  const std::string e = errorOf("FileUtil.CopyFile('" + from + "', '" + to + "', false)");
  EXPECT_NE(e.find("exists"), std::string::npos) << e;
  // A Lua table of byte values is hashed as data: 97, 98, 99 are the characters of "abc", so both
  // calls give the same digest.
  EXPECT_EQ(eval("FileUtil.GetMD5Hash({97, 98, 99})").asString(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(eval("FileUtil.GetMD5HashOfBytes('abc')").asString(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_TRUE(eval("FileUtil.ReadString('" + (data.path() / "none").string() + "') == nil").asBool());
  EXPECT_EQ(eval("FileUtil.GetExtension('a/b.lua')").asString(), ".lua");
}

TEST_F(LuaAssetsTest, AsyncCallbacksRunOnceOnALaterFrame) {
  content.write("Resources/Hello.txt", "hi");
  run(R"(
    seen = {}
    FileUtil.LoadAsync("Hello", function(a) seen[#seen + 1] = a and a.text or "nil" end)
    ResourcesUtil.LoadAsync("Missing", function(a) seen[#seen + 1] = a and a.text or "nil" end)
  )");
  // Still empty after the script has finished, which shows that neither callback ran inside its
  // request.
  EXPECT_EQ(eval("#seen").asInt(), 0);
  tw.frames(3);
  // The missing resource calls back too, with nil, and the request order is kept across FileUtil
  // and ResourcesUtil.
  EXPECT_EQ(eval("table.concat(seen, ',')").asString(), "hi,nil");
}

TEST_F(LuaAssetsTest, TheTemplateLookupCallsViewFactoryLoad) {
  content.write("Resources/views/Fallback.json", R"({"name": "Fallback"})");
  // The function records its arguments in a global, which each later call overwrites. Its answer
  // 42 stands for any result that is no scene object.
  run(R"(
    ViewFactory = {load = function(path, a, b, c)
      args = {path, a == nil, b == nil, c}
      if path == "views/Known" then return GameObject.New("Known") end
      return 42
    end}
  )");
  EXPECT_EQ(eval("FileUtil.load('views/Known').name").asString(), "Known");
  // tostring is needed because table.concat does not accept booleans. The result shows the call as
  // load(path, nil, nil, true), and it must be read before the next load replaces args.
  EXPECT_EQ(eval("table.concat({tostring(args[1]), tostring(args[2]), tostring(args[3]), tostring(args[4])}, ',')").asString(),
            "views/Known,true,true,true");
  EXPECT_EQ(eval("FileUtil.load('views/Fallback').name").asString(), "Fallback") << "not a scene object: the built-in template";
}

// The panel name "UIMain" leads to the package "uimainpanel", the asset "UIMainPanel" and the
// script table of that same name.
TEST_F(LuaAssetsTest, APanelRunsItsScriptTable) {
  package("uimainpanel", {{"UIMainPanel", engine::AssetKind::Template, "p.json", R"({"children": [{"name": "Button"}]})"}});
  // The tag is what makes this object the parent of new panels; the callback reports it through
  // transform.parent.
  engine::GameObject::create("UICamera")->setTag("GuiCamera");
  run(R"(
    calls = {}
    UIMainPanel = {
      Awake = function(go) calls[#calls + 1] = "Awake " .. go.name end,
      Start = function() calls[#calls + 1] = "Start" end,
    }
    local pm = LuaHelper.GetPanelManager()
    pm.UpdateInterval = 2
    pm:CreatePanel("UIMain", function(go) calls[#calls + 1] = "opened " .. go.transform.parent.gameObject.name end)
  )");
  tw.frames(1);
  // Awake comes before the opening callback, so a panel's script is set up by the time its creator
  // hears of it; Start comes last.
  EXPECT_EQ(eval("table.concat(calls, ', ')").asString(), "Awake UIMainPanel, opened UICamera, Start");
  EXPECT_EQ(eval("LuaHelper.GetPanelManager().UpdateInterval").asNumber(), 2.0);
}

}  // namespace
