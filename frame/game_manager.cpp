#include "frame/game_manager.h"

#include <exception>
#include <system_error>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/world.h"
#include "frame/app_const.h"
#include "frame/event_manager.h"
#include "frame/lua_helper.h"
#include "frame/lua_manager.h"
#include "frame/pending_managers.h"
#include "frame/util.h"
#include "script/engine_kinds.h"

namespace frame {

namespace {

constexpr std::string_view kEditorScene = "Creator";

// The game-server and asset-package managers take their start-up and shutdown calls once their own
// work gives them these operations; until then there is nothing to call.
template <class M>
void initNetwork(M* network) {
  if constexpr (requires { network->OnInit(); })
    if (network) network->OnInit();
}
template <class M>
void unloadNetwork(M* network) {
  if constexpr (requires { network->Unload(); })
    if (network) network->Unload();
}
template <class M>
void initResources(M* resources) {
  if constexpr (requires { resources->Initialize(); })
    if (resources) resources->Initialize();
}

// The value under `key` of a dictionary, or nil.
engine::Value entryOf(const engine::Value& map, std::string_view key) {
  if (map.kind() != engine::ValueKind::Map) return {};
  for (const auto& [k, v] : map.asMap())
    if (k.kind() == engine::ValueKind::String && k.asString() == key) return v;
  return {};
}

bool inEditorScene() {
  engine::World* w = engine::World::currentOrNull();
  return w && w->activeScene().name() == kEditorScene;
}

}  // namespace

GameManager::GameManager() = default;
GameManager::~GameManager() = default;

void GameManager::dispatch(std::string_view name, const engine::ValueList& values) const {
  EventManager* bus = LuaHelper::GetEventManager();
  if (!bus) return;
  try {
    bus->Dispatch(name, values);
  } catch (const std::exception& e) {
    engine::log::error("GameManager: a listener of {} failed: {}", name, e.what());
  }
}

void GameManager::Awake() {
  if (AppConst::packageType == 0) {
    logWasEnabled_ = engine::log::enabled();
    // A forced level (luahost run --log-level) keeps the log on.
    engine::log::setEnabled(false);
  }
  dispatch("CancelQuit");
  // The platform game-services configuration and the loading screen's listeners come with the
  // platform bridge and the loading screen.
  Init();
  // The "RecivePlatformMessage" object and its receiver come with the platform bridge.
}

void GameManager::Init() {
  if (engine::GameObject* go = gameObject()) engine::DontDestroyOnLoad(go->transform()->root()->gameObject());
  if (EventManager* bus = LuaHelper::GetEventManager()) {
    bus->addListener("StopEditor", ManyParamsAction::member<&GameManager::OnStopEditor>(this));
    bus->addListener("DownloadHotfix", ManyParamsAction::member<&GameManager::OnDownloadHotfix>(this));
    bus->addListener("GetServerConfig", ManyParamsAction::member<&GameManager::LuaGetServerConfigFunc>(this));
  }
  engine::log::info("--------- init get server config");
  script::screen().sleepTimeout = -1;  // never sleep
  if (engine::World* w = engine::World::currentOrNull()) w->time().targetFrameRate = AppConst::GameFrameRate;
  // The reachability decision and the configuration fetch come with the content delivery.
}

void GameManager::Start() {
  dispatch("Loading", engine::ValueList{loadingState_});
  // The content update dispatches stage 1 itself unless it was dispatched here.
  if (loadingState_ == 1) loadingOneDispatched_ = true;
  lifecycle_.listenForLowMemory();
  CheckExtractResource();
}

void GameManager::OnDestroy() {
  lifecycle_.stopListening();
  if (EventManager* bus = LuaHelper::GetEventManager()) {
    bus->removeListener("StopEditor", ManyParamsAction::member<&GameManager::OnStopEditor>(this));
    bus->removeListener("DownloadHotfix", ManyParamsAction::member<&GameManager::OnDownloadHotfix>(this));
    bus->removeListener("GetServerConfig", ManyParamsAction::member<&GameManager::LuaGetServerConfigFunc>(this));
  }
  unloadNetwork(netManager());
  if (LuaManager* lua = luaManager()) lua->Close();
  engine::log::info("~GameManager was destroyed");
  if (logWasEnabled_) engine::log::setEnabled(*logWasEnabled_);
}

void GameManager::OnApplicationPause(bool paused) { lifecycle_.OnApplicationPause(paused); }

void GameManager::OnApplicationQuit() { lifecycle_.OnApplicationQuit(); }

void GameManager::OnStopEditor(const engine::ValueList&) {
  if (engine::World* w = engine::World::currentOrNull()) w->quit();
}

void GameManager::OnDownloadHotfix(const engine::ValueList&) {
  engine::log::warn("GameManager: scene hotfix packages are not downloaded by this host yet; DownloadHotfix ignored");
}

void GameManager::LuaGetServerConfigFunc(const engine::ValueList& values) {
  eventObjs_ = values;
  if (values.empty() || values[0].kind() != engine::ValueKind::Function) {
    engine::log::warn("GameManager: GetServerConfig needs a function as its first value");
    return;
  }
  // No configuration is fetched yet, so the configuration known now is final: answer at once.
  values[0].asFunction()->call({});
}

void GameManager::GetServerConfigFunc(engine::CallablePtr callback) {
  if (callback) callback->call({});
}

void GameManager::CheckExtractResource() {
  // First-run extraction and the version check replace this with the real decision.
  ProvidePackagedScripts();
  OnResourceInited();
}

void GameManager::OnResourceInited() {
  Util::ClearMemory();
  if (!inEditorScene()) dispatch("ProgressGrow");
  initResources(resManager());
  OnInitialize();
}

void GameManager::OnInitialize() {
  if (LuaManager* lua = luaManager()) {
    lua->InitStart();
    lua->DoFile("Logic/Game");
    lua->DoFile("Logic/Network");
  } else {
    engine::log::error("GameManager: no script host is registered");
  }
  initNetwork(netManager());
  if (currVersionContent_.kind() == engine::ValueKind::Map) {
    const engine::Value update = entryOf(currVersionContent_, "update");
    const bool updateFlag = (update.kind() == engine::ValueKind::Bool && update.asBool()) ||
                            (update.kind() == engine::ValueKind::String && update.asString() == "True");
    const engine::Value appUrl = entryOf(currVersionContent_, "app_url");
    const engine::Value args[] = {updateFlag, appUrl.kind() == engine::ValueKind::String ? appUrl : engine::Value("")};
    Util::CallMethod("Game", "LogTest", args);
  } else {
    Util::CallMethod("Game", "LogTest");
  }
  initialize = true;
}

std::string GameManager::GetWebUrl(int index) const {
  if (currVersionContent_.kind() == engine::ValueKind::Map) {
    const engine::Value cdn = entryOf(currVersionContent_, "cdn");
    if (index >= 0 && cdn.kind() == engine::ValueKind::List && static_cast<std::size_t>(index) < cdn.asList().size())
      return cdn.asList()[static_cast<std::size_t>(index)].asString();
    engine::log::info("not found android config, version: {}", AppConst::game_version());
    return "endIndex";
  }
  if (index >= 0 && index < 3) {
    engine::log::info("no server config: using the fallback content URL {} (index {})", AppConst::WebUrl, index);
    return AppConst::WebUrl;
  }
  return "endIndex";
}

std::string GameManager::GetWebServerUrl() const {
  const engine::Value v = entryOf(currVersionContent_, "webserver");
  return v.kind() == engine::ValueKind::String ? v.asString() : AppConst::webServer;
}

std::string GameManager::GetStatServerUrl() const {
  const engine::Value v = entryOf(currVersionContent_, "statserver");
  return v.kind() == engine::ValueKind::String ? v.asString() : AppConst::statserver;
}

bool GameManager::ProvidePackagedScripts() {
  namespace fs = std::filesystem;
  const std::string data = Util::DataPath();
  const std::string content = Util::AppContentPath();
  if (data.empty()) {
    engine::log::error("GameManager: no data folder for the scripts");
    return false;
  }
  const fs::path target = fs::path(data) / "lua";
  std::error_code ec;
  if (fs::is_regular_file(target / "Main.lua", ec)) return true;
  const fs::path packaged = fs::path(content) / "lua";
  if (content.empty() || !fs::is_directory(packaged, ec)) {
    engine::log::error("GameManager: no scripts in the data folder and none packaged in {}", packaged.string());
    return false;
  }
  fs::create_directories(target, ec);
  if (!ec) fs::copy(packaged, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) {
    engine::log::error("GameManager: cannot copy the packaged scripts to {}: {}", target.string(), ec.message());
    return false;
  }
  engine::log::info("GameManager: copied the packaged scripts from {} to {}", packaged.string(), target.string());
  return true;
}

void GameManager::bind(engine::TypeRegistry::Builder<GameManager>& c) {
  c.base<Manager>().script();
  c.staticProperty("initialize", [] { return initialize; });
  c.method("GetServerConfigFunc", &GameManager::GetServerConfigFunc);
  c.method("CheckExtractResource", &GameManager::CheckExtractResource);
  c.method("OnResourceInited", &GameManager::OnResourceInited);
  c.method("GetWebUrl", &GameManager::GetWebUrl);
  c.method("GetWebServerUrl", &GameManager::GetWebServerUrl);
  c.method("GetStatServerUrl", &GameManager::GetStatServerUrl);
  c.property("ServerCfg", &GameManager::ServerCfg, &GameManager::setServerCfg);
}

}  // namespace frame
