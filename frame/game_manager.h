// The game manager ("GameManager", attached last by the start-up): switches the log for release
// builds, answers the script events of the start-up, and drives the rest of the start-up up to the
// script host (OnResourceInited -> OnInitialize: Main.lua, "Logic/Game", "Logic/Network",
// Game.LogTest). The server configuration, the content update and scene hotfixes come from the
// service table that later libraries fill.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "frame/base.h"
#include "frame/lifecycle.h"

namespace frame {

class GameManager;

// What the game manager's start-up asks of the libraries that build on the frame (content delivery,
// asset packages, the game-server protocol, the platform bridge). Each library fills its entries when
// its classes are registered; an empty entry is skipped, so the frame alone starts on the content
// present.
struct GameManagerServices {
  // Creation, step (c): the platform game-services configuration.
  std::function<void(GameManager&)> initGameServices;
  // Creation, step (d): the loading screen's listeners.
  std::function<void(GameManager&)> registerLoadingScreen;
  // End of Init: the reachability check.
  std::function<void(GameManager&)> startReachabilityCheck;
  // Creation, step (f): the "RecivePlatformMessage" object and its receiver.
  std::function<void(GameManager&)> createPlatformReceiver;
  // From the start hook to OnResourceInited: configuration, first-run extraction and the update.
  // The entry calls GameManager::OnResourceInited when it is done.
  std::function<void(GameManager&)> checkExtractResource;
  // The "GetServerConfig" answer: call the function once the configuration is known.
  std::function<void(GameManager&, engine::CallablePtr)> getServerConfig;
  // The "DownloadHotfix" event's values.
  std::function<void(GameManager&, const engine::ValueList&)> downloadHotfix;
  // The asset-package manager's initialisation, the game-server manager's start and unload.
  std::function<void()> initResources;
  std::function<void()> initNetwork;
  std::function<void()> unloadNetwork;
  // The game manager is going: stop what the entries above started.
  std::function<void(GameManager&)> destroyed;
};

class GameManager : public Manager {
 public:
  // The process-wide service table (main thread).
  static GameManagerServices& services();

  // False until the start-up has run the scripts (OnInitialize); process-wide.
  static inline bool initialize = false;

  GameManager();
  ~GameManager() override;

  // Creation: switches the engine log off for a release build (AppConst::packageType 0), dispatches
  // "CancelQuit", then Init.
  void Awake() override;
  // Dispatches "Loading" with the loading state, listens for low memory, then goes on to
  // CheckExtractResource.
  void Start() override;
  // Unloads the game-server manager, closes the script host, logs "~GameManager was destroyed".
  void OnDestroy() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;

  // Keeps the object across scene loads, adds the listeners "StopEditor", "DownloadHotfix" and
  // "GetServerConfig", keeps the screen awake and sets the target frame rate to 30.
  void Init();
  // Calls `callback` once the server configuration is known (at once without the content delivery).
  void GetServerConfigFunc(engine::CallablePtr callback);
  // Hands the start-up to the content delivery; without it, makes the packaged scripts reachable
  // (ProvidePackagedScripts) and goes on to OnResourceInited.
  void CheckExtractResource();
  // Frees memory, dispatches "ProgressGrow" (not in the editor's scene "Creator"), initialises the
  // asset-package manager and calls OnInitialize.
  void OnResourceInited();
  // Starts the script host, runs "Logic/Game" and "Logic/Network", initialises the game-server
  // manager, calls Game.LogTest and sets `initialize`. The level editor's game manager replaces it.
  virtual void OnInitialize();

  // Content base URL number `index`: from the version entry when one is known, else
  // AppConst::WebUrl for 0, 1 and 2; "endIndex" past the end.
  std::string GetWebUrl(int index) const;
  // The version entry's "webserver" / "statserver", or AppConst's defaults.
  std::string GetWebServerUrl() const;
  std::string GetStatServerUrl() const;
  // GetWebServerUrl without a copy, for a caller that reads it at once (each queued message).
  std::string_view webServerUrlView() const;
  // The held server configuration (nil until one is read); scripts may replace it.
  const engine::Value& ServerCfg() const { return serverConfig_; }
  void setServerCfg(const engine::Value& config) { serverConfig_ = config; }
  // The version entry of this device (a dictionary), or nil.
  const engine::Value& versionEntry() const { return currVersionContent_; }
  void setVersionEntry(engine::Value entry) { currVersionContent_ = std::move(entry); }
  int loadingState() const { return loadingState_; }
  void setLoadingState(int state) { loadingState_ = state; }

  // The stand-in for first-run extraction: when <data path>/lua/Main.lua is missing, copies the
  // content folder's packaged "lua/" tree there. False (logged) when there is nothing to copy or the
  // copy fails.
  static bool ProvidePackagedScripts();

  static void bind(engine::TypeRegistry::Builder<GameManager>& c);

 private:
  void OnStopEditor(const engine::ValueList& values);
  void OnDownloadHotfix(const engine::ValueList& values);
  void LuaGetServerConfigFunc(const engine::ValueList& values);
  void dispatch(std::string_view name, const engine::ValueList& values = {}) const;

  engine::Value serverConfig_;
  engine::Value currVersionContent_;
  engine::ValueList eventObjs_;
  int loadingState_ = 0;
  bool loadingOneDispatched_ = false;
  // Whether the log was on before a release build switched it off; given back when the manager is
  // freed, so code that outlives it (tools, tests) keeps its log.
  std::optional<bool> logWasEnabled_;
  LifecycleReactions lifecycle_;
};

}  // namespace frame
