#include "net/http_client.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/data_manager.h"

namespace net {

namespace {

std::unique_ptr<HttpClient>& clientSlot() {
  static std::unique_ptr<HttpClient> client;
  return client;
}

std::unique_ptr<CommunicationManager>& communicationSlot() {
  static std::unique_ptr<CommunicationManager> manager;
  return manager;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// The batch's form body: its one field, the opening and closing brackets and the separating commas,
// as they are encoded.
constexpr std::string_view kFieldPrefix = "data=";
constexpr std::string_view kBodyStart = "data=%5B";
constexpr std::string_view kComma = "%2C";
constexpr std::string_view kBodyEnd = "%5D";

int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

double gameTime() {
  engine::World* world = engine::World::currentOrNull();
  return world ? world->time().time : 0.0;
}

std::string engineDeviceId() {
  engine::World* world = engine::World::currentOrNull();
  return world ? world->platform().deviceUniqueIdentifier : std::string();
}

}  // namespace

std::string storedUserId() { return frame::DataManager::store().GetString("Suser_Id", ""); }

// ---- CommunicationManager ----

CommunicationManager& CommunicationManager::Instance() {
  auto& slot = communicationSlot();
  if (!slot) slot = std::make_unique<CommunicationManager>();
  return *slot;
}

CommunicationManager* CommunicationManager::InstanceOrNull() { return communicationSlot().get(); }

void CommunicationManager::DestroyInstance() { communicationSlot().reset(); }

HttpClient& CommunicationManager::GetHttpClient() { return HttpClient::CreateInstance(); }

void CommunicationManager::Tick() {
  for (Handler& h : pending_) handlers_.push_back(std::move(h));
  pending_.clear();
  for (auto& r : pendingRequests_) requests_.push_back(std::move(r));
  pendingRequests_.clear();
  {
    // Dropped handlers leave holes that are closed after the raise, also when a handler throws.
    struct Compact {
      std::vector<Handler>& handlers;
      ~Compact() {
        std::erase_if(handlers, [](const Handler& h) { return !h; });
      }
    } compact{handlers_};
    const std::size_t n = handlers_.size();
    for (std::size_t i = 0; i < n; ++i)
      if (handlers_[i] && !handlers_[i]()) handlers_[i] = nullptr;
  }
  // A message waiting in the queue or merged into a held batch has no web request: its tick opens
  // the gate, the same for one of them as for a thousand.
  if (HttpClient* client = HttpClient::Instance(); client && client->waiting()) client->resetPreCommandBack();
  // Released carriers leave holes that are closed after the walk, also when a tick throws.
  struct Compact {
    std::vector<std::shared_ptr<HttpRequest>>& requests;
    ~Compact() {
      std::erase_if(requests, [](const std::shared_ptr<HttpRequest>& r) { return !r; });
    }
  } compact{requests_};
  // Main thread only, so the count is exact: 1 means only this list holds the request.
  const std::size_t m = requests_.size();
  for (std::size_t i = 0; i < m; ++i) {
    std::shared_ptr<HttpRequest>& r = requests_[i];
    if (r.use_count() == 1) {
      r.reset();
      continue;
    }
    r->Tick();
  }
}

// ---- HttpRequest ----

std::string HttpRequest::Data() const {
  std::string text;
  if (!body || body->size() < kFieldPrefix.size()) return text;
  const std::string_view encoded = body->view().substr(kFieldPrefix.size());
  text.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      text += static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
      i += 2;
    } else {
      text += encoded[i];
    }
  }
  return text;
}

void HttpRequest::Tick() {
  if (initStep) return;
  if (webRequest.valid()) {
    if (!webRequest.done()) return;
    initStep = true;
    const engine::WebResult& result = webRequest.result();
    // A reply only counts when it was read in full: a connection cut after the status line is a
    // network failure, whatever status it had announced.
    const int status = result.state == engine::WebState::Finished ? static_cast<int>(result.status) : 0;
    if (ResponseCallback) {
      HttpResponse response;
      response.status = status;
      response.Data = result.body;
      response.headers = result.headers;
      response.Request = this;
      if (status != 200)
        engine::log::info(">>>>>>>>> net failed info : {}",
                          result.error.empty() ? std::string(engine::toString(result.state)) : result.error);
      Completion callback = ResponseCallback;
      callback(response);
    }
    if (webRequest.valid() && status == 200) {
      IsSendingMessage = false;
      finished = true;
      webRequest = {};
    }
    return;
  }
  // A batch that could not be sent.
  if (HttpClient* client = HttpClient::Instance()) client->resetPreCommandBack();
}

// ---- HttpClient ----

HttpClient& HttpClient::CreateInstance() {
  auto& slot = clientSlot();
  if (!slot) {
    slot.reset(new HttpClient(engine::World::current()));
    HttpClient* client = slot.get();
    std::weak_ptr<bool> alive = client->alive_;
    CommunicationManager::Instance().subscribe([client, alive] {
      if (alive.expired()) return false;
      client->Tick();
      return true;
    });
  }
  return *slot;
}

HttpClient* HttpClient::Instance() { return clientSlot().get(); }

void HttpClient::DestroyInstance() { clientSlot().reset(); }

HttpClient::HttpClient(engine::World& world) : web_(std::make_unique<engine::WebRequests>(world)) {}

HttpClient::~HttpClient() {
  alive_.reset();
  web_.reset();
}

void HttpClient::BeginPostHttpContent(std::string_view url, std::string_view text, const engine::CallablePtr& reply) {
  if (queuedCount_ == 0) {
    // The first message carries the batch: its address and reply function are the batch's.
    if (!queuedUrl_ || *queuedUrl_ != url) queuedUrl_ = std::make_shared<const std::string>(url);
    queuedReply_ = reply;
    queuedBody_ = std::move(spareBody_);
    queuedBody_.clear();
    queuedBody_.reserve(lastBatchBytes_);
    queuedBody_.appendEncoded(kBodyStart);
  } else {
    queuedBody_.appendEncoded(kComma);
  }
  queuedBody_.appendText(text);
  ++queuedCount_;
}

std::size_t HttpClient::held() const { return packageRequests.size() + heldMerged_; }

std::uint64_t HttpClient::addErrorHandler(ErrorHandler handler) {
  const std::uint64_t id = nextErrorId_++;
  errorHandlers_.push_back({id, std::move(handler)});
  return id;
}

void HttpClient::removeErrorHandler(std::uint64_t id) {
  std::erase_if(errorHandlers_, [id](const ErrorSlot& s) { return s.id == id; });
}

void HttpClient::raiseError(const HttpRequestErrorEventArgs& args) {
  const std::vector<ErrorSlot> handlers = errorHandlers_;
  for (const ErrorSlot& s : handlers) s.handler(args);
}

std::vector<engine::WebHeader> HttpClient::batchHeaders(const std::string& deviceId, const std::string& suid) {
  return {{"X-Did", deviceId},        {"X-Suid", suid},          {"X-Ver", "1.0.1"},
          {"X-Time", "123456"},       {"X-Platform", "ios"},     {"X-DiffTime", "123"},
          {"X-UserBaseInfo", "dfs"},  {"X-UserZoneInfo", "dfs"}};
}

void HttpClient::Tick() {
  const double now = gameTime();
  if (sentOnce_ && now - sendStartTime < TIME_INTERVAL) return;
  std::erase_if(packageRequests, [this](const std::shared_ptr<HttpRequest>& r) {
    if (!r->finished) return false;
    heldMerged_ -= r->merged;
    // Nothing else holds the body once the batch ended: its memory serves the next batch.
    if (r->body && r->body.use_count() == 1 && r->body->capacity() > spareBody_.capacity())
      spareBody_ = std::move(*r->body);
    return true;
  });
  const bool downloading = context_.downloading && context_.downloading();
  if (queuedCount_ > 0 && preRequestFinished && !downloading) sendPackage();
}

void HttpClient::sendPackage() {
  auto carrier = std::make_shared<HttpRequest>();
  CommunicationManager::Instance().subscribe(carrier);
  carrier->Url = std::move(queuedUrl_);
  carrier->reply = std::move(queuedReply_);
  carrier->merged = queuedCount_ - 1;
  queuedBody_.appendEncoded(kBodyEnd);
  lastBatchBytes_ = queuedBody_.size();
  carrier->body = std::make_shared<engine::EncodedForm>(std::move(queuedBody_));
  queuedBody_ = engine::EncodedForm();
  queuedCount_ = 0;
  packageRequests.push_back(carrier);
  heldMerged_ += carrier->merged;
  HttpRequest* sent = carrier.get();
  try {
    SendRequestAsync(*sent, [this, sent](const HttpResponse& response) { batchDone(*sent, response); });
  } catch (...) {
    // A batch that cannot leave is dropped as a whole rather than held for ever.
    sent->finished = true;
    throw;
  }
  sendStartTime = gameTime();
  sentOnce_ = true;
  preRequestFinished = false;
  ++batchesSent_;
}

void HttpClient::SendRequestAsync(HttpRequest& request, HttpRequest::Completion completion) {
  static const std::string none;
  const std::string& url = request.Url ? *request.Url : none;
  if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://"))
    throw std::runtime_error("url must start width \"http://\" or \"https://\"");
  engine::WebRequestOptions opts;
  opts.method = engine::WebRequestOptions::Method::Post;
  opts.url = url;
  // The body is shared with the web request, not copied: batches run to megabytes.
  opts.encodedForm = request.body;
  opts.timeoutSeconds = requestTimeout;
  opts.headers = batchHeaders(context_.deviceId ? context_.deviceId() : engineDeviceId(), storedUserId());
  request.webRequest = web_->start(std::move(opts));
  request.IsSendingMessage = true;
  request.ResponseCallback = std::move(completion);
  // The batch text is read back from the body only for a log that shows it.
  if (engine::log::get().should_log(spdlog::level::info))
    engine::log::info(">>>>>>>>>>>>>>>>>>>> net call log:request to server request parame is = {}", request.Data());
}

void HttpClient::batchDone(HttpRequest& request, const HttpResponse& response) {
  // The batch is done once its reply is handled, also when a completion step fails; other batches
  // in flight are not touched.
  struct MarkBatch {
    HttpRequest& carrier;
    ~MarkBatch() { carrier.finished = true; }
  } mark{request};
  if (response.status != 200) {
    request.IsSendingMessage = false;
    request.initStep = true;
    request.webRequest = {};
    raiseError({response.status, response.StringContent()});
    return;
  }
  preRequestFinished = true;
  curentResendCount = 0;
  if (context_.replied) {
    const auto replied = context_.replied;
    replied(response, request.reply);
  }
}

// ---- EngineCommunicationManager ----

EngineCommunicationManager* EngineCommunicationManager::CreateInstance(engine::GameObject* host) {
  if (EngineCommunicationManager* existing = instance_.get()) return existing;
  if (!host) return nullptr;
  CommunicationManager::Instance();
  EngineCommunicationManager* driver = host->AddComponent<EngineCommunicationManager>();
  instance_ = driver;
  return driver;
}

EngineCommunicationManager* EngineCommunicationManager::Instance() { return instance_.get(); }

void EngineCommunicationManager::Update() {
  try {
    CommunicationManager::Instance().Tick();
  } catch (const std::exception& e) {
    engine::log::debug("net: a request tick failed: {}", e.what());
  } catch (...) {
    engine::log::debug("net: a request tick failed");
  }
}

void EngineCommunicationManager::OnDestroy() {
  if (instance_.get() != this) return;
  HttpClient::DestroyInstance();
  CommunicationManager::DestroyInstance();
  instance_ = nullptr;
}

}  // namespace net
