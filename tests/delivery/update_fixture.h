// A whole start-up against real loopback servers: a configuration server, two content servers (CDN
// mirrors) publishing signed "version.txt" files and update packages, a packaged content folder and
// a data folder. Each test builds its release, starts the host's start-up and steps frames until the
// scripts run.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "delivery/content_signature.h"
#include "delivery/content_update.h"
#include "delivery/delivery_types.h"
#include "delivery/game_version.h"
#include "delivery/thread_manager.h"
#include "engine/content/settings.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/web/zip_reader.h"
#include "frame/app_const.h"
#include "frame/data_manager.h"
#include "frame/event_manager.h"
#include "frame/facade.h"
#include "frame/game_manager.h"
#include "frame/lua_helper.h"
#include "frame/manager_name.h"
#include "tests/support/http_server.h"
#include "tests/support/test_world.h"
#include "tests/support/zip_builder.h"

namespace update_test {

namespace fs = std::filesystem;
using testing_support::HttpReply;
using testing_support::HttpServer;

inline std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The update package that brings content version `v`: it rewrites "lua/Logic/Extra.lua" and adds a
// file of its own, so the data folder shows which packages were applied.
inline std::string packageFor(int v, std::size_t padding = 0) {
  std::vector<testing_support::ZipEntry> entries = {
      {"lua/Logic/Extra.lua", "extra = " + std::to_string(v) + "\n"},
      {"added/" + std::to_string(v) + ".txt", "package " + std::to_string(v)},
  };
  if (padding) {
    // Random-looking bytes, so the package keeps its size when compressed.
    std::string pad(padding, '\0');
    std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(v);
    for (char& c : pad) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = static_cast<char>(x);
    }
    entries.push_back({"added/pad" + std::to_string(v) + ".bin", pad});
  }
  return testing_support::makeZip(entries);
}

struct UpdateTest : ::testing::Test {
  // Expected errors stay off the test output; tests read the lines here.
  engine::log::Capture log;
  delivery::SigningKeyPair keys = delivery::generateSigningKeyPair();
  HttpServer config, cdnA, cdnB;
  testing_support::TempDir data, content;
  std::unique_ptr<testing_support::TestWorld> tw;
  std::optional<engine::SettingsScope> settings;
  frame::GameManagerServices savedServices = frame::GameManager::services();
  std::vector<std::string> seen;  // "name:values" of watched dispatches
  engine::Reachability network = engine::Reachability::ViaLocalAreaNetwork;
  engine::PlatformId platform = engine::PlatformId::Android;
  nlohmann::json extraSettings = nlohmann::json::object();

  UpdateTest() {
    frame::GameManager::services() = {};
    delivery::registerDeliveryTypes();
    delivery::ContentUpdate::installServices();
    // The packaged content: scripts, the manifest marker and the asset folder marker, listed.
    content.write("lua/Main.lua", "function Main() mainRan = true end\n");
    content.write("lua/Logic/Game.lua", "Game = {}\nfunction Game.LogTest(...) logTestArgs = select('#', ...) end\n");
    content.write("lua/Logic/Network.lua", "Network = {}\n");
    content.write("lua/Logic/Extra.lua", "extra = 3\n");
    content.write("version.txt", "versionNum|zipName|isMandatory|zipSize|gameVersion\n");
    content.write("commonprefabs/common.txt", "packaged assets\n");
    content.write("files.txt",
                  "version.txt|x\nlua/Main.lua|x\nlua/Logic/Game.lua\nlua/Logic/Network.lua\nlua/Logic/Extra.lua\n"
                  "commonprefabs/common.txt|1|2\n");
    config.reply("/probe", {200, {}, "ok"});
  }
  ~UpdateTest() override {
    stop();
    frame::GameManager::services() = savedServices;
  }

  std::string cdnUrlA() const { return cdnA.url("/a/"); }
  std::string cdnUrlB() const { return cdnB.url("/b/"); }

  // A configuration document with one Android entry for the packaged version and two CDNs.
  std::string configDoc(const std::vector<std::string>& cdn) const {
    nlohmann::json entry = {{"version", "v1.0.0.160"}, {"webserver", "http://game.invalid/"},
                            {"statserver", "http://stat.invalid/"}, {"update", false}, {"app_url", "store"},
                            {"cdn", cdn}};
    return nlohmann::json{{"game", "test"}, {"android", {entry}}, {"ios", {entry}}}.dump();
  }

  std::string sign(const std::string& name, const std::string& bytes) const {
    return delivery::signContent(name, bytesOf(bytes), keys.secretKey);
  }
  std::string signAt(const std::string& name, const std::string& bytes, std::int64_t signedAt,
                     std::optional<std::int64_t> expiresAt = std::nullopt) const {
    return delivery::signContent(name, bytesOf(bytes), keys.secretKey, signedAt, expiresAt);
  }
  static std::string manifestOf(const std::vector<std::string>& lines) {
    std::string manifest = "versionNum|zipName|isMandatory|zipSize|gameVersion\n";
    for (const auto& l : lines) manifest += l + "\n";
    return manifest;
  }
  // Serves `bytes` and its signature at `server` + `path` (the name signed is the last segment).
  void publish(HttpServer& server, const std::string& path, const std::string& bytes) {
    server.reply(path, {200, {}, bytes});
    server.reply(path + ".sig", {200, {}, sign(delivery::urlFileName(path), bytes)});
  }
  // A release on a CDN folder: the manifest lines and the packages they name.
  void release(HttpServer& server, const std::string& folder, const std::vector<std::string>& lines,
               const std::map<int, std::string>& packages) {
    publish(server, folder + "version.txt", manifestOf(lines));
    for (const auto& [v, bytes] : packages) publish(server, folder + std::to_string(v) + ".zip", bytes);
  }

  void makeWorld() {
    tw = std::make_unique<testing_support::TestWorld>();
    tw->world().platform().dataFolder = data.str();
    tw->world().platform().contentFolder = content.str();
    tw->world().platform().platform = platform;
    tw->world().platform().overrideReachability(network);
  }

  // Stores a key before the host starts (as an earlier run would have).
  void preset(const std::string& key, const std::string& value) {
    stop();
    makeWorld();
    frame::DataManager::store().SetString(key, value);
    frame::DataManager::store().Save();
    tw.reset();
    frame::DataManager::closeStore();
  }

  // A stored configuration with its signature, as a run that fetched it from "/c0" leaves it.
  void presetConfig(const std::string& doc) {
    preset("serverConfig", doc);
    preset("serverConfigSig", sign("c0", doc));
  }

  // Starts the host's start-up in a fresh world over the same folders (a new run of the host).
  void start() {
    stop();
    makeWorld();
    frame::AppFacade::Reset();
    frame::AppConst::resetToDefaults();
    frame::AppConst::packageType = 1;
    frame::GameManager::initialize = false;
    engine::Settings s;
    nlohmann::json j = {{"server_config_urls", {config.url("/c0"), config.url("/c1"), config.url("/c2")}},
                        {"probe_url", config.url("/probe")},
                        {"web_url", cdnUrlA()},
                        {"content_public_key", delivery::encodeBase64(keys.publicKey)}};
    j.update(extraSettings);
    s.overlayText(j.dump(), "test-settings.json");
    settings.emplace(s);
    frame::AppConst::applySettings(s);
    seen.clear();
    engine::GameObject::create("GameManager");
    frame::AppFacade::Instance().AddManager<frame::EventManager>(frame::ManagerName::Event);
    for (const char* n : {"Loading", "DownloadZIP", "ShowTips", "ProgressGrow"})
      frame::LuaHelper::GetEventManager()->addListener(
          n, frame::ManyParamsAction(this, std::hash<std::string>{}(n), [this, n](const engine::ValueList& v) {
            std::string entry = std::string(n) + ":";
            for (std::size_t i = 0; i < v.size(); ++i) entry += (i ? "," : "") + v[i].describe();
            seen.push_back(entry);
          }));
    delivery::ResolveGameVersion();
    frame::AppFacade::Instance().StartUp();
  }

  void stop() {
    if (!tw) return;
    frame::AppFacade::Reset();
    frame::DataManager::closeStore();
    settings.reset();
    tw.reset();
  }

  frame::GameManager* gm() {
    return frame::AppFacade::Instance().GetManager<frame::GameManager>(frame::ManagerName::Game);
  }
  delivery::ThreadManager* worker() {
    return frame::AppFacade::Instance().GetManager<delivery::ThreadManager>(frame::ManagerName::Thread);
  }
  delivery::ContentUpdate* pipeline() { return gm() ? delivery::ContentUpdate::find(*gm()) : nullptr; }

  // Steps frames (with real time for the servers) until `done` or the time limit.
  bool runUntil(const std::function<bool()>& done, double seconds = 15) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      tw->frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Until the scripts were started.
  bool runToScripts(double seconds = 15) { return runUntil([] { return frame::GameManager::initialize; }, seconds); }

  fs::path dataPath() const { return data.path() / "brightvale"; }
  // As if the preference store were lost (reset by the player, or damaged and moved aside).
  void loseStore() {
    stop();
    std::error_code ec;
    for (const char* f : {"prefs.sqlite", "prefs.sqlite-wal", "prefs.sqlite-shm"}) fs::remove(data.path() / f, ec);
  }
  std::string gameVersion() { return frame::DataManager::store().GetString("GameVersion", ""); }
  // Log lines that hold `text`.
  int logged(const std::string& text) const {
    int n = 0;
    for (const auto& l : log.lines()) n += l.find(text) != std::string::npos;
    return n;
  }
  int currVersion() { return frame::DataManager::store().GetInt("CurrVersion", 3); }
  std::string extra() { return readFile(dataPath() / "lua/Logic/Extra.lua"); }

  // How often `server` was asked for a path (the query ignored).
  static int requestsFor(const HttpServer& server, const std::string& path) {
    int n = 0;
    for (const auto& r : server.requests())
      if (r.target.substr(0, r.target.find('?')) == path) ++n;
    return n;
  }
  // Leftovers of interrupted writes in the data folder.
  std::vector<std::string> temporaryFiles() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(data.path(), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.find(".download") != std::string::npos || name.find(".unzip-") != std::string::npos ||
          name.ends_with(".tmp"))
        found.push_back(name);
    }
    return found;
  }
};

}  // namespace update_test
