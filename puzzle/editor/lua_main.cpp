/*
 * Starts the editor's framework and brings the editor scene back after test play. The first
 * LuaMain to awake becomes the current one and creates the facade, whose START_UP command adds the
 * managers. The game manager runs the level list script, and initLCMain then hands the script's
 * results to the level list, the load code and the onDataLoadComplete listeners. At startup that
 * step has to wait for both the script and the manager's Start, whichever comes last.
 */
#include "puzzle/editor/lua_main.h"

#include <algorithm>

#include "engine/content/scene_loader.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/app_view.h"
#include "frame/commands.h"
#include "frame/event_manager.h"
#include "frame/frame_types.h"
#include "frame/lua_manager.h"
#include "frame/manager_name.h"
#include "frame/noti_const.h"
#include "frame/object_pool_manager.h"
#include "frame/pending_managers.h"
#include "frame/timer_manager.h"
#include "frame/util.h"
#include "puzzle/editor/editor_status.h"
#include "puzzle/editor/game_value.h"
#include "puzzle/editor/lc_main.h"

namespace lc {

namespace {
engine::Ref<LuaMain>& currentMain() {
  static engine::Ref<LuaMain> main;
  return main;
}
}  // namespace

LuaMain* LuaMain::current() { return currentMain().get(); }

void LuaMain::Awake() {
  // A LuaMain that awakes while another is alive removes its own object and leaves the first in
  // charge.
  if (LuaMain* running = current(); running && running != this) {
    engine::Destroy(gameObject());
    return;
  }
  // Set before the facade is created, because the game manager it adds looks up current().
  currentMain() = engine::Ref<LuaMain>(this);
  LCFacade::Instance();
}

void LuaMain::OnDestroy() {
  // The duplicate destroyed in Awake() comes here too; the test keeps it from clearing the other's
  // Ref.
  if (current() == this) currentMain() = nullptr;
}

void LuaMain::loadHollow() {
  engine::World& w = engine::World::current();
  const std::string folder = w.platform().contentFolder;
  // The load is only requested here and may outlast this object, so the lambda keeps a Ref and
  // asks it again after the scene is in.
  engine::Ref<LuaMain> self(this);
  w.requestSceneLoad([self, folder] {
    try {
      engine::SceneLoader(folder).loadScene(kEditorScene);
    } catch (const engine::ContentError& e) {
      engine::log::error("LuaMain.loadHollow: {}", e.what());
      return;
    }
    LuaMain* main = self.get();
    if (!main) return;
    GameValue::setTool(ChangeType::empty, -1, false);
    // Fills the new scene's level list, so it must come before the search in _level below.
    main->initLCMain();
    // Back from test play: the level that was being edited opens again.
    LCMain* list = DataView::find<LCMain>();
    if (list && std::find(list->_level.begin(), list->_level.end(), GameValue::level) != list->_level.end()) {
      if (ui::InputField* field = list->_inputField.get()) field->text = std::to_string(GameValue::level);
      list->highlight(GameValue::level);
      GameValue::onLoadingLevel();
    }
  });
}

void LuaMain::initLCMain() {
  const engine::ValueList results = frame::Util::CallMethod("LCLuaMain", "Levels");
  if (results.empty()) {
    EditorStatus::report("LCLuaMain.Levels gave nothing: the level list script did not run", true);
    return;
  }
  if (LCMain* list = DataView::find<LCMain>()) list->initlevel(results[0]);
  // A missing or different second result stores null, which levelTable() later reports instead of
  // calling.
  LCMain::GetLevel = results.size() > 1 && results[1].kind() == engine::ValueKind::Function ? results[1].asFunction() : nullptr;
  GameValue::onDataLoadComplete(results.size() > 2 ? results[2] : engine::Value());
}

void LuaMain::bind(engine::TypeRegistry::Builder<LuaMain>& c) {
  c.base<engine::Behaviour>().script();
  c.method("loadHollow", &LuaMain::loadHollow);
  c.method("initLCMain", &LuaMain::initLCMain);
  c.staticProperty("Instance", [] { return current(); });
}

void LuaMain::LuaManager::OnInitialize() {
  if (frame::LuaManager* lua = luaManager()) {
    lua->InitStart();
    lua->DoFile(kLevelListScript);
  } else {
    engine::log::error("the editor's game manager: no script host is registered");
  }
  if (const auto& init = services().initNetwork) init();
  // True only when Start() came first and found the flag still false; initLCMain is made up for
  // here. When Start() comes later it sees the flag set and makes the call itself.
  if (started_)
    if (LuaMain* main = LuaMain::current()) main->initLCMain();
  frame::GameManager::initialize = true;
}

void LuaMain::LuaManager::Start() {
  frame::GameManager::Start();
  if (frame::GameManager::initialize) {
    if (LuaMain* main = LuaMain::current()) main->initLCMain();
  } else {
    started_ = true;
  }
}

void LuaMain::LuaManager::bind(engine::TypeRegistry::Builder<LuaMain::LuaManager>& c) {
  c.base<frame::GameManager>().script();
}

std::unique_ptr<LCFacade>& LCFacade::instance() {
  static std::unique_ptr<LCFacade> facade;
  return facade;
}

LCFacade& LCFacade::Instance() {
  std::unique_ptr<LCFacade>& facade = instance();
  if (!facade) {
    frame::registerFrameTypes();
    // Stored before START_UP is sent, because LCCommand::Execute calls Instance() again; if the
    // pointer were still empty, that call would build a second facade.
    facade.reset(new LCFacade());
    facade->InitFramework();
    facade->SendMessageCommand(std::string(frame::NotiConst::START_UP));
    // Removed so that a later START_UP does not add the managers again.
    facade->RemoveMultiCommand({frame::NotiConst::START_UP});
  }
  return *facade;
}

bool LCFacade::exists() { return instance() != nullptr; }

void LCFacade::Reset() { instance().reset(); }

void LCFacade::InitFramework() {
  frame::Facade::InitFramework();
  RegisterCommand<LCCommand>(std::string(frame::NotiConst::START_UP));
}

void LCCommand::Execute(const frame::Message&) {
  // The environment check always holds on this host.
  LCFacade& facade = LCFacade::Instance();
  // An AppView already on the object is kept, so it does not get a second one.
  if (engine::GameObject* generator = engine::GameObject::Find("GlobalGenerator"))
    if (!generator->GetComponent<frame::AppView>()) generator->AddComponent<frame::AppView>();
  facade.RegisterCommand<frame::SocketCommand>(std::string(frame::NotiConst::DISPATCH_MESSAGE));
  using frame::ManagerName;
  // Added ahead of the game manager, which needs it in OnInitialize().
  facade.AddManager<frame::LuaManager>(ManagerName::Lua);
  facade.AddManager<frame::EventManager>(ManagerName::Event);
  facade.AddManager(ManagerName::Panel, "PanelManager");
  facade.AddManager(ManagerName::CorvaneSdk, "CorvaneSDKInitManager");
  facade.AddManager(ManagerName::Sound, "SoundManager");
  facade.AddManager<frame::TimerManager>(ManagerName::Timer);
  facade.AddManager(ManagerName::Network, "NetworkManager");
  facade.AddManager(ManagerName::Resource, "ResourceManager");
  facade.AddManager(ManagerName::Thread, "ThreadManager");
  facade.AddManager(ManagerName::webclient, "WebClientManager");
  facade.AddManager<frame::ObjectPoolManager>(ManagerName::ObjectPool);
  facade.AddManager<LuaMain::LuaManager>(ManagerName::Game);
  facade.AddManager<frame::DataManager>(ManagerName::Data);
  facade.AddManager(ManagerName::Input, "InputManager");
}

}  // namespace lc
