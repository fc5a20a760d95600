// The batching request layer of the game-server protocol: messages wait in a queue and leave together,
// one form POST per batch, at most once every 5 seconds of game time; only the first message of a
// batch gets the reply, and a failed batch is never sent again. Driven by the frame loop through
// EngineCommunicationManager; main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/web/web_request.h"
#include "frame/base.h"

namespace net {

// The fixed reply every failure hands to the scripts.
inline constexpr std::string_view kErrorEnvelope = R"({"err_code":"10001"})";

// What the error notification carries: the HTTP status (0 when no reply arrived) and the reply body.
struct HttpRequestErrorEventArgs {
  int Status = 0;
  std::string ResponseText;
};

class HttpRequest;
class HttpClient;

// A reply of the game server.
struct HttpResponse {
  engine::WebHeaders headers;
  std::string Data;  // the body bytes
  int status = 0;
  HttpRequest* Request = nullptr;
  // The body as text (the bytes are UTF-8 already; they are handed on unchanged).
  const std::string& StringContent() const { return Data; }
};

// One message on its way: queued, merged into a batch, or carrying a batch.
class HttpRequest {
 public:
  using Completion = std::function<void(const HttpResponse&)>;

  std::string Url;
  // The layer's completion step, set when the request is sent.
  Completion ResponseCallback;
  // The message's own completion step, called with the reply of a successful batch it carries.
  Completion messageCompletion;
  // The web request in flight; not valid while queued or merged.
  engine::WebRequest webRequest;
  // The message; the batch text once this request carries a batch.
  std::string Data;
  bool finished = false;
  bool IsSendingMessage = false;
  bool initStep = false;
  // The batch this request travels in (0 while queued), so that a batch's end marks exactly its own.
  std::uint64_t batchId = 0;

  // The per-frame step of one request (see docs/net.md).
  void Tick();
};

// The shared frame notification the layer's ticks hang on. A raise runs the handlers in subscription
// order (the client subscribes first, before any request exists), then the ticks of the requests in
// creation order; a request stops ticking once nothing but this notification holds it. What is
// subscribed during a raise first runs at the next raise. An exception ends the raise.
class CommunicationManager {
 public:
  using Handler = std::function<bool()>;  // returns false to be dropped

  static CommunicationManager& Instance();
  static CommunicationManager* InstanceOrNull();
  static void DestroyInstance();

  void subscribe(Handler handler) { pending_.push_back(std::move(handler)); }
  void subscribe(std::shared_ptr<HttpRequest> request) {
    pendingRequests_.push_back(std::move(request));
    requestsChanged_ = true;
  }
  // The layer calls this when a request it holds starts a web request or is let go, so that the next
  // raise looks at every request again.
  void requestsChanged() { requestsChanged_ = true; }
  // Raises SceneUpdate once.
  void Tick();
  std::size_t subscribers() const {
    return handlers_.size() + pending_.size() + requests_.size() + pendingRequests_.size();
  }
  static HttpClient& GetHttpClient();

 private:
  std::vector<Handler> handlers_;
  std::vector<Handler> pending_;
  std::vector<std::shared_ptr<HttpRequest>> requests_;
  std::vector<std::shared_ptr<HttpRequest>> pendingRequests_;
  // Between changes only the requests in flight need their tick: a queued or merged request's tick
  // just opens the send gate, and that is the same for one of them as for a thousand.
  std::vector<HttpRequest*> inFlight_;
  std::size_t waiting_ = 0;
  bool requestsChanged_ = false;
  void tickAllRequests();
};

// The single request layer instance.
class HttpClient {
 public:
  static constexpr int RESEND_MAX_COUNT = 0;
  static constexpr double TIME_INTERVAL = 5.0;
  // The per-request time-out of a batch, seconds (5; tests shorten it).
  static inline double requestTimeout = 5.0;

  // What the layer reads of the protocol manager; the defaults answer "not downloading" and the
  // engine's device identifier.
  struct Context {
    std::function<bool()> downloading;
    std::function<std::string()> deviceId;
  };

  // Creates the instance on first use (its web service bound to the current world) and subscribes
  // its tick to SceneUpdate.
  static HttpClient& CreateInstance();
  static HttpClient* Instance();
  // Drops the instance with its queue and its web service (the driver does so when it goes, before
  // its world).
  static void DestroyInstance();

  ~HttpClient();

  // Queues a message for the next batch; nothing is sent yet.
  void BeginPostHttpContent(std::string url, std::string text, HttpRequest::Completion completion);
  // Opens the send gate.
  void resetPreCommandBack() { preRequestFinished = true; }

  using ErrorHandler = std::function<void(const HttpRequestErrorEventArgs&)>;
  std::uint64_t addErrorHandler(ErrorHandler handler);
  void removeErrorHandler(std::uint64_t id);

  void setContext(Context context) { context_ = std::move(context); }
  // The web service the layer sends with; the protocol manager's immediate requests use it too.
  engine::WebRequests& web() { return *web_; }

  // The header set of a batch, in its order.
  static std::vector<engine::WebHeader> batchHeaders(const std::string& deviceId, const std::string& suid);

  // State, for the driver's tests and tools.
  std::size_t queued() const { return requestQueue.size(); }
  std::size_t held() const { return packageRequests.size(); }
  bool gateOpen() const { return preRequestFinished; }
  std::uint64_t batchesSent() const { return batchesSent_; }
  double lastSendTime() const { return sendStartTime; }

 private:
  friend class HttpRequest;
  explicit HttpClient(engine::World& world);
  // The client's per-frame step.
  void Tick();
  void sendPackage();
  void SendRequestAsync(HttpRequest& request, HttpRequest::Completion completion);
  void batchDone(HttpRequest& request, const HttpResponse& response);
  void raiseError(const HttpRequestErrorEventArgs& args);
  void markBatchFinished(std::uint64_t batchId);
  std::shared_ptr<HttpRequest> makeRequest();

  std::deque<std::shared_ptr<HttpRequest>> requestQueue;
  std::vector<std::shared_ptr<HttpRequest>> packageRequests;
  double sendStartTime = 0;
  bool sentOnce_ = false;
  bool preRequestFinished = true;
  int curentResendCount = 0;
  std::uint64_t batchesSent_ = 0;
  std::uint64_t nextBatchId_ = 1;
  struct ErrorSlot {
    std::uint64_t id;
    ErrorHandler handler;
  };
  std::vector<ErrorSlot> errorHandlers_;
  std::uint64_t nextErrorId_ = 1;
  Context context_;
  std::unique_ptr<engine::WebRequests> web_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The component that drives the layer once per frame; the protocol manager attaches it to its own
// scene object. Errors that escape a tick are swallowed.
class EngineCommunicationManager : public frame::Manager {
 public:
  EngineCommunicationManager() : Manager(UpdateHook) {}
  // Attaches the driver to `host` unless one exists already (anywhere); makes the frame notification.
  static EngineCommunicationManager* CreateInstance(engine::GameObject* host);
  static EngineCommunicationManager* Instance();
  static HttpClient& GetHttpClient() { return HttpClient::CreateInstance(); }

  void Update() override;
  void OnDestroy() override;

 private:
  static inline engine::Ref<EngineCommunicationManager> instance_;
};

// The stored player id the "X-Suid" header carries ("Suser_Id"), or empty text.
std::string storedUserId();

}  // namespace net
