#include "delivery/content_update.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "delivery/content_record.h"
#include "delivery/crash_point.h"
#include "delivery/game_version.h"
#include "delivery/thread_manager.h"
#include "engine/content/content_error.h"
#include "engine/content/settings.h"
#include "engine/core/frame_budget.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/web/zip_reader.h"
#include "frame/app_const.h"
#include "frame/data_manager.h"
#include "frame/event_manager.h"
#include "frame/facade.h"
#include "frame/game_manager.h"
#include "frame/lua_helper.h"
#include "frame/manager_name.h"
#include "frame/util.h"

namespace delivery {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEditorScene = "Creator";
constexpr std::string_view kEndIndex = "endIndex";
// The largest "zipSize" that reads (KB, about 1 TiB): anything beyond is not a size.
constexpr double kMaxZipSizeKb = 1024.0 * 1024.0 * 1024.0;

bool inEditorScene() {
  engine::World* w = engine::World::currentOrNull();
  return w && w->activeScene().name() == kEditorScene;
}

bool androidConfig() {
  engine::World* w = engine::World::currentOrNull();
  return w && (w->platform().platform == engine::PlatformId::Android ||
               w->platform().platform == engine::PlatformId::Editor);
}

std::map<const frame::GameManager*, std::unique_ptr<ContentUpdate>>& instances() {
  static std::map<const frame::GameManager*, std::unique_ptr<ContentUpdate>> map;
  return map;
}

template <class T>
bool readNumber(std::string_view s, T& out) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

std::string trim(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

bool waitingFailed(const engine::WebResult& r) {
  return r.state == engine::WebState::Error || r.state == engine::WebState::Aborted ||
         r.state == engine::WebState::ConnectionTimedOut || r.state == engine::WebState::TimedOut;
}

std::string describe(const engine::WebResult& r) {
  return r.error.empty() ? std::string(engine::toString(r.state)) : r.error;
}

// The packaged list: every line's path before the first "|".
std::vector<std::string> packagedList(const fs::path& filesTxt) {
  std::vector<std::string> paths;
  std::ifstream in(filesTxt, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto bar = line.find('|');
    std::string path = line.substr(0, bar);
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

// Without a packaged "files.txt" (development content), every file of the folder is listed.
std::vector<std::string> everyFile(const fs::path& folder) {
  std::vector<std::string> paths;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) paths.push_back(fs::relative(it->path(), folder, ec).generic_string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

std::vector<std::string> splitManifest(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto nl = text.find('\n', start);
    std::string line(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::optional<ManifestLine> parseManifestLine(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const auto bar = line.find('|', start);
    fields.push_back(line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (line.empty() || fields.size() < 4) return std::nullopt;
  ManifestLine m;
  if (!readNumber(fields[0], m.versionNum) || !readNumber(fields[1], m.zipName) ||
      !readNumber(fields[2], m.isMandatory) || !readNumber(fields[3], m.zipSize))
    return std::nullopt;
  // "nan", "inf" and absurd sizes would lift the download cap: such a line is not valid.
  if (!std::isfinite(m.zipSize) || m.zipSize < 0 || m.zipSize > kMaxZipSizeKb) return std::nullopt;
  if (fields.size() > 4) m.gameVersion = trim(std::string(fields[4]));
  return m;
}

double promptTotal(const std::vector<std::string>& lines, int from) {
  double total = 0;
  for (std::size_t i = static_cast<std::size_t>(std::max(from, 0)); i < lines.size();) {
    const auto line = parseManifestLine(lines[i]);
    if (!line) {
      ++i;
      continue;
    }
    total += line->zipSize;
    if (line->zipName + 1 <= static_cast<int>(i)) break;  // a line that points backwards
    i = static_cast<std::size_t>(line->zipName) + 1;
  }
  return total;
}

std::string cacheValue() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  // The pattern's "mm" is the minute in both places and "hh" the 12-hour hour; the value only
  // defeats caches.
  std::strftime(text, sizeof text, "%Y%M%d%I%M%S", &local);
  return text;
}

ContentUpdate::ContentUpdate(frame::GameManager& gm) : gm_(gm), world_(engine::World::currentOrNull()) {}

ContentUpdate::~ContentUpdate() {
  // Routine ids belong to the world that ran them.
  if (engine::World* w = engine::World::currentOrNull(); w && w == world_) {
    for (engine::RoutineId id : routines_) w->routines().stop(id);
    listenForTips(false);
  }
}

ContentUpdate& ContentUpdate::of(frame::GameManager& gm) {
  auto& slot = instances()[&gm];
  if (!slot) slot = std::make_unique<ContentUpdate>(gm);
  return *slot;
}

ContentUpdate* ContentUpdate::find(const frame::GameManager& gm) {
  auto it = instances().find(&gm);
  return it == instances().end() ? nullptr : it->second.get();
}

void ContentUpdate::release(const frame::GameManager& gm) { instances().erase(&gm); }

void ContentUpdate::installServices() {
  frame::GameManagerServices& s = frame::GameManager::services();
  // Idempotent: the entries are filled once (again after a table was cleared).
  if (s.startReachabilityCheck) return;
  s.startReachabilityCheck = [](frame::GameManager& gm) {
    // A new start-up begins afresh, even when an earlier game manager at this address went without
    // its destruction hook.
    ContentUpdate::release(gm);
    ContentUpdate::of(gm).startReachabilityCheck();
  };
  s.checkExtractResource = [](frame::GameManager& gm) { ContentUpdate::of(gm).startHookReached(); };
  s.getServerConfig = [](frame::GameManager& gm, engine::CallablePtr cb) {
    ContentUpdate::of(gm).luaGetServerConfig(std::move(cb));
  };
  // Another library may watch the game manager go too: both run.
  auto previous = s.destroyed;
  s.destroyed = [previous](frame::GameManager& gm) {
    ContentUpdate::release(gm);
    if (previous) previous(gm);
  };
}

engine::WebRequests& ContentUpdate::web() {
  if (!web_) web_ = std::make_unique<engine::WebRequests>(engine::World::current());
  return *web_;
}

void ContentUpdate::start(engine::Routine routine) {
  engine::World* w = engine::World::currentOrNull();
  if (!w) return;
  // Ended routines are dropped from the list, so it stays short.
  std::erase_if(routines_, [w](engine::RoutineId id) { return !w->routines().running(id); });
  if (const engine::RoutineId id = w->routines().start(std::move(routine), engine::Ref<engine::Object>(&gm_)))
    routines_.push_back(id);
}

void ContentUpdate::dispatch(std::string_view name, const engine::ValueList& values) {
  frame::EventManager* bus = frame::LuaHelper::GetEventManager();
  if (!bus) return;
  try {
    bus->Dispatch(name, values);
  } catch (const std::exception& e) {
    engine::log::error("content update: a listener of {} failed: {}", name, e.what());
  }
}

void ContentUpdate::handOver() {
  if (handedOver_) return;
  handedOver_ = true;
  gm_.OnResourceInited();
  // The scripts are running now, so they can hear that this start extracted the packaged content.
  if (extracted_) dispatch("OverExtractResource");
}

// ---- Reachability and configuration ----

void ContentUpdate::startReachabilityCheck() {
  // Read at every start, so the warning about unsigned content is logged at every start too.
  signature_ = ContentSignature::fromSettings();
  // Also without a loading screen (which resolves the game version first), a store that is new or
  // damaged learns from the data folder what it holds before anything is fetched.
  if (ContentRecord::raiseToDataFolder(frame::Util::DataPath())) {
    const std::string stored = frame::DataManager::store().GetString("GameVersion", "");
    if (IsNewerVersion(stored, frame::AppConst::game_version())) frame::AppConst::set_game_version(stored);
  }
  start(CheckRequestGoogleWeb());
}

engine::Routine ContentUpdate::CheckRequestGoogleWeb() {
  auto done = [this] { configKnown(); };
  if (inEditorScene()) {
    GetServerConfigFunc(done);
    co_return;
  }
  std::string flag = frame::DataManager::store().GetString("chinese_user_flag", "");
  engine::log::info(">>>>>>>>>>>>>> the chineseuser flag is : {}", flag);
  auto& urls = frame::AppConst::serverConfigUrl;
  if (!frame::Util::NetAvailable() || !flag.empty()) {
    if (flag == "1" && urls.size() > 2) std::swap(urls[0], urls[2]);
    GetServerConfigFunc(done);
    co_return;
  }
  engine::WebRequestOptions opts;
  opts.url = engine::Settings::current().probeUrl();
  opts.timeoutSeconds = 5;
  opts.maxBodyBytes = kMaxDocumentBytes;
  engine::WebRequest request = web().start(std::move(opts));
  engine::log::info("will send request!");
  const engine::WebResult r = co_await request;
  if (r.state != engine::WebState::Finished || r.status != 200) {
    if (r.state != engine::WebState::Finished)
      engine::log::info("the err info is : {}", describe(r));
    else
      engine::log::info("request.responseCode : {}", r.status);
    if (urls.size() > 2) std::swap(urls[0], urls[2]);
    flag = "1";
  } else {
    engine::log::info("request.responseCode : {}", r.status);
    flag = "2";
  }
  auto& store = frame::DataManager::store();
  store.SetString("chinese_user_flag", flag);
  store.Save();
  GetServerConfigFunc(done);
}

void ContentUpdate::GetServerConfigFunc(std::function<void()> callback) {
  if (!frame::Util::NetAvailable()) {
    // Offline: the stored copy decides the version entry.
    finishConfig(std::move(callback));
    return;
  }
  if (fetching_) {
    // One fetch at a time: a second caller waits for the running one.
    configWaiters_.push_back(std::move(callback));
    return;
  }
  fetching_ = true;
  start(GetServerConfig(std::move(callback)));
}

engine::Routine ContentUpdate::GetServerConfig(std::function<void()> callback) {
  const auto& urls = frame::AppConst::serverConfigUrl;
  if (urls.empty()) {
    finishConfig(std::move(callback));
    co_return;
  }
  if (serverCfgIndex_ < 0 || static_cast<std::size_t>(serverCfgIndex_) >= urls.size()) serverCfgIndex_ = 0;
  const std::string url = urls[static_cast<std::size_t>(serverCfgIndex_)];
  engine::log::info(" in func get server config , _serverCfgIndex = {}  url:{}", serverCfgIndex_, url);
  engine::WebRequestOptions opts;
  opts.url = url;
  opts.timeoutSeconds = 3;
  opts.maxBodyBytes = kMaxDocumentBytes;
  engine::WebRequest request = web().start(std::move(opts));
  // With a key the document needs its signature record beside it, like every other download; both
  // are asked for at once.
  engine::WebRequest sigRequest;
  if (signature_.hasKey()) {
    engine::WebRequestOptions sigOpts;
    sigOpts.url = signatureUrl(url);
    sigOpts.timeoutSeconds = 3;
    sigOpts.maxBodyBytes = 4096;
    sigRequest = web().start(std::move(sigOpts));
  }
  engine::log::info("will send request!");
  const engine::WebResult r = co_await request;
  bool failed = r.state != engine::WebState::Finished;
  if (failed) {
    engine::log::info("the err info is : {}", describe(r));
    sigRequest.abort();
  } else if (r.status == 200) {
    engine::log::info("the server data is : {}", r.body);
    std::string sigText;
    if (sigRequest.valid()) {
      const engine::WebResult sig = co_await sigRequest;
      if (sig.state == engine::WebState::Finished && sig.status == 200) sigText = sig.body;
    }
    // A refused signature counts as a failed fetch: the next URL, then the stored copy.
    failed = !takeServerConfig(url, r.body, sigText);
  } else {
    engine::log::info("request.responseCode : {}", r.status);
    sigRequest.abort();
  }
  if (failed) {
    ++serverCfgIndex_;
    if (static_cast<std::size_t>(serverCfgIndex_) < urls.size()) {
      start(GetServerConfig(std::move(callback)));
      co_return;
    }
    engine::log::info("no url to try, next!");
    serverCfgIndex_ = 0;
  }
  finishConfig(std::move(callback));
}

SignatureCheck ContentUpdate::checkServerConfig(std::string_view name, std::string_view text,
                                                std::string_view sigText) const {
  return signature_.check(name, text, sigText, true);
}

bool ContentUpdate::takeServerConfig(const std::string& url, const std::string& body, const std::string& sigText) {
  auto& store = frame::DataManager::store();
  if (signature_.hasKey()) {
    const SignatureCheck c = checkServerConfig(urlFileName(url), body, sigText);
    if (!c.ok) {
      if (c.expired)
        engine::log::warn("the server configuration from {} is refused: {}", url, c.problem);
      else
        engine::log::error("the server configuration from {} is refused: {}", url, c.problem);
      return false;
    }
    // An older signed document (replayed, or a mirror behind) does not replace the one kept.
    const SignatureCheck kept = storedServerConfig();
    if ((kept.ok || kept.expired) && kept.signedAt > c.signedAt) {
      engine::log::error("the server configuration from {} is refused: it was signed at {}, before the one kept "
                         "(signed at {})",
                         url, formatUtc(c.signedAt), formatUtc(kept.signedAt));
      return false;
    }
  }
  try {
    engine::JsonProblem problem;
    const std::optional<nlohmann::json> parsed = engine::readJson(body, &problem);
    if (!parsed) throw std::runtime_error(problem.what);
    const nlohmann::json& doc = *parsed;
    if (!doc.is_object()) throw std::runtime_error("not a JSON object");
    // Only a document that reads (and, with a key, is signed) is kept as the offline copy, with its
    // record so that it is checked again when it is read.
    store.Transaction([&] {
      store.SetString("serverConfig", body);
      if (signature_.hasKey())
        store.SetString(kServerConfigSigKey, sigText);
      else
        store.DeleteKey(kServerConfigSigKey);
    });
    gm_.setServerCfg(frame::jsonToValue(doc));
  } catch (const std::exception& e) {
    engine::log::error("the server configuration from {} is not valid JSON: {}", url, e.what());
  }
  return true;
}

SignatureCheck ContentUpdate::storedServerConfig() const {
  auto& store = frame::DataManager::store();
  const std::string text = store.GetString("serverConfig", "");
  const std::string sigText = store.GetString(kServerConfigSigKey, "");
  // The record names the file it was served as; that must be one of the configured URLs' names.
  const auto record = readSignatureRecord(sigText);
  std::string name;
  if (record)
    for (const std::string& u : frame::AppConst::serverConfigUrl)
      if (urlFileName(u) == record->file) name = record->file;
  if (!record || name.empty()) {
    SignatureCheck c;
    c.problem = record ? "it is signed for " + record->file + ", which no configuration URL names" : "it has no signature";
    return c;
  }
  return checkServerConfig(name, text, sigText);
}

void ContentUpdate::finishConfig(std::function<void()> callback) {
  if (gm_.ServerCfg().isNil()) {
    const std::string text = frame::DataManager::store().GetString("serverConfig", "");
    SignatureCheck stored;
    if (!text.empty() && signature_.hasKey()) stored = storedServerConfig();
    if (text.empty()) {
      engine::log::info("no local server config ");
    } else if (signature_.hasKey() && !stored.ok) {
      // The copy is checked each time it is read: a store changed behind our back is not trusted.
      engine::log::error("the stored server configuration is not used: {}", stored.problem);
    } else {
      engine::log::info("convert Local saved Server Config:{}", text);
      try {
        engine::JsonProblem problem;
        const std::optional<nlohmann::json> doc = engine::readJson(text, &problem);
        if (!doc) throw std::runtime_error(problem.what);
        gm_.setServerCfg(frame::jsonToValue(*doc));
      } catch (const std::exception& e) {
        engine::log::error("the stored server configuration is not valid JSON: {}", e.what());
      }
    }
  }
  gm_.setVersionEntry(GetVersionData());
  curIndex_ = 0;
  fetching_ = false;
  std::vector<std::function<void()>> waiters;
  waiters.swap(configWaiters_);
  if (callback) callback();
  for (auto& w : waiters)
    if (w) w();
}

void ContentUpdate::luaGetServerConfig(engine::CallablePtr callback) {
  auto call = [callback] {
    if (callback) callback->call({});
  };
  // The configuration is fetched once per process: after the start-up's fetch ended (with or without
  // a document) the answer is what is held.
  if (!gm_.ServerCfg().isNil() || configDone_) {
    call();
    return;
  }
  GetServerConfigFunc(call);
}

engine::Value ContentUpdate::GetVersionData() {
  const engine::Value& config = gm_.ServerCfg();
  if (config.kind() != engine::ValueKind::Map) {
    engine::log::info("--------- no get server config! Will use default web url send message");
    return {};
  }
  nlohmann::json doc;
  std::string problem;
  if (!frame::valueToJson(config, doc, problem) || !doc.is_object()) {
    engine::log::error("the server configuration cannot be read: {}", problem);
    return {};
  }
  const char* platformKey = androidConfig() ? "android" : "ios";
  auto it = doc.find(platformKey);
  if (it == doc.end() || !it->is_array() || it->empty()) {
    engine::log::info("--------- no get server config! Will use default web url send message");
    return {};
  }
  const std::string wanted = "v" + frame::AppConst::game_version();
  std::size_t chosen = it->size() - 1;
  for (std::size_t i = 0; i < it->size(); ++i) {
    const auto& e = (*it)[i];
    if (e.is_object() && e.contains("version") && e["version"].is_string() && e["version"] == wanted) {
      chosen = i;
      break;
    }
  }
  nlohmann::json& entry = (*it)[chosen];
  if (!entry.is_object()) return {};
  if (frame::DataManager::store().GetString("chinese_user_flag", "") == "1" && entry.contains("cdn") &&
      entry["cdn"].is_array() && entry["cdn"].size() >= 3) {
    const nlohmann::json old = entry["cdn"];
    nlohmann::json cdn = nlohmann::json::array({old[2], old[0], old[1]});
    for (std::size_t i = 3; i < old.size(); ++i) cdn.push_back(old[i]);
    entry["cdn"] = cdn;
    gm_.setServerCfg(frame::jsonToValue(doc));
  }
  return frame::jsonToValue(entry);
}

void ContentUpdate::configKnown() {
  configDone_ = true;
  if (startSeen_) {
    if (!checkRun_) {
      checkRun_ = true;
      CheckExtractResource();
    }
    return;
  }
  // The start hook tells the loading screen that the content is there and no check will wait.
  const std::string data = frame::Util::DataPath();
  std::error_code ec;
  if (!frame::Util::NetAvailable() && !data.empty() && fs::is_directory(data + "lua/", ec) &&
      fs::is_regular_file(data + "version.txt", ec) && fs::is_directory(data + "commonprefabs/", ec))
    gm_.setLoadingState(1);
}

void ContentUpdate::startHookReached() {
  startSeen_ = true;
  if (configDone_ && !checkRun_) {
    checkRun_ = true;
    CheckExtractResource();
  }
}

// ---- Extraction and version check ----

void ContentUpdate::CheckExtractResource() {
  const std::string data = frame::Util::DataPath();
  std::error_code ec;
  if (!data.empty() && fs::is_directory(data, ec) && fs::is_directory(data + "lua/", ec) &&
      fs::is_regular_file(data + "version.txt", ec) && fs::is_directory(data + "commonprefabs/", ec)) {
    finishInterruptedUnpack();
    // A kill between writing packages out and moving them in leaves only staging folders.
    if (const std::size_t staged = engine::ZipReader::removeStagingFolders(data))
      engine::log::info("removed {} files an interrupted update left staged", staged);
    OnCheckoutURL();
    gm_.setLoadingState(1);
    return;
  }
  start(OnExtractResource());
}

engine::Routine ContentUpdate::OnExtractResource() {
  const std::string data = frame::Util::DataPath();
  const std::string content = frame::Util::AppContentPath();
  if (data.empty()) {
    engine::log::error("no data folder: the packaged content cannot be extracted");
    handOver();
    co_return;
  }
  std::error_code ec;
  fs::remove_all(data, ec);
  fs::create_directories(data, ec);
  const fs::path packagedList_ = fs::path(content) / "files.txt";
  const fs::path copiedList = fs::path(data) / "files.txt";
  std::vector<std::string> paths;
  if (fs::is_regular_file(packagedList_, ec)) {
    fs::remove(copiedList, ec);
    fs::copy_file(packagedList_, copiedList, ec);
    engine::log::info("{} -> {}", packagedList_.string(), copiedList.string());
    co_await engine::EndOfFrame{};
    paths = packagedList(copiedList);
  } else {
    engine::log::warn("no files.txt in {}: extracting every packaged file", content);
    co_await engine::EndOfFrame{};
    paths = everyFile(content);
  }
  // As many files per frame as fit the frame's share, yielding at the end of each frame.
  engine::FrameBudget budget = frameBudget();
  for (const std::string& path : paths) {
    if (!budget.available()) co_await engine::EndOfFrame{};
    if (!engine::ZipReader::safeEntryName(path)) {
      engine::log::error("files.txt: skipping the unsafe path {}", path);
      continue;
    }
    const fs::path source = fs::path(content) / path;
    const fs::path target = fs::path(data) / path;
    engine::log::info("正在解包文件:>{}", source.string());
    fs::create_directories(target.parent_path(), ec);
    fs::remove(target, ec);
    fs::copy_file(source, target, ec);
    if (ec) engine::log::error("cannot copy {} to {}: {}", source.string(), target.string(), ec.message());
  }
  const std::string message = "解包完成!!!";
  engine::log::info("{}", message);
  extracted_ = true;
  if (!inEditorScene()) dispatch("Loading", engine::ValueList{1});
  frame::AppFacade::Instance().SendMessageCommand("UpdateMessage", message);
  co_await engine::WaitSeconds{0.1};
  gm_.setLoadingState(1);
  OnCheckoutURL();
}

void ContentUpdate::OnCheckoutURL() {
  const std::string packaged = PackagedVersion();
  auto& store = frame::DataManager::store();
  if (store.GetString("CurrDelLuaVersion", "") != packaged) {
    store.SetString("CurrDelLuaVersion", packaged);
    store.Save();
    const std::string data = frame::Util::DataPath();
    std::error_code ec;
    if (!data.empty() && fs::exists(data + "Lua", ec)) fs::remove_all(data + "Lua", ec);
  }
  if (!frame::Util::NetAvailable()) {
    handOver();
    return;
  }
  engine::log::info("OnCheckoutURL index: {}", curIndex_);
  const std::string base = gm_.GetWebUrl(curIndex_);
  if (base == kEndIndex) {
    handOver();
    return;
  }
  start(GetResponseRoutine(base + "version.txt?v=" + cacheValue()));
}

engine::Routine ContentUpdate::GetResponseRoutine(std::string url) {
  engine::WebRequestOptions opts;
  opts.url = std::move(url);
  opts.timeoutSeconds = 3;
  opts.maxBodyBytes = kMaxDocumentBytes;
  const engine::WebResult r = co_await web().start(std::move(opts));
  GetResponse(r);
}

void ContentUpdate::GetResponse(const engine::WebResult& result) {
  if (result.state == engine::WebState::Finished) {
    start(OnUpdateResource());
    return;
  }
  if (!waitingFailed(result)) return;
  ++curIndex_;
  if (gm_.GetWebUrl(curIndex_) != kEndIndex) {
    OnCheckoutURL();
    return;
  }
  engine::log::info("every content URL failed (index {}): starting on the content present", curIndex_);
  handOver();
}

void ContentUpdate::RetryNextUrl() {
  ++curIndex_;
  engine::log::info("RetryNextUrl index:{}", curIndex_);
  start(OnUpdateResource());
}

void ContentUpdate::OnUpdateFailed(const std::string& file) {
  frame::AppFacade::Instance().SendMessageCommand("UpdateMessage", "更新失败!>" + file);
}

// ---- The update ----

engine::Routine ContentUpdate::OnUpdateResource() {
  if (!frame::Util::NetAvailable()) {
    handOver();
    co_return;
  }
  const std::string base = gm_.GetWebUrl(curIndex_);
  engine::log::info("in func OnUpdateResource, now url:{}。", base);
  if (base == kEndIndex) {
    handOver();
    co_return;
  }
  const std::string cache = cacheValue();
  engine::WebRequestOptions opts;
  opts.url = base + "version.txt?v=" + cache;
  opts.timeoutSeconds = 3;
  opts.maxBodyBytes = kMaxDocumentBytes;
  engine::WebRequest listRequest = web().start(std::move(opts));
  // The list's signature record travels beside it, so both arrive in the same frame.
  engine::WebRequest sigRequest;
  if (signature_.required()) {
    engine::WebRequestOptions sigOpts;
    sigOpts.url = base + "version.txt.sig?v=" + cache;
    sigOpts.timeoutSeconds = 3;
    sigOpts.maxBodyBytes = 4096;
    sigRequest = web().start(std::move(sigOpts));
  }
  const engine::WebResult r = co_await listRequest;
  if (r.state != engine::WebState::Finished) {
    engine::log::info("download version.txt, the err info is : {}", describe(r));
    sigRequest.abort();
    OnUpdateFailed("");
    RetryNextUrl();
    co_return;
  }
  if (r.status != 200) {
    engine::log::info("the version.txt request.responseCode : {}", r.status);
    sigRequest.abort();
    OnUpdateFailed("");
    RetryNextUrl();
    co_return;
  }
  // The list names the packages the host will run: it is used only with a valid signature, one that
  // has not expired and that is not older than the newest list accepted (a replayed list would freeze
  // or roll back the content).
  std::string sigText;
  if (sigRequest.valid()) {
    const engine::WebResult s = co_await sigRequest;
    if (s.state == engine::WebState::Finished && s.status == 200) sigText = s.body;
  }
  const std::string data = frame::Util::DataPath();
  const SignatureCheck check = signature_.check("version.txt", r.body, sigText, true);
  std::string refusal;
  if (!check.ok) {
    refusal = check.problem;
  } else if (signature_.hasKey()) {
    const std::int64_t newest = ContentRecord::newestListTime(data, signature_);
    if (check.signedAt < newest)
      refusal = "it was signed at " + formatUtc(check.signedAt) + ", before the list already accepted (signed at " +
                formatUtc(newest) + ")";
  }
  if (!refusal.empty()) {
    if (check.expired)
      engine::log::warn("version.txt from {} is refused: {}", base, refusal);
    else
      engine::log::error("version.txt from {} is refused: {}", base, refusal);
    OnUpdateFailed("");
    RetryNextUrl();
    co_return;
  }
  engine::log::info("the version.txt data is : {}", r.body);
  std::string error;
  if (data.empty() ||
      !ContentRecord::keepList(data, r.body, signature_.hasKey() ? sigText : std::string(), check.signedAt, error)) {
    engine::log::error("cannot store version.txt: {}", data.empty() ? "no data folder" : error);
    handOver();
    co_return;
  }
  crashPoint("after_manifest");
  if (!inEditorScene()) dispatch("Loading", engine::ValueList{2});

  int current = frame::DataManager::store().GetInt("CurrVersion", 3);
  const std::vector<std::string> lines = splitManifest(r.body);
  const bool wifi = frame::Util::IsWifi();

  std::vector<ManifestLine> entries;
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (auto m = parseManifestLine(lines[i])) entries.push_back(*m);

  // Count pass.
  int mark = current, count = 0, maxMandatory = 0;
  for (const ManifestLine& m : entries) {
    if (m.versionNum > mark) {
      ++count;
      mark = m.zipName;
      if (m.isMandatory > 0 && m.zipName > maxMandatory) maxMandatory = m.zipName;
    }
  }

  // Download pass. The packages it fetches without asking (up to the first large one on mobile data)
  // are queued on the worker at once, so that each starts as soon as the one before is in, without
  // waiting for a frame; each announces itself ("DownloadZIP") when the worker takes it up. While
  // later packages download, the ones that are in are written out (staged), to be moved into place
  // in their order once all are in.
  clearUpdates();
  mandatoryFailed_.clear();
  struct Fetch {
    std::size_t line;
    std::string path;
  };
  std::vector<Fetch> fetches;
  {
    int planned = current;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const ManifestLine& m = entries[k];
      if (m.versionNum <= planned || m.zipName <= planned) continue;
      planned = m.zipName;
      if (!(m.zipSize < 1024 || wifi || isSelectYes_)) break;
      const std::string path = trim(data + std::to_string(m.zipName) + ".zip");
      std::erase(downloadFiles, path);
      BeginDownload(base + std::to_string(m.zipName) + ".zip?v=" + cache, path, planned, maxMandatory,
                    static_cast<std::uint64_t>(m.zipSize * 1024.0) + kPackageSlackBytes,
                    [this, count] { dispatch("DownloadZIP", engine::ValueList{count}); });
      fetches.push_back({k, path});
      if (!mandatoryFailed_.empty()) break;
    }
  }
  engine::FrameBudget budget = frameBudget();
  std::size_t nextFetch = 0;
  bool abandoned = false;
  // Loop state lives outside the loop body: GCC 12 mis-destroys locals of a loop body that spans
  // a co_await.
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const ManifestLine& m = entries[k];
    if (m.versionNum <= current) continue;
    if (m.zipName <= current) {
      // A replayed or broken line would move the content backwards.
      engine::log::error("version.txt: package {} would not move the content past {}; skipped", m.zipName, current);
      continue;
    }
    current = m.zipName;
    if (nextFetch < fetches.size() && fetches[nextFetch].line == k) {
      downloadPath_ = fetches[nextFetch++].path;
      if (!downloadSettled()) co_await engine::WaitUntil([this] { return downloadSettled(); });
      // A later package may have failed already; this one counts first.
      if (!IsDownOK(downloadPath_)) {
        if (!mandatoryFailed_.empty()) {
          // A mandatory package that failed after its retries: the next content server gets its turn.
          engine::log::error("the mandatory package {} failed; trying the next content URL", mandatoryFailed_);
          OnUpdateFailed(mandatoryFailed_);
          dropQueuedDownloads();
          clearUpdates();
          RetryNextUrl();
          co_return;
        }
        abandoned = true;
        break;
      }
      allUpdateZip.push_back(UpdateData{downloadPath_, current, m.gameVersion});
      if (!budget.available()) co_await engine::NextFrame{};
      staged_.insert_or_assign(allUpdateZip.back().Url, engine::ZipReader::stageFile(allUpdateZip.back().Url, data));
      continue;
    }
    // A large package on mobile data: ask first.
    const double total = promptTotal(lines, current);
    listenForTips(true);
    dispatch("ShowTips", engine::ValueList{maxMandatory < current ? 1 : 2, total});
    co_return;
  }
  dropQueuedDownloads();
  if (!abandoned) {
    co_await engine::EndOfFrame{};
    frame::AppFacade::Instance().SendMessageCommand("UpdateMessage", "更新完成!!");
  }
  startUnzip();
}

void ContentUpdate::listenForTips(bool on) {
  frame::EventManager* bus = frame::LuaHelper::GetEventManager();
  if (on == tipsListening_ || !bus) return;
  const frame::ManyParamsAction action(this, 1, [this](const engine::ValueList& v) { UpdateTipsSelect(v); });
  if (on)
    bus->addListener("UpdateTipsSelect", action);
  else
    bus->removeListener("UpdateTipsSelect", action);
  tipsListening_ = on;
}

void ContentUpdate::UpdateTipsSelect(const engine::ValueList& values) {
  listenForTips(false);
  std::int64_t answer = 0;
  try {
    if (!values.empty()) answer = frame::Util::Int(values[0]);
  } catch (const std::exception&) {
    engine::log::warn("UpdateTipsSelect: the answer {} is no number; taken as no", values[0].describe());
  }
  if (answer != 0) {
    isSelectYes_ = true;
    OnCheckoutURL();
  } else {
    isSelectYes_ = false;
    startUnzip();
  }
}

void ContentUpdate::BeginDownload(const std::string& url, const std::string& file, int currDown, int maxMandatory,
                                  std::uint64_t maxBytes, std::function<void()> onBegin) {
  auto* tm = frame::AppFacade::Instance().GetManager<ThreadManager>(frame::ManagerName::Thread);
  if (!tm) {
    engine::log::error("no ThreadManager is registered: {} cannot be downloaded", url);
    mandatoryFailed_ = file;
    return;
  }
  tm->setSignature(signature_);
  ThreadEvent job{"UpdateDownload",
                  {url, file, currDown, maxMandatory, static_cast<std::int64_t>(maxBytes)},
                  std::move(onBegin)};
  tm->AddEvent(std::move(job), [this](const NotiData& n) { OnThreadCompleted(n); });
}

void ContentUpdate::OnThreadCompleted(const NotiData& notice) {
  if (notice.evName == "UpdateDownload") {
    const std::string path = notice.evParam.kind() == engine::ValueKind::String ? notice.evParam.asString() : "";
    engine::log::info("OnThreadCompleted---------- :{}", path);
    downloadFiles.push_back(path);
  } else if (notice.evName == "UpdateFailed") {
    mandatoryFailed_ = notice.evParam.kind() == engine::ValueKind::String ? notice.evParam.asString() : "?";
  }
}

bool ContentUpdate::IsDownOK(const std::string& file) const {
  const bool ok = std::find(downloadFiles.begin(), downloadFiles.end(), file) != downloadFiles.end();
  if (ok) engine::log::info("IsDownOK---------- break:{}", file);
  return ok;
}

bool ContentUpdate::downloadSettled() const {
  if (!mandatoryFailed_.empty()) return true;
  if (std::find(downloadFiles.begin(), downloadFiles.end(), downloadPath_) != downloadFiles.end()) return true;
  auto* tm = frame::AppFacade::Instance().GetManager<ThreadManager>(frame::ManagerName::Thread);
  return !tm || tm->isStopDownload();
}

void ContentUpdate::dropQueuedDownloads() {
  if (auto* tm = frame::AppFacade::Instance().GetManager<ThreadManager>(frame::ManagerName::Thread))
    tm->dropQueuedDownloads();
}

void ContentUpdate::clearUpdates() {
  allUpdateZip.clear();
  staged_.clear();
}

void ContentUpdate::startUnzip() { start(Unzip()); }

engine::FrameBudget ContentUpdate::frameBudget() const {
  return engine::FrameBudget((world_ ? *world_ : engine::World::current()).time());
}

bool ContentUpdate::applyPackage(const UpdateData& u, const std::string& data, std::string& lastGameVersion) {
  engine::log::info("unpacking {}", u.Url);
  const std::string name = fs::path(u.Url).filename().string();
  const PendingPackage package{u.Url, u.index, u.m_gameVersion};
  // The journal: a start that finds it (after a kill while the files were moved into place) applies
  // the package again before anything else.
  if (!ContentRecord::begin(package)) engine::log::warn("cannot write the unpack journal for {}", u.Url);
  // Written out already while later packages downloaded, or now.
  engine::StagedUnzip package_;
  if (auto it = staged_.find(u.Url); it != staged_.end()) {
    package_ = std::move(it->second);
    staged_.erase(it);
  } else {
    package_ = engine::ZipReader::stageFile(u.Url, data);
  }
  bool first = true;
  const engine::UnzipResult r = package_.commit([&first, &name](const std::string&) {
    if (first) crashPoint("mid_unpack:" + name);
    first = false;
  });
  std::error_code ignored;
  if (!r.ok) {
    engine::log::error("cannot unpack {}: {}", u.Url, r.error);
    if (!r.unchanged) {
      // Files could not be put back: the journal stays, so the next start applies the package whole.
      engine::log::error("{} is left half applied until the next start applies it again", data);
      return false;
    }
    // The content stays at the last package that was applied whole; the next start fetches it again.
    ContentRecord::abandon(data);
    fs::remove(u.Url, ignored);
    return false;
  }
  crashPoint("before_record:" + name);
  // Recorded only now that every file of the package is in place: both versions with the journal's
  // removal, in one transaction.
  if (ContentRecord::finish(data, package)) {
    // Nothing reads an applied package again.
    fs::remove(u.Url, ignored);
  } else {
    engine::log::error("cannot record {} as applied; the next start applies it again", u.Url);
  }
  if (!u.m_gameVersion.empty()) lastGameVersion = u.m_gameVersion;
  crashPoint("after_unpack:" + name);
  return true;
}

void ContentUpdate::finishInterruptedUnpack() {
  const std::string data = frame::Util::DataPath();
  if (data.empty()) return;
  const auto pending = ContentRecord::pending(data);
  if (!pending) return;
  // What the killed unpack had staged goes first; the package is then applied whole again.
  if (const std::size_t staged = engine::ZipReader::removeStaged(data))
    engine::log::info("removed {} files an interrupted unpack left staged", staged);
  std::error_code ec;
  if (!fs::is_regular_file(pending->path, ec)) {
    engine::log::warn("an interrupted unpack of {} cannot be finished: the package is gone", pending->path);
    ContentRecord::abandon(data);
    return;
  }
  engine::log::info("finishing the interrupted unpack of {}", pending->path);
  std::string gameVersion;
  if (applyPackage(UpdateData{pending->path, pending->index, pending->gameVersion}, data, gameVersion) &&
      !gameVersion.empty())
    frame::AppConst::set_game_version(gameVersion);
}

engine::Routine ContentUpdate::Unzip() {
  curIndex_ = 0;
  isUnziping_ = true;
  std::string lastGameVersion;
  const std::string data = frame::Util::DataPath();
  const std::vector<UpdateData> packages = allUpdateZip;
  allUpdateZip.clear();
  // As many packages per frame as fit the frame's share.
  engine::FrameBudget budget = frameBudget();
  for (std::size_t k = 0; k < packages.size(); ++k) {
    if (!budget.available()) co_await engine::NextFrame{};
    if (!applyPackage(packages[k], data, lastGameVersion)) break;
  }
  staged_.clear();
  isUnziping_ = false;
  // "GameVersion" was stored with each package's content version.
  if (!lastGameVersion.empty()) {
    frame::AppConst::set_game_version(lastGameVersion);
    engine::log::info(">>>>>>>>>>>>>>> GameManager version is : {}", lastGameVersion);
  }
  handOver();
}

}  // namespace delivery
