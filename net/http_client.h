// The batching request layer of the game-server protocol: messages wait in a queue and leave together,
// one form POST per batch, at most once every 5 seconds of game time; only the first message of a
// batch gets the reply, and a failed batch is never sent again. Driven by the frame loop through
// EngineCommunicationManager; main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/value.h"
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

// A batch on its way, carried by the first message queued since the last send. The messages merged
// into it are counted rather than kept: only the first one's reply function is ever called, and
// what the others need of a tick (opening the send gate while they are held) a count gives as well.
class HttpRequest {
 public:
  using Completion = std::function<void(const HttpResponse&)>;

  std::shared_ptr<const std::string> Url;
  // The layer's completion step, set when the request is sent.
  Completion ResponseCallback;
  // The first message's reply function, handed the reply of a successful batch.
  engine::CallablePtr reply;
  // The web request in flight; not valid before the send, nor once let go.
  engine::WebRequest webRequest;
  // The form body that carries the batch ("data=" and the batch text, form-encoded), built as the
  // messages were queued; shared with the web request that posts it.
  std::shared_ptr<engine::EncodedForm> body;
  // Messages merged into the batch after the first.
  std::size_t merged = 0;
  bool finished = false;
  bool IsSendingMessage = false;
  bool initStep = false;

  // The batch text ("[", the messages joined by commas, "]"), read back from the body.
  std::string Data() const;

  // The per-frame step of one request (see docs/net.md).
  void Tick();
};

// The shared frame notification the layer's ticks hang on. A raise runs the handlers in subscription
// order (the client subscribes first, before any request exists), then the ticks of the requests in
// creation order: a message waiting in the queue, or merged into a batch still held, opens the send
// gate, and each batch's carrier takes its reply. A request stops ticking once nothing but this
// notification holds it. What is subscribed during a raise first runs at the next raise. An
// exception ends the raise.
class CommunicationManager {
 public:
  using Handler = std::function<bool()>;  // returns false to be dropped

  static CommunicationManager& Instance();
  static CommunicationManager* InstanceOrNull();
  static void DestroyInstance();

  void subscribe(Handler handler) { pending_.push_back(std::move(handler)); }
  void subscribe(std::shared_ptr<HttpRequest> request) { pendingRequests_.push_back(std::move(request)); }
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
};

// The single request layer instance.
class HttpClient {
 public:
  static constexpr int RESEND_MAX_COUNT = 0;
  static constexpr double TIME_INTERVAL = 5.0;
  // The per-request time-out of a batch, seconds (5; tests shorten it).
  static inline double requestTimeout = 5.0;

  // What the layer reads of the protocol manager; the defaults answer "not downloading" and the
  // engine's device identifier, and hand a reply to no one.
  struct Context {
    std::function<bool()> downloading;
    std::function<std::string()> deviceId;
    // The message's own completion step: the reply of a successful batch for its first message's
    // reply function.
    std::function<void(const HttpResponse&, const engine::CallablePtr& reply)> replied;
  };

  // Creates the instance on first use (its web service bound to the current world) and subscribes
  // its tick to SceneUpdate.
  static HttpClient& CreateInstance();
  static HttpClient* Instance();
  // Drops the instance with its queue and its web service (the driver does so when it goes, before
  // its world).
  static void DestroyInstance();

  ~HttpClient();

  // Queues a message for the next batch, with its reply function; nothing is sent yet. The text joins
  // the batch's form body at once, encoded, so a batch is built in one pass over its messages.
  void BeginPostHttpContent(std::string_view url, std::string_view text, const engine::CallablePtr& reply);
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
  std::size_t queued() const { return queuedCount_; }
  // Messages of sent batches not let go yet.
  std::size_t held() const;
  bool gateOpen() const { return preRequestFinished; }
  std::uint64_t batchesSent() const { return batchesSent_; }
  double lastSendTime() const { return sendStartTime; }
  // Whether a message waits in the queue or in a batch still held (their ticks open the gate).
  bool waiting() const { return queuedCount_ > 0 || heldMerged_ > 0; }

 private:
  friend class HttpRequest;
  explicit HttpClient(engine::World& world);
  // The client's per-frame step.
  void Tick();
  void sendPackage();
  void SendRequestAsync(HttpRequest& request, HttpRequest::Completion completion);
  void batchDone(HttpRequest& request, const HttpResponse& response);
  void raiseError(const HttpRequestErrorEventArgs& args);

  // The queue: the batch's form body so far ("data=" and, encoded, "[" and the messages joined by
  // commas), how many messages it holds, and the first one's address and reply function.
  engine::EncodedForm queuedBody_;
  std::size_t queuedCount_ = 0;
  std::shared_ptr<const std::string> queuedUrl_;
  engine::CallablePtr queuedReply_;
  // The body's size last time, so the next one is sized once, and the body of a batch let go, whose
  // memory the next one reuses.
  std::size_t lastBatchBytes_ = 0;
  engine::EncodedForm spareBody_;
  std::vector<std::shared_ptr<HttpRequest>> packageRequests;
  std::size_t heldMerged_ = 0;
  double sendStartTime = 0;
  bool sentOnce_ = false;
  bool preRequestFinished = true;
  int curentResendCount = 0;
  std::uint64_t batchesSent_ = 0;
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
