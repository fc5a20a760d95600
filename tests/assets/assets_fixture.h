// A frame test with a data folder, the event bus and the asset managers on the "GameManager" object,
// and helpers that write package files into the data folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/assets_types.h"
#include "assets/panel_manager.h"
#include "assets/resource_manager.h"
#include "engine/content/asset_package.h"
#include "engine/content/builtin_resources.h"
#include "frame/event_manager.h"
#include "frame/facade.h"
#include "frame/manager_name.h"
#include "tests/frame/frame_fixture.h"
#include "tests/support/test_world.h"

namespace assets_test {

struct AssetsTest : frame_test::FrameTest {
  testing_support::TempDir data, content;

  AssetsTest() {
    assets::registerAssetsTypes();
    tw->platform().dataFolder = data.str();
    tw->platform().contentFolder = content.str();
    frame::AppFacade& f = frame::AppFacade::Instance();
    f.AddManager<frame::EventManager>(frame::ManagerName::Event);
    f.AddManager<assets::ResourceManager>(frame::ManagerName::Resource);
    f.AddManager<assets::PanelManager>(frame::ManagerName::Panel);
  }
  ~AssetsTest() override {
    engine::AssetPackage::UnloadAllAssetBundles(true);
    engine::AssetPackage::UnloadUnusedAssets();
    engine::BuiltinResources::UnloadAll();
  }

  assets::ResourceManager& rm() {
    return *frame::AppFacade::Instance().GetManager<assets::ResourceManager>(frame::ManagerName::Resource);
  }
  assets::PanelManager& panels() {
    return *frame::AppFacade::Instance().GetManager<assets::PanelManager>(frame::ManagerName::Panel);
  }
  frame::EventManager& bus() {
    return *frame::AppFacade::Instance().GetManager<frame::EventManager>(frame::ManagerName::Event);
  }
  // Util.DataPath.
  std::filesystem::path dataPath() const { return data.path() / "brightvale"; }

  // A package file at <data path>/<file> named like the file's last segment, holding `assets`.
  void package(const std::string& file, const std::vector<engine::AssetInput>& assets, std::string name = {}) {
    std::filesystem::create_directories((dataPath() / file).parent_path());
    if (name.empty()) name = std::filesystem::path(file).filename().string();
    engine::writeAssetPackage(dataPath() / file, name, assets);
  }
  // A package with one text asset whose text is `text`.
  void textPackage(const std::string& file, const std::string& asset, const std::string& text) {
    package(file, {{asset, engine::AssetKind::Text, asset + ".txt", text}});
  }
  // The manifest package of the platform folder ("iOS" for the desktop platform of tests).
  void manifest(const std::string& json, const std::string& folder = "iOS") {
    package("activity/" + folder,
            {{"AssetBundleManifest", engine::AssetKind::Manifest, "AssetBundleManifest.json", json}});
  }
  // The text of the text asset `asset` in the package `p`, or "<none>".
  static std::string textOf(engine::Object* o) {
    auto* t = dynamic_cast<engine::TextAsset*>(o);
    return t ? t->text() : "<none>";
  }
  // The names of the table's live entries and of its dead ones (prefixed with "dead:"), sorted.
  std::vector<std::string> table() {
    std::vector<std::string> out;
    for (const auto& [name, ref] : rm().bundles) out.push_back(ref ? name : "dead:" + name);
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace assets_test
