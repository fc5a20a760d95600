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
  if (requestsChanged_) {
    tickAllRequests();
    return;
  }
  if (waiting_ > 0)
    if (HttpClient* client = HttpClient::Instance()) client->resetPreCommandBack();
  // A finished request leaves the in-flight set, and a tick that throws leaves it unsure: either way
  // the next raise sorts every request again.
  requestsChanged_ = true;
  bool changed = false;
  for (HttpRequest* r : inFlight_) {
    r->Tick();
    changed = changed || r->initStep || !r->webRequest.valid();
  }
  requestsChanged_ = changed;
}

void CommunicationManager::tickAllRequests() {
  requestsChanged_ = false;
  inFlight_.clear();
  waiting_ = 0;
  // Released entries leave holes that are closed after the walk, also when a tick throws; a throw
  // leaves the sorting unfinished, so the next raise walks again.
  struct Compact {
    CommunicationManager& self;
    bool done = false;
    ~Compact() {
      std::erase_if(self.requests_, [](const std::shared_ptr<HttpRequest>& r) { return !r; });
      if (!done) self.requestsChanged_ = true;
    }
  } compact{*this};
  // Main thread only, so the count is exact: 1 means only this list holds the request.
  const std::size_t m = requests_.size();
  for (std::size_t i = 0; i < m; ++i) {
    std::shared_ptr<HttpRequest>& r = requests_[i];
    if (r.use_count() == 1) {
      r.reset();
      continue;
    }
    r->Tick();
    if (r->initStep) continue;
    if (r->webRequest.valid()) inFlight_.push_back(r.get());
    else ++waiting_;
  }
  compact.done = true;
}

// ---- HttpRequest ----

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
  // Waiting in the queue or merged into another request's batch.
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
  // The requests it held are let go.
  if (CommunicationManager* manager = CommunicationManager::InstanceOrNull()) manager->requestsChanged();
}

std::shared_ptr<HttpRequest> HttpClient::makeRequest() {
  auto request = std::make_shared<HttpRequest>();
  CommunicationManager::Instance().subscribe(request);
  return request;
}

void HttpClient::BeginPostHttpContent(std::string url, std::string text, HttpRequest::Completion completion) {
  std::shared_ptr<HttpRequest> request = makeRequest();
  request->Url = std::move(url);
  request->Data = std::move(text);
  request->messageCompletion = std::move(completion);
  requestQueue.push_back(std::move(request));
}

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
  if (std::erase_if(packageRequests, [](const std::shared_ptr<HttpRequest>& r) { return r->finished; }) > 0)
    if (CommunicationManager* manager = CommunicationManager::InstanceOrNull()) manager->requestsChanged();
  const bool downloading = context_.downloading && context_.downloading();
  if (!requestQueue.empty() && preRequestFinished && !downloading) sendPackage();
}

void HttpClient::sendPackage() {
  std::shared_ptr<HttpRequest> carrier = std::move(requestQueue.front());
  requestQueue.pop_front();
  packageRequests.push_back(carrier);
  const std::uint64_t batchId = nextBatchId_++;
  carrier->batchId = batchId;
  const std::size_t n = requestQueue.size();
  if (n == 0) {
    carrier->Data = "[" + carrier->Data + "]";
  } else {
    std::size_t total = carrier->Data.size() + 2;
    for (const auto& r : requestQueue) total += r->Data.size() + 1;
    std::string text;
    text.reserve(total);
    text += '[';
    text += carrier->Data;
    text += ',';
    for (std::size_t i = 1; i <= n; ++i) {
      std::shared_ptr<HttpRequest> r = std::move(requestQueue.front());
      requestQueue.pop_front();
      text += r->Data;
      text += i < n ? ',' : ']';
      r->batchId = batchId;
      packageRequests.push_back(std::move(r));
    }
    carrier->Data = std::move(text);
  }
  HttpRequest* sent = carrier.get();
  try {
    SendRequestAsync(*sent, [this, sent](const HttpResponse& response) { batchDone(*sent, response); });
  } catch (...) {
    // A batch that cannot leave is dropped as a whole rather than held for ever.
    markBatchFinished(batchId);
    throw;
  }
  sendStartTime = gameTime();
  sentOnce_ = true;
  preRequestFinished = false;
  ++batchesSent_;
}

void HttpClient::SendRequestAsync(HttpRequest& request, HttpRequest::Completion completion) {
  if (!startsWithNoCase(request.Url, "http://") && !startsWithNoCase(request.Url, "https://"))
    throw std::runtime_error("url must start width \"http://\" or \"https://\"");
  engine::WebRequestSpec reqSpec;
  reqSpec.method = engine::WebRequestSpec::Method::Post;
  reqSpec.url = request.Url;
  reqSpec.form.emplace_back("data", request.Data);
  reqSpec.timeoutSeconds = requestTimeout;
  reqSpec.headers = batchHeaders(context_.deviceId ? context_.deviceId() : engineDeviceId(), storedUserId());
  request.webRequest = web_->start(std::move(reqSpec));
  if (CommunicationManager* manager = CommunicationManager::InstanceOrNull()) manager->requestsChanged();
  request.IsSendingMessage = true;
  request.ResponseCallback = std::move(completion);
  engine::log::info(">>>>>>>>>>>>>>>>>>>> net call log:request to server request parame is = {}", request.Data);
}

void HttpClient::markBatchFinished(std::uint64_t batchId) {
  for (const auto& r : packageRequests)
    if (r->batchId == batchId) r->finished = true;
}

void HttpClient::batchDone(HttpRequest& request, const HttpResponse& response) {
  // Every request of this batch is done once its reply is handled, also when a completion step
  // fails; requests of other batches in flight are not touched.
  struct MarkBatch {
    HttpClient& client;
    HttpRequest& carrier;
    ~MarkBatch() {
      client.markBatchFinished(carrier.batchId);
      carrier.finished = true;
    }
  } mark{*this, request};
  if (response.status != 200) {
    request.IsSendingMessage = false;
    request.initStep = true;
    request.webRequest = {};
    raiseError({response.status, response.StringContent()});
    return;
  }
  preRequestFinished = true;
  curentResendCount = 0;
  if (request.messageCompletion) {
    HttpRequest::Completion completion = request.messageCompletion;
    completion(response);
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
