/*
 * Registers the network managers with the engine's type registry and hands the game manager two
 * hooks that start and unload the network manager.
 */
#include "net/net_types.h"

#include "engine/core/type_registry.h"
#include "frame/facade.h"
#include "frame/frame_types.h"
#include "frame/game_manager.h"
#include "frame/manager_name.h"
#include "net/data_count_request.h"
#include "net/http_client.h"
#include "net/network_manager.h"

namespace net {

namespace {

NetworkManager* networkManager() {
  return frame::AppFacade::Instance().GetManager<NetworkManager>(frame::ManagerName::Network);
}

}  // namespace

void registerNetTypes() {
  // Runs before the guard, so on every call; the base lookup below relies on the frame types being
  // registered.
  frame::registerFrameTypes();
  static bool done = false;
  if (done) return;
  done = true;
  engine::TypeRegistry& r = engine::registry();
  r.add<NetworkManager>("NetworkManager");
  r.add<DataCountRequest>("DataCountRequest");
  engine::TypeInfo& driver = r.add<EngineCommunicationManager>("EngineCommunicationManager");
  driver.base = r.find<frame::Manager>();

  frame::GameManagerServices& services = frame::GameManager::services();
  // The manager is looked up at each call, not captured, so a hook does nothing while none is
  // registered.
  services.initNetwork = [] {
    if (NetworkManager* n = networkManager()) n->OnInit();
  };
  services.unloadNetwork = [] {
    if (NetworkManager* n = networkManager()) n->Unload();
  };
}

}  // namespace net
