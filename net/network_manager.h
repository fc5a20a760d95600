// The scripts' side of the game-server dialogue ("NetworkManager"): takes a message and a reply
// function, hands the message to the batching layer (or sends it at once), and gives the reply text or
// the error envelope back. It also keeps the server clock offset, the device identifier, a private
// "NET_MESSAGE" bus and a small cross-thread event queue, and reports script errors.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/web/web_request.h"
#include "frame/base.h"
#include "frame/event_manager.h"

namespace net {

struct HttpResponse;

class HttpClient;

class NetworkManager : public frame::Manager {
 public:
  static constexpr std::string_view NET_MESSAGE_EVENT = "NET_MESSAGE";

  // Shared by every instance: a lock and the queue AddEvent fills.
  static inline std::mutex m_lockObject;
  static inline std::deque<std::pair<std::int32_t, std::string>> mEvents;

  // Where DeviceUUID asks for the device identifier: nothing when there is none, an exception when
  // the attempt fails. By default the platform bridge's (Lua2CSCallPlatform::GetDeviceSingleID);
  // tests install their own. An empty function restores the default.
  using DeviceIdSource = std::function<std::optional<std::string>()>;
  static void setDeviceIdSource(DeviceIdSource source);

  // The immediate path's limits, seconds: connecting, and the whole request (tests shorten them).
  static inline double immediateConnectTimeout = 20;
  static inline double immediateTimeout = 60;

  NetworkManager();
  ~NetworkManager() override;

  // Makes the private bus, attaches the layer's driver to this object, takes the client and
  // subscribes to its error notification.
  void Awake() override;
  // The first frame: UUID from DeviceUUID().
  void Start() override;
  // Empties the event queue.
  void Update() override;
  void OnDestroy() override;

  // Flag 1 sends at once; any other value queues the message for the next batch.
  void sendMessageString(const std::string& message, engine::CallablePtr func, int flag);
  // Keeps `func` and sends a body-less request to the development address (settings:
  // dev_message_url); the bytes are not sent.
  void SendMessage(const std::string& bytes, engine::CallablePtr func);
  void setPreCommandBack();
  // Adds the immediate path's header set to a request.
  void setRequestHeaderInfo(engine::WebRequestOptions& request) const;
  // The scripts' form: their request is a header record (DataCountRequest.createHeader, or nil for
  // none); the answer is that record with the header set added, replacing headers of the same names.
  engine::Value requestHeaderRecord(const engine::Value& record) const;
  std::int32_t getServerTime() const;
  // Throws std::invalid_argument when `serverTime` is not a 32-bit decimal integer.
  void setOffTime(const std::string& serverTime);
  std::string getDeviceUUID() const;
  std::string DeviceUUID();
  void pushUUID(const std::string& uuid) { UUID = uuid; }
  std::string getDevicePlatform() const;
  std::string getRuntimePlatform() const;
  std::int32_t getNextCmdOrder() const { return CommandOrder + 1; }
  std::string GetValuePrefix() const;
  std::string GetOtherValue(const std::string& text) const;
  void AddMessageEvent(engine::CallablePtr handler);
  void Dispatch(const engine::Value& table);
  // Any thread.
  void AddEvent(std::int32_t code, std::string buffer);
  engine::ValueList CallMethod(const std::string& function, const engine::Value& args);
  void OnInit();
  void Unload();
  // Posts the text to the statistics server ("?r=statistic/unusual"); not waited for.
  void sendLuaException(const std::string& text);
  void quitGame();
  bool getGameExit() const { return hadExitGame; }
  void setGameState() { hadExitGame = true; }

  bool DowndLoading() const { return isDowndLoading; }
  void setDowndLoading(bool value) { isDowndLoading = value; }

  // The immediate path's header set, in its order.
  std::vector<engine::WebHeader> immediateHeaders() const;
  frame::EventManager* privateBus() const { return NET_EVENT_BROADCAST.get(); }
  std::size_t immediatePending() const { return immediatePending_; }

  // Fields scripts read and write.
  std::optional<std::string> UUID;
  bool isDowndLoading = false;
  bool isEnterEngine = false;
  bool hadExitGame = false;
  engine::CallablePtr NET_EVENT;
  std::int32_t offTime = 0;
  std::int32_t CommandOrder = 0;

  static void bind(engine::TypeRegistry::Builder<NetworkManager>& c);

 private:
  void onLayerError(int status, const std::string& text);
  void onImmediateDone(const engine::WebResult& result);
  void sendImmediate(engine::WebRequestOptions opts);
  void callReply(std::string_view text) const;
  // A batch's reply for its first message's function: the clock offset, then the function.
  void batchReplied(const HttpResponse& response, const engine::CallablePtr& func);

  std::unique_ptr<frame::EventManager> NET_EVENT_BROADCAST;
  std::uint64_t errorSubscription_ = 0;
  std::size_t immediatePending_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Local seconds: Util::GetTime() / 1000, remainder dropped.
std::int64_t localSeconds();
// Parses a 32-bit decimal integer (optional sign, surrounding blanks allowed); nothing otherwise.
std::optional<std::int32_t> parseInt32(std::string_view text);

}  // namespace net
