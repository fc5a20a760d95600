#include "delivery/web_client_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <cstring>
#include <exception>
#include <filesystem>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/event_manager.h"
#include "frame/lua_helper.h"

namespace delivery {

namespace {

double round2(double v) { return std::round(v * 100.0) / 100.0; }

bool succeeded(const engine::WebResult& r) {
  return r.state == engine::WebState::Finished && r.status >= 200 && r.status < 300;
}

std::string describe(const engine::WebResult& r) {
  if (r.state == engine::WebState::Finished) return "HTTP status " + std::to_string(r.status);
  std::string text(engine::toString(r.state));
  if (!r.error.empty()) text += ": " + r.error;
  return text;
}

// A fresh name beside `path` for one attempt's bytes, so that an attempt that is dropped while its
// transfer still writes never mixes with the next one.
std::string partName(const std::string& path) {
  namespace fs = std::filesystem;
  static std::atomic<unsigned> counter{0};
  const fs::path target(path);
  return (target.parent_path() / ("." + target.filename().string() + ".part-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(counter++)))
      .string();
}

void dispatch(std::string_view name, const engine::ValueList& values) {
  frame::EventManager* bus = frame::LuaHelper::GetEventManager();
  if (!bus) return;
  try {
    bus->Dispatch(name, values);
  } catch (const std::exception& e) {
    engine::log::error("WebClientManager: a listener of {} failed: {}", name, e.what());
  }
}

double unscaledNow() {
  engine::World* w = engine::World::currentOrNull();
  return w ? w->time().unscaledTime : 0.0;
}

bool networkReachable() {
  engine::World* w = engine::World::currentOrNull();
  return w && w->platform().reachability() != engine::Reachability::NotReachable;
}

}  // namespace

WebClientManager::WebClientManager() : frame::Manager(UpdateHook) {}

WebClientManager::~WebClientManager() {
  joinWriter();
  // The service must go before its world; a manager destroyed with its world goes first.
  web_.reset();
}

engine::WebRequests& WebClientManager::web() {
  engine::World& world = engine::World::current();
  if (!web_ || webWorld_ != &world) {
    web_ = std::make_unique<engine::WebRequests>(world);
    webWorld_ = &world;
  }
  return *web_;
}

std::int64_t WebClientManager::GetTimeStamp(bool seconds) {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return seconds ? std::chrono::duration_cast<std::chrono::seconds>(since).count()
                 : std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

engine::ValueList WebClientManager::ProgressValues(double progress, double sumSizeMb, int index, int count) {
  const double p = std::clamp(progress, 0.0, 1.0);
  const int percent = static_cast<int>(p * 100.0);
  double doneMb = round2(p * sumSizeMb);
  if (percent > 97) doneMb = sumSizeMb;
  return {percent, doneMb, sumSizeMb, index, count};
}

void WebClientManager::StartDownloadFile(const std::string& url, const std::string& file, Callback onDone,
                                         double size, Callback onFailed, int index, int maxNum,
                                         const ContentSignature* signature) {
  // A download still running is replaced; its outcome is no longer anyone's.
  dropRequest();
  if (routine_) {
    if (engine::World* w = engine::World::currentOrNull()) w->routines().stop(routine_);
    routine_ = 0;
  }
  ++attempt_;
  infile = url;
  currDownFile = file;
  func = std::move(onDone);
  func2 = std::move(onFailed);
  sumSize = round2(size / 1024.0);
  currDownIndex = index;
  downNum = maxNum;
  maxDownTime = 1200;
  // Retries are per file: a file that failed before must not leave the next one without any.
  currentAgainNum = 0;
  writeFailed_ = false;
  // The body is written to disk as it arrives; it may not grow past the size the scripts declared
  // (and a little slack), or the ceiling when they declared none.
  maxBytes_ = std::isfinite(size) && size > 0 && size <= kMaxDeclaredKb
                  ? static_cast<std::uint64_t>(size * 1024.0) + kSlackBytes
                  : kMaxFileBytes;
  signature_ = signature && signature->required() ? std::make_unique<ContentSignature>(*signature) : nullptr;
  engine::log::info("the download info zip size : {}, the maxDownTime : {},file :{}", size, maxDownTime, file);
  if (!listening_) {
    if (frame::EventManager* bus = frame::LuaHelper::GetEventManager()) {
      bus->addListener("WIFIto4G", frame::ManyParamsAction::member<&WebClientManager::WIFIto4G>(this));
      listening_ = true;
    }
  }
  downloading_ = true;
  fetching_ = true;
  startAttempt();
}

void WebClientManager::startAttempt() {
  engine::World* w = engine::World::currentOrNull();
  if (!w) {
    engine::log::error("WebClientManager: no world to download {} in", infile);
    return;
  }
  dropRequest();
  const std::uint64_t attempt = ++attempt_;
  routine_ = w->routines().start(downloadRoutine(attempt), this);
}

void WebClientManager::discardPart() {
  if (partFile_.empty()) return;
  // A transfer still winding down may write on: its bytes go to a name nobody reads.
  ::unlink(partFile_.c_str());
  partFile_.clear();
}

void WebClientManager::dropRequest() {
  discardPart();
  if (!www.valid()) return;
  engine::WebRequest request = std::exchange(www, engine::WebRequest{});
  ++attempt_;
  request.abort();
}

engine::Routine WebClientManager::downloadRoutine(std::uint64_t attempt) {
  downSlowTime = unscaledNow();
  // Downloaded code is checked before it is written: the signature first, it is small.
  std::string sigText;
  if (signature_) {
    engine::WebRequestOptions opts;
    opts.url = signatureUrl(infile);
    opts.timeoutSeconds = 30;
    opts.maxBodyBytes = 4096;
    const engine::WebResult sig = co_await web().start(std::move(opts));
    if (attempt != attempt_) co_return;
    if (!succeeded(sig)) {
      // Fetching the signature is part of the attempt: it is retried like the file.
      attemptFailed("the signature " + describe(sig));
      co_return;
    }
    sigText = sig.body;
  }

  discardPart();
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(currDownFile).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  partFile_ = partName(currDownFile);
  engine::WebRequestOptions opts;
  opts.url = infile;
  opts.maxBodyBytes = maxBytes_;
  opts.bodyFile = partFile_;
  www = web().start(std::move(opts));
  engine::WebRequest request = www;
  engine::WebResult result = co_await request;
  // Dropped or restarted meanwhile; errors are the per-frame check's to handle.
  if (attempt != attempt_ || !succeeded(result)) co_return;

  engine::log::info("sssssssssssb download finish ");
  currentAgainNum = 0;
  www = {};
  fetching_ = false;

  // The check reads the file in blocks and the rename puts it in place, on a thread of their own:
  // a large archive never sits in memory nor holds up a frame.
  asyncWrite = true;
  writeFailed_ = false;
  joinWriter();
  engine::World& world = engine::World::current();
  const engine::Ref<WebClientManager> self(this);
  std::optional<ContentSignature> checker;
  if (signature_) checker = *signature_;
  writer_ = std::thread([&world, self, attempt, part = std::exchange(partFile_, std::string()), path = currDownFile,
                         name = urlFileName(infile), checker = std::move(checker), sigText,
                         inFlight = world.trackWork()]() mutable {
    std::string failure;
    if (checker) {
      const SignatureCheck c = checker->checkFile(name, part, sigText);
      if (!c.ok) failure = path + " does not carry a valid signature (" + c.problem + "); not written";
    }
    if (failure.empty() && ::rename(part.c_str(), path.c_str()) != 0)
      failure = "cannot rename to " + path + ": " + std::strerror(errno);
    if (!failure.empty()) ::unlink(part.c_str());
    inFlight.reset();
    world.mainThread().post([self, attempt, failure = std::move(failure)] {
      WebClientManager* m = self.get();
      if (!m || m->attempt_ != attempt) return;
      if (!failure.empty()) {
        engine::log::error("WebClientManager: {}", failure);
        m->writeFailed_ = true;
      }
      m->asyncWrite = false;
    });
  });

  co_await engine::WaitUntil([this] { return !asyncWrite.load(); });
  if (attempt != attempt_) co_return;
  if (writeFailed_) {
    DownLoadFailed();
    co_return;
  }
  // Ready for the next file.
  asyncWrite = true;
  co_await engine::NextFrame{};
  if (attempt != attempt_) co_return;
  finishDownload();
}

void WebClientManager::finishDownload() {
  downloading_ = false;
  routine_ = 0;
  const NotiData notice{std::string(kNoticeName), engine::Value(currDownFile)};
  // A download started before the action runs makes this outcome nobody's.
  engine::World::current().mainThread().post(
      [self = engine::Ref<WebClientManager>(this), attempt = attempt_, onDone = func, notice] {
        const WebClientManager* m = self.get();
        if (!m || m->attempt_ != attempt) return;
        if (onDone) onDone(notice);
      });
}

void WebClientManager::DownLoadFailed() {
  engine::log::info("DownLoadFailed:++++++++++++");
  discardPart();
  downloading_ = false;
  fetching_ = false;
  routine_ = 0;
  ++attempt_;
  // A copy: the callback may start the next download, which replaces func2.
  const Callback onFailed = func2;
  if (onFailed) onFailed(NotiData(std::string(kNoticeName), engine::Value(currDownFile)));
}

void WebClientManager::WIFIto4G(const engine::ValueList&) {
  // Only a fetch in progress is affected; a file already fetched is written anyway.
  if (!fetching_) return;
  engine::log::info("WebClientManager: switched from Wi-Fi to mobile data; the download of {} stops", infile);
  dropRequest();
  DownLoadFailed();
  dispatch("DownloadZIPProgress", {0, 0, sumSize, currDownIndex, downNum});
}

void WebClientManager::attemptFailed(const std::string& why) {
  engine::log::info("the download failed info is : {}", why);
  if (currentAgainNum <= 1) {
    ++currentAgainNum;
    startAttempt();
  } else {
    dropRequest();
    DownLoadFailed();
  }
}

void WebClientManager::Update() {
  if (!www.valid()) return;
  if (www.done() && !succeeded(www.result())) {
    attemptFailed(describe(www.result()));
    return;
  }
  if (!networkReachable()) {
    dropRequest();
    DownLoadFailed();
    return;
  }
  const engine::WebProgress p = www.progress();
  double fraction = 0;
  if (www.done())
    fraction = 1;
  else if (p.expected > 0)
    fraction = static_cast<double>(p.received) / static_cast<double>(p.expected);
  engine::ValueList values = ProgressValues(fraction, sumSize, currDownIndex, downNum);
  engine::log::debug("download progress {}% {} / {} MB", values[0].asInt(), values[1].asNumber(), sumSize);
  dispatch("DownloadZIPProgress", values);
  // A listener may have ended the download ("WIFIto4G").
  if (!www.valid()) return;
  if (unscaledNow() - downSlowTime > maxDownTime) {
    engine::log::info("WebClientManager: {} took longer than {} s", infile, maxDownTime);
    dropRequest();
    DownLoadFailed();
  }
}

void WebClientManager::joinWriter() {
  if (writer_.joinable()) writer_.join();
}

void WebClientManager::OnDestroy() {
  if (listening_) {
    if (frame::EventManager* bus = frame::LuaHelper::GetEventManager())
      bus->removeListener("WIFIto4G", frame::ManyParamsAction::member<&WebClientManager::WIFIto4G>(this));
    listening_ = false;
  }
  dropRequest();
  downloading_ = false;
  fetching_ = false;
  joinWriter();
  web_.reset();
}

void WebClientManager::bind(engine::TypeRegistry::Builder<WebClientManager>& c) { c.base<frame::Manager>(); }

}  // namespace delivery
