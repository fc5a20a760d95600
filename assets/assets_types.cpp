#include "assets/assets_types.h"

#include "assets/file_util.h"
#include "assets/panel_manager.h"
#include "assets/resource_manager.h"
#include "engine/content/asset_package.h"
#include "engine/core/log.h"
#include "frame/facade.h"
#include "frame/frame_types.h"
#include "frame/game_manager.h"
#include "frame/manager_name.h"

namespace assets {

void registerAssetsTypes() {
  frame::registerFrameTypes();
  engine::registerAssetPackageTypes();
  engine::TypeRegistry& r = engine::registry();
  r.add<ResourceManager>("ResourceManager");
  r.add<PanelManager>("PanelManager");
  r.add<FileUtil>("FileUtil");
  r.add<ResourcesUtil>("ResourcesUtil");

  // The start-up initialises the manager once the content is in place; a manifest that cannot be
  // read is logged there and the game starts without one.
  frame::GameManager::services().initResources = [] {
    auto* rm = frame::AppFacade::Instance().GetManager<ResourceManager>(frame::ManagerName::Resource);
    if (!rm) {
      engine::log::warn("ResourceManager is not registered; asset packages are not initialised");
      return;
    }
    try {
      rm->Initialize();
    } catch (const std::exception& e) {
      engine::log::error("ResourceManager.Initialize: {}", e.what());
    }
  };
}

}  // namespace assets
