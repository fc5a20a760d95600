/*
 * Brings the frame up and then carries socket traffic into the scripts. StartUpCommand adds the
 * view if wanted, registers SocketCommand and attaches the managers one after another. From then
 * on a message named DISPATCH_MESSAGE creates a SocketCommand, which checks the shape of the body
 * and passes it to the script side.
 */
#include "frame/commands.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "frame/app_view.h"
#include "frame/empty_managers.h"
#include "frame/event_manager.h"
#include "frame/facade.h"
#include "frame/manager_name.h"
#include "frame/noti_const.h"
#include "frame/object_pool_manager.h"
#include "frame/pending_managers.h"
#include "frame/script_bridge.h"
#include "frame/timer_manager.h"

namespace frame {

void StartUpCommand::Execute(const Message&) {
  // The environment check always holds on this host, so there is nothing to refuse.
  AppFacade& facade = AppFacade::Instance();

  // The diagnostic view, only when the scene asks for it.
  if (engine::GameObject* generator = engine::GameObject::Find("GlobalGenerator"))
    if (!generator->GetComponent<AppView>()) generator->AddComponent<AppView>();

  // Registered ahead of the managers, so a dispatch message sent from one of their Awake calls
  // already has its command.
  facade.RegisterCommand<SocketCommand>(std::string(NotiConst::DISPATCH_MESSAGE));

  // The order matters: each manager's Awake runs inside AddManager. Managers that other libraries
  // provide are added by their registered class name.
  facade.AddManager<LuaManager>(ManagerName::Lua);
  facade.AddManager(ManagerName::Panel, "PanelManager");
  facade.AddManager(ManagerName::CorvaneSdk, "CorvaneSDKInitManager");
  facade.AddManager(ManagerName::Sound, "SoundManager");
  facade.AddManager<TimerManager>(ManagerName::Timer);
  facade.AddManager(ManagerName::Network, "NetworkManager");
  facade.AddManager(ManagerName::DCR, "DataCountRequest");
  facade.AddManager(ManagerName::Resource, "ResourceManager");
  facade.AddManager(ManagerName::Thread, "ThreadManager");
  facade.AddManager(ManagerName::webclient, "WebClientManager");
  facade.AddManager<ObjectPoolManager>(ManagerName::ObjectPool);
  facade.AddManager<EventManager>(ManagerName::Event);
  facade.AddManager<DataManager>(ManagerName::Data);
  facade.AddManager(ManagerName::Input, "InputManager");
  facade.AddManager<LocalizationManager>(ManagerName::Localization);
  facade.AddManager<SecurityManager>(ManagerName::Security);
  facade.AddManager<TeachManager>(ManagerName::Teach);
  facade.AddManager<SocialManager>(ManagerName::Social);
  facade.AddManager<AdManager>(ManagerName::Ad);
  facade.AddManager(ManagerName::FB, "FacebookManager2");
  facade.AddManager(ManagerName::Plot, "PlotManager");
  // A manager that reads others in its Awake has to stand after them, since the accessors of Base
  // answer null for a name not yet registered. That null is not kept, so calls made after start-up
  // still find the manager.
  facade.AddManager<GameManager>(ManagerName::Game);
}

void SocketCommand::Execute(const Message& message) {
  // A nil body is dropped without a log line, unlike other bodies of the wrong shape.
  if (message.Body.isNil()) return;
  const engine::Value& body = message.Body;
  // Only the count is checked, not the entry types: [7, buffer] goes on as OnSocket(7, buffer),
  // while a list of three is logged and dropped.
  if (body.kind() != engine::ValueKind::List || body.asList().size() != 2) {
    engine::log::warn("SocketCommand: the body must be [key, buffer], got {}", body.describe());
    return;
  }
  ScriptBridge::call("Network", "OnSocket", body.asList());
}

}  // namespace frame
