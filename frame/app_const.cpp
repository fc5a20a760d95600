/*
 * Holds the application's shared static settings and exposes them to scripts. Values from
 * engine::Settings pass through an AppSettings of optionals into the statics, and resetToDefaults
 * puts the built-in values back. The two server addresses are looked up at each call, with the
 * GameManager's answer taking precedence over the static one.
 */
#include "frame/app_const.h"

#include "engine/content/settings.h"

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/facade.h"
#include "frame/manager_name.h"
#include "frame/pending_managers.h"

namespace frame {

std::string AppConst::game_version() { return useTestVersion ? std::string("1.0.0.1") : _gameVersion; }

void AppConst::set_game_version(std::string version) { _gameVersion = std::move(version); }

// Empty while no world exists, so it can be called before one is created.
std::string AppConst::FrameworkRoot() {
  engine::World* w = engine::World::currentOrNull();
  return w ? w->platform().contentFolder : std::string();
}

// The static statserver answers only while no GameManager is found.
std::string AppConst::DataCountUrl() {
  if (auto* gm = AppFacade::Instance().GetManager<GameManager>(ManagerName::Game)) return gm->GetStatServerUrl();
  return statserver;
}

std::string AppConst::WebServerUrl() { return std::string(WebServerUrlView()); }

// Use the view at once and don't store it: the fallback refers to webServer's own text, which
// applySettings and resetToDefaults replace.
std::string_view AppConst::WebServerUrlView() {
  if (auto* gm = AppFacade::Instance().GetManager<GameManager>(ManagerName::Game)) return gm->webServerUrlView();
  return webServer;
}

// Only the values that are present overwrite the current ones. A URL list of the wrong length is
// logged and skipped alone: with two URLs and a webUrl, the old list stays and the new webUrl is
// still applied.
void AppConst::applySettings(const AppSettings& s) {
  if (s.serverConfigUrls) {
    if (s.serverConfigUrls->size() == 3)
      serverConfigUrl = *s.serverConfigUrls;
    else
      engine::log::error("settings: server_config_urls needs 3 URLs, got {}; keeping the current ones",
                         s.serverConfigUrls->size());
  }
  if (s.webUrl) WebUrl = *s.webUrl;
  if (s.webServer) webServer = *s.webServer;
  if (s.statServer) statserver = *s.statServer;
  if (s.server200) server200 = *s.server200;
  if (s.aesKey) AesKey = *s.aesKey;
}

// Goes through the other overload so that the check for three URLs applies here too.
void AppConst::applySettings(const engine::Settings& settings) {
  AppSettings s;
  s.serverConfigUrls = settings.serverConfigUrls();
  s.webUrl = settings.webUrl();
  s.webServer = settings.webServer();
  s.statServer = settings.statServer();
  s.server200 = settings.server200();
  s.aesKey = settings.aesKey();
  applySettings(s);
}

void AppConst::resetToDefaults() {
  WebUrl = DefaultWebUrl;
  AesKey = DefaultAesKey;
  statserver = DefaultStatServer;
  webServer = DefaultWebServer;
  server200 = DefaultServer200;
  useTestVersion = false;
  packageType = 0;
  UserId.clear();
  SocketPort = 0;
  SocketAddress.clear();
  _gameVersion = "1.0.0.1";
  IosLocalVersion = "1.0.0.1";
  AndroidLocalVersion = "1.0.0.160";
  // Three entries, the count applySettings demands: the main URL fills the first two places and
  // the mirror the last.
  serverConfigUrl = {std::string(DefaultServerConfigUrl), std::string(DefaultServerConfigUrl),
                     std::string(DefaultServerConfigMirrorUrl)};
}

// The properties up to server200 get no setter; of these, WebUrl, AesKey and the server addresses
// change through applySettings and resetToDefaults.
void AppConst::bind(engine::TypeRegistry::Builder<AppConst>& c) {
  c.script();
  c.staticProperty("DebugMode", [] { return DebugMode; });
  c.staticProperty("UpdateMode", [] { return UpdateMode; });
  c.staticProperty("LuaByteMode", [] { return LuaByteMode; });
  c.staticProperty("LuaBundleMode", [] { return LuaBundleMode; });
  c.staticProperty("TimerInterval", [] { return TimerInterval; });
  c.staticProperty("GameFrameRate", [] { return GameFrameRate; });
  c.staticProperty("AppName", [] { return AppName; });
  c.staticProperty("LuaTempDir", [] { return LuaTempDir; });
  c.staticProperty("AppPrefix", [] { return AppPrefix; });
  c.staticProperty("ExtName", [] { return ExtName; });
  c.staticProperty("AssetDir", [] { return AssetDir; });
  c.staticProperty("WebUrl", [] { return WebUrl; });
  c.staticProperty("AesKey", [] { return AesKey; });
  c.staticProperty("statserver", [] { return statserver; });
  c.staticProperty("webServer", [] { return webServer; });
  c.staticProperty("server200", [] { return server200; });

  c.staticProperty("useTestVersion", [] { return useTestVersion; }, [](bool v) { useTestVersion = v; });
  c.staticProperty("packageType", [] { return packageType; }, [](int v) { packageType = v; });
  c.staticProperty("UserId", [] { return UserId; }, [](const std::string& v) { UserId = v; });
  c.staticProperty("SocketPort", [] { return SocketPort; }, [](int v) { SocketPort = v; });
  c.staticProperty("SocketAddress", [] { return SocketAddress; }, [](const std::string& v) { SocketAddress = v; });
  // The stored version as it is, whereas game_version below gives the test version while
  // useTestVersion is on.
  c.staticProperty("_gameVersion", [] { return _gameVersion; }, [](const std::string& v) { _gameVersion = v; });
  c.staticProperty("IosLocalVersion", [] { return IosLocalVersion; },
                   [](const std::string& v) { IosLocalVersion = v; });
  c.staticProperty("AndroidLocalVersion", [] { return AndroidLocalVersion; },
                   [](const std::string& v) { AndroidLocalVersion = v; });
  c.staticProperty("serverConfigUrl", [] { return serverConfigUrl; },
                   [](const std::vector<std::string>& v) { serverConfigUrl = v; });
  c.staticProperty("game_version", &game_version, [](const std::string& v) { set_game_version(v); });
  c.staticProperty("FrameworkRoot", &FrameworkRoot);
  // Bound as a function, so a read after the GameManager appears gives the manager's address
  // instead of the static one.
  c.staticProperty("DataCountUrl", &DataCountUrl);
  c.staticProperty("WebServerUrl", &WebServerUrl);
}

}  // namespace frame
