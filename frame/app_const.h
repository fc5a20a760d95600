// Build constants and process-wide settings. Addresses and the AES key are deployment settings: they
// start at placeholders that reach nobody and are replaced from the content's settings file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/type_registry.h"

namespace engine {
class Settings;
}

namespace frame {

// The deployment values AppConst takes from the settings file; an absent value keeps the current one.
struct AppSettings {
  std::optional<std::vector<std::string>> serverConfigUrls;  // "server_config_urls", three URLs
  std::optional<std::string> webUrl;                         // "web_url"
  std::optional<std::string> webServer;                      // "web_server"
  std::optional<std::string> statServer;                     // "stat_server"
  std::optional<std::string> server200;                      // "server200"
  std::optional<std::string> aesKey;                         // "aes_key"
};

struct AppConst {
  // Build constants.
  static constexpr bool DebugMode = false;       // scripts come from the data folder
  static constexpr bool UpdateMode = true;       // hot update is on
  static constexpr bool LuaByteMode = false;     // scripts are source text
  static constexpr bool LuaBundleMode = false;   // scripts are loose files
  static constexpr int TimerInterval = 1;        // framework timer period, seconds
  static constexpr int GameFrameRate = 30;
  static constexpr std::string_view AppName = "Brightvale";
  static constexpr std::string_view LuaTempDir = "Lua/";
  static constexpr std::string_view AppPrefix = "Brightvale_";
  static constexpr std::string_view ExtName = ".engine3d";
  static constexpr std::string_view AssetDir = "StreamingAssets";

  // Deployment defaults, the same as the settings file's (the reserved .invalid domain, so an
  // unconfigured host talks to nobody).
  static constexpr std::string_view DefaultServerConfigUrl = "https://config.luahost.invalid/server_config.json";
  static constexpr std::string_view DefaultServerConfigMirrorUrl = "https://config-mirror.luahost.invalid/server_config.json";
  static constexpr std::string_view DefaultWebUrl = "https://cdn.luahost.invalid/";
  static constexpr std::string_view DefaultWebServer = "https://game.luahost.invalid/";
  static constexpr std::string_view DefaultStatServer = "https://stat.luahost.invalid/";
  static constexpr std::string_view DefaultServer200 = "https://test-server.luahost.invalid/";
  // Not a secret: the placeholder until the deployment sets "aes_key".
  static constexpr std::string_view DefaultAesKey = "luahost-aes-key!";

  // Deployment values (read-only for scripts).
  static inline std::string WebUrl{DefaultWebUrl};
  static inline std::string AesKey{DefaultAesKey};
  static inline std::string statserver{DefaultStatServer};
  static inline std::string webServer{DefaultWebServer};
  static inline std::string server200{DefaultServer200};

  // Process-wide settings (scripts may change them).
  static inline bool useTestVersion = false;
  // 0: release build (the engine log is switched off at start-up); 1: test package.
  static inline int packageType = 0;
  static inline std::string UserId;
  static inline int SocketPort = 0;
  static inline std::string SocketAddress;
  static inline std::string _gameVersion = "1.0.0.1";
  // The versions packaged with the build, per platform.
  static inline std::string IosLocalVersion = "1.0.0.1";
  static inline std::string AndroidLocalVersion = "1.0.0.160";
  // Entries 0 and 1: the global network; entry 2: the mainland mirror (start-up may swap 0 and 2).
  static inline std::vector<std::string> serverConfigUrl{std::string(DefaultServerConfigUrl),
                                                         std::string(DefaultServerConfigUrl),
                                                         std::string(DefaultServerConfigMirrorUrl)};

  // "1.0.0.1" while useTestVersion is set, else _gameVersion; setting writes _gameVersion.
  static std::string game_version();
  static void set_game_version(std::string version);
  // The packaged content folder (streaming assets) of the current world, or empty.
  static std::string FrameworkRoot();
  // The statistics base URL: the game manager's answer, or statserver while none is registered.
  static std::string DataCountUrl();
  // The game-server base URL: the game manager's answer, or webServer while none is registered.
  static std::string WebServerUrl();
  // The same without a copy; valid until the version entry or webServer changes.
  static std::string_view WebServerUrlView();

  // Takes the deployment values present in `settings`. A server configuration list must hold three
  // URLs; another length is refused with a log line and the current list stays.
  static void applySettings(const AppSettings& settings);
  // The same from the host's deployment settings (every key present there).
  static void applySettings(const engine::Settings& settings);
  // Every setting back to its start value (tests; a restart of the frame).
  static void resetToDefaults();

  static void bind(engine::TypeRegistry::Builder<AppConst>& c);
};

}  // namespace frame
