/*
 * Drives the start-up from the creation of the manager to the first scripts. Awake prepares the
 * log, the listeners and the platform parts; Start then leads through CheckExtractResource and
 * OnResourceInited to OnInitialize, which runs the scripts. At each stage the shared service table
 * is asked for an entry, and an empty one is skipped or replaced by a local fallback. The version
 * entry, once set, decides the content and server URLs and what Game.LogTest receives. OnDestroy
 * takes back the listeners and closes what was started.
 */
#include "frame/game_manager.h"

#include <exception>
#include <system_error>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/app_const.h"
#include "frame/event_manager.h"
#include "frame/lua_helper.h"
#include "frame/lua_manager.h"
#include "frame/pending_managers.h"
#include "frame/script_bridge.h"
#include "frame/util.h"
#include "script/engine_kinds.h"

namespace frame {

namespace {

constexpr std::string_view kEditorScene = "Creator";

// The value under `key` of a dictionary, or nil.
engine::Value entryOf(const engine::Value& map, std::string_view key) {
  // Accepts a value of any kind, so callers can pass a version entry that is still nil.
  if (map.kind() != engine::ValueKind::Map) return {};
  for (const auto& [k, v] : map.asMap())
    if (k.kind() == engine::ValueKind::String && k.asString() == key) return v;
  return {};
}

// Reads as false without a world, in which case OnResourceInited does dispatch "ProgressGrow".
bool inEditorScene() {
  engine::World* w = engine::World::currentOrNull();
  return w && w->activeScene().name() == kEditorScene;
}

}  // namespace

GameManagerServices& GameManager::services() {
  // Built on first use, so a library can fill its entries during registration whatever the order
  // of static initialisation.
  static GameManagerServices table;
  return table;
}

GameManager::GameManager() = default;
GameManager::~GameManager() {
  // Given back only now: the other managers' destruction hooks on this object have run by then, so a
  // release build stays silent to the end.
  if (logWasEnabled_) engine::log::setEnabled(*logWasEnabled_);
}

// Sends an event so that a failing listener cannot break off the start-up: a standard exception is
// logged and the caller goes on. Without an event manager the event is dropped silently.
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
    // Saved before the switch below. In other builds the optional stays empty, and the destructor
    // then leaves the log alone.
    logWasEnabled_ = engine::log::enabled();
    // A forced level (luahost run --log-level) keeps the log on.
    engine::log::setEnabled(false);
  }
  dispatch("CancelQuit");
  const GameManagerServices& s = services();
  // The game services and the loading screen come before Init, the platform receiver after it, so
  // the receiver is made when the script event listeners are already in place.
  if (s.initGameServices) s.initGameServices(*this);
  if (s.registerLoadingScreen) s.registerLoadingScreen(*this);
  Init();
  if (s.createPlatformReceiver) s.createPlatformReceiver(*this);
}

void GameManager::Init() {
  // The root is kept rather than this object, so the whole hierarchy above and beside the manager
  // survives scene loads too.
  if (engine::GameObject* go = gameObject()) engine::DontDestroyOnLoad(go->transform()->root()->gameObject());
  if (EventManager* bus = LuaHelper::GetEventManager()) {
    // OnDestroy removes these by the same event name and member; a listener added here needs its
    // counterpart there.
    bus->addListener("StopEditor", ManyParamsAction::member<&GameManager::OnStopEditor>(this));
    bus->addListener("DownloadHotfix", ManyParamsAction::member<&GameManager::OnDownloadHotfix>(this));
    bus->addListener("GetServerConfig", ManyParamsAction::member<&GameManager::LuaGetServerConfigFunc>(this));
  }
  engine::log::info("--------- init get server config");
  script::screen().sleepTimeout = -1;  // never sleep
  if (engine::World* w = engine::World::currentOrNull()) w->time().targetFrameRate = AppConst::GameFrameRate;
  if (const auto& check = services().startReachabilityCheck) check(*this);
}

void GameManager::Start() {
  dispatch("Loading", engine::ValueList{loadingState_});
  // The content update dispatches stage 1 itself unless it was dispatched here.
  if (loadingState_ == 1) loadingOneDispatched_ = true;
  // Comes before the next call because, without a checkExtractResource entry, that call runs the
  // rest of the start-up through OnInitialize before it returns.
  lifecycle_.listenForLowMemory();
  CheckExtractResource();
}

// The listeners go first, so that no script event reaches a manager being taken down. The network
// is unloaded while the script host is still open, and the `destroyed` entry comes after both,
// with this object still intact.
void GameManager::OnDestroy() {
  lifecycle_.stopListening();
  if (EventManager* bus = LuaHelper::GetEventManager()) {
    bus->removeListener("StopEditor", ManyParamsAction::member<&GameManager::OnStopEditor>(this));
    bus->removeListener("DownloadHotfix", ManyParamsAction::member<&GameManager::OnDownloadHotfix>(this));
    bus->removeListener("GetServerConfig", ManyParamsAction::member<&GameManager::LuaGetServerConfigFunc>(this));
  }
  if (const auto& unload = services().unloadNetwork) unload();
  if (LuaManager* lua = luaManager()) lua->Close();
  if (const auto& destroyed = services().destroyed) destroyed(*this);
  engine::log::info("~GameManager was destroyed");
}

void GameManager::OnApplicationPause(bool paused) { lifecycle_.OnApplicationPause(paused); }

void GameManager::OnApplicationQuit() { lifecycle_.OnApplicationQuit(); }

void GameManager::OnStopEditor(const engine::ValueList&) {
  if (engine::World* w = engine::World::currentOrNull()) w->quit();
}

void GameManager::OnDownloadHotfix(const engine::ValueList& values) {
  if (const auto& download = services().downloadHotfix) {
    download(*this, values);
    return;
  }
  engine::log::warn("GameManager: this build downloads no scene hotfix packages; DownloadHotfix ignored");
}

void GameManager::LuaGetServerConfigFunc(const engine::ValueList& values) {
  eventObjs_ = values;
  // Only the first value is used as the callback. An empty list, or one starting with a string, is
  // logged and nothing is called.
  if (values.empty() || values[0].kind() != engine::ValueKind::Function) {
    engine::log::warn("GameManager: GetServerConfig needs a function as its first value");
    return;
  }
  GetServerConfigFunc(values[0].asFunction());
}

// With a service entry the callback is handed over and the entry decides when to call it.
// Otherwise it runs before this method returns, with no arguments, and a null callback is
// accepted.
void GameManager::GetServerConfigFunc(engine::CallablePtr callback) {
  if (const auto& get = services().getServerConfig) {
    get(*this, std::move(callback));
    return;
  }
  // Without the content delivery no configuration is fetched, so the one known now is final.
  if (callback) callback->call({});
}

void GameManager::CheckExtractResource() {
  if (const auto& check = services().checkExtractResource) {
    check(*this);
    return;
  }
  // Without the content delivery: the packaged scripts, as they are.
  ProvidePackagedScripts();
  // Reached even when the scripts could not be provided: the failure has been logged by then, and
  // the start-up continues.
  OnResourceInited();
}

// Order matters: the asset packages' initialisation is called before OnInitialize runs the first
// scripts.
void GameManager::OnResourceInited() {
  Util::ClearMemory();
  if (!inEditorScene()) dispatch("ProgressGrow");
  if (const auto& init = services().initResources) init();
  OnInitialize();
}

void GameManager::OnInitialize() {
  if (LuaManager* lua = luaManager()) {
    // The host is started before any file is run on it.
    lua->InitStart();
    lua->DoFile("Logic/Game");
    lua->DoFile("Logic/Network");
  } else {
    // A missing host does not end the start-up; the network entry and the flag below are still
    // handled.
    engine::log::error("GameManager: no script host is registered");
  }
  if (const auto& init = services().initNetwork) init();
  if (currVersionContent_.kind() == engine::ValueKind::Map) {
    const engine::Value update = entryOf(currVersionContent_, "update");
    // The flag may arrive as a boolean or as text, and the text must match exactly: true and
    // "True" give true, while "true" or the number 1 give false.
    const bool updateFlag = (update.kind() == engine::ValueKind::Bool && update.asBool()) ||
                            (update.kind() == engine::ValueKind::String && update.asString() == "True");
    const engine::Value appUrl = entryOf(currVersionContent_, "app_url");
    // A missing or non-string app_url is replaced, so the script function receives a string as its
    // second argument in every case.
    const engine::Value args[] = {updateFlag, appUrl.kind() == engine::ValueKind::String ? appUrl : engine::Value("")};
    ScriptBridge::call("Game", "LogTest", args);
  } else {
    ScriptBridge::call("Game", "LogTest");
  }
  // Set last, so scripts run by the steps above still read false.
  initialize = true;
}

// Lets a caller count upwards until "endIndex". With a cdn list of two entries, index 0 and 1
// return them and index 2 ends the walk. A version entry without such a list ends at index 0; the
// fallback URL is used only when there is no version entry.
std::string GameManager::GetWebUrl(int index) const {
  if (currVersionContent_.kind() == engine::ValueKind::Map) {
    const engine::Value cdn = entryOf(currVersionContent_, "cdn");
    // The sign is tested before the cast, as a negative index would turn into a huge unsigned
    // number.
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

std::string GameManager::GetWebServerUrl() const { return std::string(webServerUrlView()); }

// The view can point into the held version entry, so it must not be kept across setVersionEntry.
// The map is walked here instead of through entryOf, because that returns a value of its own,
// which would be gone before the caller read the text.
std::string_view GameManager::webServerUrlView() const {
  if (currVersionContent_.kind() == engine::ValueKind::Map)
    for (const auto& [k, v] : currVersionContent_.asMap())
      if (k.kind() == engine::ValueKind::String && k.asString() == "webserver")
        return v.kind() == engine::ValueKind::String ? std::string_view(v.asString()) : AppConst::webServer;
  return AppConst::webServer;
}

std::string GameManager::GetStatServerUrl() const {
  // No test for a map is needed: entryOf gives nil for anything else, which leads to the default.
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
  // Main.lua stands for the whole tree: once it exists nothing is copied again, even if the
  // packaged scripts differ.
  if (fs::is_regular_file(target / "Main.lua", ec)) return true;
  const fs::path packaged = fs::path(content) / "lua";
  // An empty content path is refused first, since joining it with "lua" would give a relative path
  // into the working directory. The error-code overload makes an unreadable folder count as absent
  // instead of throwing.
  if (content.empty() || !fs::is_directory(packaged, ec)) {
    engine::log::error("GameManager: no scripts in the data folder and none packaged in {}", packaged.string());
    return false;
  }
  // Makes missing parent folders as well, which the copy would not do.
  fs::create_directories(target, ec);
  // Overwriting lets a folder left without Main.lua by an earlier partial copy be filled again;
  // otherwise the first file already present would be an error.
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
  // Given a getter only, so scripts can read the flag but not set it; ServerCfg below has both.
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
