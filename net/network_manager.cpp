/*
 * Carries script messages to the game server and returns the reply text or an error envelope to
 * script functions. sendMessageString either queues a message with the shared HttpClient or posts
 * it at once through sendImmediate; immediate replies and layer errors end in callReply, which
 * uses NET_EVENT, while batch replies reach batchReplied with their own function. Awake must run
 * first, because it creates the communication manager and gives the client callbacks into this
 * object. Those callbacks hold a weak copy of alive_, which OnDestroy releases before unhooking
 * them. Both reply headers and setOffTime feed offTime, from which getServerTime derives the
 * server clock.
 */
#include "net/network_manager.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <stdexcept>

#include "engine/content/settings.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/app_const.h"
#include "frame/script_bridge.h"
#include "frame/util.h"
#include "net/data_count_request.h"
#include "net/http_client.h"
#include "platform/platform_bridge.h"

namespace net {

namespace {

// A function-local static is built on first use, so a source can be installed before a manager
// exists, and one setting serves every instance.
NetworkManager::DeviceIdSource& deviceIdSource() {
  static NetworkManager::DeviceIdSource source;
  return source;
}

// An installed source's answer is returned as it is, so an empty string from it still counts as an
// identifier; only the bridge's empty string becomes nullopt. Exceptions pass through, and
// getDeviceUUID and DeviceUUID catch the standard ones.
std::optional<std::string> askDeviceId() {
  if (const auto& source = deviceIdSource()) return source();
  // The platform bridge's: the stored "DeviceSingleID", else the platform's own, else the engine's.
  std::string id = platform::Lua2CSCallPlatform::GetInstance()->GetDeviceSingleID();
  if (id.empty()) return std::nullopt;
  return id;
}

// The reason phrase of common statuses, for the immediate path's warning.
std::string_view reasonPhrase(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // An unlisted status gets an empty phrase, so the warning for 418 reads "Status Code: 418-
    // Message: ...".
    default: return "";
  }
}

}  // namespace

std::int64_t localSeconds() { return frame::Util::GetTime() / 1000; }

std::optional<std::int32_t> parseInt32(std::string_view text) {
  // The cast matters: std::isspace is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes.
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // std::from_chars accepts a leading minus but not a plus, so the plus is removed by hand: " +42
  // " becomes "42" and gives 42.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up. "12ab" stops early and is refused, and "2147483648" is refused
  // because from_chars reports it as out of range.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void NetworkManager::setDeviceIdSource(DeviceIdSource source) { deviceIdSource() = std::move(source); }

NetworkManager::NetworkManager() : Manager(UpdateHook) {}

NetworkManager::~NetworkManager() = default;

void NetworkManager::Awake() {
  NET_EVENT_BROADCAST = std::make_unique<frame::EventManager>();
  EngineCommunicationManager::CreateInstance(gameObject());
  HttpClient& client = EngineCommunicationManager::GetHttpClient();
  // The client and the event manager may still hold these lambdas when this object is gone, so
  // each tests the weak pointer before it touches `this`. A new callback that captures `this`
  // needs the same test.
  std::weak_ptr<bool> alive = alive_;
  // Once this object is gone the client is told that no download is running, gets an empty device
  // identifier, and its batch replies are ignored.
  client.setContext({[this, alive] { return !alive.expired() && isDowndLoading; },
                     [this, alive] { return alive.expired() ? std::string() : getDeviceUUID(); },
                     [this, alive](const HttpResponse& response, const engine::CallablePtr& func) {
                       if (!alive.expired()) batchReplied(response, func);
                     }});
  // The returned number is what OnDestroy needs to remove this handler again.
  errorSubscription_ = client.addErrorHandler([this, alive](const HttpRequestErrorEventArgs& e) {
    if (!alive.expired()) onLayerError(e.Status, e.ResponseText);
  });
  CommandOrder = 0;
  // The time source is static, shared by all event managers, so it can be asked after this object
  // is gone; it then answers with uncorrected local seconds.
  frame::EventManager::setServerTimeSource([this, alive]() -> std::int64_t {
    if (alive.expired()) return localSeconds();
    return getServerTime();
  });
}

// Called for its side effect: the identifier is stored in UUID, and later getDeviceUUID calls need
// not ask the source again.
void NetworkManager::Start() { DeviceUUID(); }

void NetworkManager::Update() {
  // Declared outside the locked block so that the strings are freed after the mutex is released;
  // threads in AddEvent wait only for the swap. The queue is static, so one instance's Update
  // empties it for all.
  std::deque<std::pair<std::int32_t, std::string>> taken;
  {
    std::lock_guard lock(m_lockObject);
    taken.swap(mEvents);
  }
}

void NetworkManager::OnDestroy() {
  // Released first, so that a callback firing during the rest of the teardown, or a web request
  // finishing later, finds the pointer expired and does nothing.
  alive_.reset();
  // Instance() may give null here when the client is already gone, in which case there is nothing
  // to unhook.
  if (HttpClient* client = HttpClient::Instance()) {
    client->removeErrorHandler(errorSubscription_);
    client->setContext({});
  }
  frame::EventManager::setServerTimeSource({});
  if (NET_EVENT_BROADCAST) NET_EVENT_BROADCAST->clearAll();
  NET_EVENT = nullptr;
  engine::log::info("~NetworkManager was destroy");
}

// The function called is the one NET_EVENT holds when the reply arrives, not necessarily the one
// set when the request was sent. With no function set the text is dropped.
void NetworkManager::callReply(std::string_view text) const {
  // Copied first: the script may replace NET_EVENT while it runs.
  if (engine::CallablePtr f = NET_EVENT) f->call(std::vector<engine::Value>{engine::Value(text)});
}

void NetworkManager::batchReplied(const HttpResponse& response, const engine::CallablePtr& func) {
  // The clock is corrected before the function runs, so a script that asks getServerTime in its
  // reply handler already gets the new value. A reply without the header keeps the old offset.
  if (std::optional<std::string> time = response.headers.find("X-Time")) {
    const std::optional<std::int32_t> server = parseInt32(*time);
    // Thrown before the function is called, so a malformed header means that this reply is not
    // delivered here.
    if (!server) throw std::runtime_error("the reply's X-Time header is not a 32-bit decimal integer: " + *time);
    // The offset is local minus server: local 1000 and server 990 store 10, and getServerTime
    // later takes 10 off the local time.
    offTime = static_cast<std::int32_t>(localSeconds() - *server);
  }
  if (func) {
    engine::log::info("net call Log: sever respose message to client{}, currentTime = {}", response.StringContent(),
                      getServerTime());
    func->call(std::vector<engine::Value>{engine::Value(response.StringContent())});
  }
}

void NetworkManager::sendMessageString(const std::string& message, engine::CallablePtr func, int flag) {
  // Read in place: a game queues many messages per frame.
  const std::string_view address = frame::AppConst::WebServerUrlView();
  // Stored on the queued path too, because onLayerError reports through NET_EVENT rather than
  // through the function handed to the client. A null function clears the old one.
  if (NET_EVENT != func) NET_EVENT = func;
  engine::log::info("sendMessageString  webUrl:{}.", address);
  if (flag == 1) {
    // Counted before the address check, so a call that throws has used up its number as well.
    // Queued messages do not advance the count here.
    ++CommandOrder;
    // A missing address throws on this path, while the queued path below answers with the error
    // envelope instead.
    if (address.empty()) throw std::runtime_error("no game server address is known");
    engine::WebRequestOptions opts;
    opts.method = engine::WebRequestOptions::Method::Post;
    // The options need their own copy, since they outlive this call and the address is only a
    // view.
    opts.url = std::string(address);
    // The message travels in the form field "data" as a batch of one, like the batched path.
    opts.form.emplace_back("data", "[" + message + "]");
    setRequestHeaderInfo(opts);
    engine::log::info("net call Log: immediate request message = {}", message);
    sendImmediate(std::move(opts));
    return;
  }
  if (address.empty()) {
    // The envelope goes to the function directly and at once, before this method returns, so
    // callers must be ready for a reply during the call.
    if (func) func->call(std::vector<engine::Value>{engine::Value(kErrorEnvelope)});
    return;
  }
  EngineCommunicationManager::GetHttpClient().BeginPostHttpContent(address, message, func);
}

// Unlike an immediate sendMessageString, this adds no game headers and leaves CommandOrder alone;
// the reply still arrives through onImmediateDone.
void NetworkManager::SendMessage(const std::string& /*bytes*/, engine::CallablePtr func) {
  NET_EVENT = std::move(func);
  engine::WebRequestOptions opts;
  opts.method = engine::WebRequestOptions::Method::Post;
  opts.url = engine::Settings::current().devMessageUrl();
  sendImmediate(std::move(opts));
}

void NetworkManager::sendImmediate(engine::WebRequestOptions opts) {
  opts.connectTimeoutSeconds = immediateConnectTimeout;
  opts.timeoutSeconds = immediateTimeout;
  std::weak_ptr<bool> alive = alive_;
  opts.onDone = [this, alive](const engine::WebResult& result) {
    // Must stay ahead of the counter: decrementing it after this object is gone would write to
    // freed memory.
    if (alive.expired()) return;
    --immediatePending_;
    onImmediateDone(result);
  };
  // Counted before start, so that an onDone running inside start would bring the unsigned counter
  // back down instead of wrapping it below zero.
  ++immediatePending_;
  EngineCommunicationManager::GetHttpClient().web().start(std::move(opts));
}

// Success returns from inside the switch; failures log and break, and so share the single envelope
// at the end. A new failure state should break too, or the script would wait without an answer.
void NetworkManager::onImmediateDone(const engine::WebResult& result) {
  switch (result.state) {
    case engine::WebState::Finished: {
      // 304 counts as success although it carries no body, so the function then gets an empty
      // text. A 302 that ends up here is an error.
      if ((result.status >= 200 && result.status <= 299) || result.status == 304) {
        engine::log::info("net call Log: sever respose message to client{}, currentTime = {},response Time is {}",
                          result.body, getServerTime(), localSeconds());
        callReply(result.body);
        return;
      }
      const std::string text =
          fmt::format("Request finished Successfully, but the server sent an error. Status Code: {}-{} Message: {}",
                      result.status, reasonPhrase(result.status), result.body);
      engine::log::warn("{}", text);
      engine::log::info("net call Log: {}", text);
      break;
    }
    case engine::WebState::Error:
      engine::log::info("net call Log: Request Finished with Error!{}",
                        result.error.empty() ? std::string("No Exception") : result.error + "\n");
      break;
    case engine::WebState::Aborted:
      engine::log::warn("Request Aborted!");
      engine::log::info("net call Log: Request Aborted!");
      break;
    case engine::WebState::ConnectionTimedOut:
      engine::log::info("net call Log: Connection Timed Out!");
      break;
    case engine::WebState::TimedOut:
      engine::log::info("net call Log: Processing the request Timed Out!");
      break;
    case engine::WebState::Pending:
      // Not an outcome, so the script gets no envelope for it.
      return;
  }
  callReply(kErrorEnvelope);
}

// The status is not used: every layer error looks the same to the script, and only the log keeps
// the text.
void NetworkManager::onLayerError(int /*status*/, const std::string& text) {
  engine::log::info("net call Log:net exception .............. {}", text);
  callReply(kErrorEnvelope);
}

void NetworkManager::setPreCommandBack() {
  // Without a client there is no state to reset, and the call quietly does nothing.
  if (HttpClient* client = HttpClient::Instance()) client->resetPreCommandBack();
}

std::vector<engine::WebHeader> NetworkManager::immediateHeaders() const {
  std::vector<engine::WebHeader> headers = HttpClient::batchHeaders(getDeviceUUID(), storedUserId());
  // Replaces the third header's value by position, so batchHeaders must return at least three
  // entries, and reordering them would put the game version under another name.
  headers[2].value = frame::AppConst::game_version();
  return headers;
}

// Appends without looking for names already present; a caller whose request may hold some must
// remove them first, as requestHeaderRecord does.
void NetworkManager::setRequestHeaderInfo(engine::WebRequestOptions& request) const {
  for (engine::WebHeader& h : immediateHeaders()) request.headers.push_back(std::move(h));
}

engine::Value NetworkManager::requestHeaderRecord(const engine::Value& record) const {
  engine::WebRequestOptions request;
  request.headers = DataCountRequest::headersOf(record);
  // HTTP header names ignore case, so the comparison does too. The four-iterator std::equal also
  // reports names of different lengths as unequal without reading past the shorter one.
  const auto sameName = [](std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
  };
  // Old entries are removed before the set is appended. If the record has "x-a: 1" and the set has
  // "X-A: 2", only "X-A: 2" remains, placed after the record's other headers.
  for (const engine::WebHeader& h : immediateHeaders())
    std::erase_if(request.headers, [&](const engine::WebHeader& mine) { return sameName(mine.name, h.name); });
  setRequestHeaderInfo(request);
  // createHeader gets one flat list in which names and values alternate, so the two pushes below
  // must stay in this order.
  std::vector<std::string> namesAndValues;
  for (engine::WebHeader& h : request.headers) {
    namesAndValues.push_back(std::move(h.name));
    namesAndValues.push_back(std::move(h.value));
  }
  return DataCountRequest::createHeader(namesAndValues);
}

std::int32_t NetworkManager::getServerTime() const { return static_cast<std::int32_t>(localSeconds() - offTime); }

void NetworkManager::setOffTime(const std::string& serverTime) {
  const std::optional<std::int32_t> server = parseInt32(serverTime);
  // Thrown before the assignment, so a refused text leaves the old offset in force.
  if (!server) throw std::invalid_argument("setOffTime: not a 32-bit decimal integer: \"" + serverTime + "\"");
  // The offset may be negative: local 1000 and server 1030 store -30, and getServerTime then gives
  // 1000 + 30 = 1030.
  offTime = static_cast<std::int32_t>(localSeconds() - *server);
}

std::string NetworkManager::getDeviceUUID() const {
  // A stored identifier wins even when it is an empty string. When nothing is stored the source is
  // asked on each call, and the answer is not kept.
  if (UUID) return *UUID;
  try {
    return askDeviceId().value_or(std::string());
  } catch (const std::exception& e) {
    engine::log::warn("NetworkManager: the device identifier is not available: {}", e.what());
    return {};
  }
}

// Asks the source even when UUID is already set. Only an exception leads to the one retry; a plain
// "none" is accepted at once.
std::string NetworkManager::DeviceUUID() {
  std::optional<std::string> id;
  try {
    id = askDeviceId();
  } catch (const std::exception& first) {
    engine::log::warn("NetworkManager: the device identifier failed once: {}", first.what());
    try {
      id = askDeviceId();
    } catch (const std::exception& second) {
      engine::log::warn("NetworkManager: the device identifier failed again: {}", second.what());
    }
  }
  // With no identifier the stored UUID stays as it was, though the caller gets an empty string.
  if (id) UUID = *id;
  return id.value_or(std::string());
}

std::string NetworkManager::getDevicePlatform() const {
  engine::World* world = engine::World::currentOrNull();
  return world ? world->platform().operatingSystem : std::string();
}

std::string NetworkManager::getRuntimePlatform() const {
  engine::World* world = engine::World::currentOrNull();
  if (!world) return {};
  switch (world->platform().platform) {
    case engine::PlatformId::Android: return "Android";
    case engine::PlatformId::IPhone: return "Ios";
    // Other platforms give the same empty answer as having no world.
    default: return {};
  }
}

std::string NetworkManager::GetValuePrefix() const { return engine::Settings::current().valuePrefix(); }

std::string NetworkManager::GetOtherValue(const std::string& text) const { return frame::Util::md5(text); }

void NetworkManager::AddMessageEvent(engine::CallablePtr handler) {
  // A handler added before Awake has made the bus, or a null one, is ignored without an error.
  if (NET_EVENT_BROADCAST && handler) NET_EVENT_BROADCAST->addListener(NET_MESSAGE_EVENT, frame::ManyParamsAction(handler));
}

void NetworkManager::Dispatch(const engine::Value& table) {
  if (NET_EVENT_BROADCAST) NET_EVENT_BROADCAST->Dispatch(NET_MESSAGE_EVENT, engine::ValueList{table});
}

void NetworkManager::AddEvent(std::int32_t code, std::string buffer) {
  std::lock_guard lock(m_lockObject);
  mEvents.emplace_back(code, std::move(buffer));
}

engine::ValueList NetworkManager::CallMethod(const std::string& function, const engine::Value& args) {
  // Nil means a call without arguments. A list is spread, so one of three values becomes three
  // arguments; other kinds are refused rather than wrapped.
  if (args.isNil()) return frame::ScriptBridge::call("Network", function, {});
  if (args.kind() != engine::ValueKind::List)
    throw engine::BindingError("the arguments must come as a list, got " + std::string(engine::kindName(args.kind())));
  return frame::ScriptBridge::call("Network", function, args.asList());
}

void NetworkManager::OnInit() { frame::ScriptBridge::call("Network", "Start", {}); }

void NetworkManager::Unload() { frame::ScriptBridge::call("Network", "Unload", {}); }

void NetworkManager::sendLuaException(const std::string& text) {
  engine::WebRequestOptions opts;
  opts.method = engine::WebRequestOptions::Method::Post;
  opts.url = frame::AppConst::DataCountUrl() + "?r=statistic/unusual";
  opts.form.emplace_back("data", text);
  // A fixed limit, independent of immediateTimeout. There is no onDone, so the outcome is ignored
  // and immediatePending does not count this request.
  opts.timeoutSeconds = 60;
  EngineCommunicationManager::GetHttpClient().web().start(std::move(opts));
}

void NetworkManager::quitGame() {
  if (engine::World* world = engine::World::currentOrNull()) world->quit();
}

void NetworkManager::bind(engine::TypeRegistry::Builder<NetworkManager>& c) {
  using engine::Script;
  c.base<frame::Manager>().script();
  c.method("sendMessageString", &NetworkManager::sendMessageString);
  c.method("SendMessage", &NetworkManager::SendMessage);
  c.method("setPreCommandBack", &NetworkManager::setPreCommandBack);
  // The script name maps to the record form, because the C++ method of this name takes a
  // WebRequestOptions reference.
  c.method("setRequestHeaderInfo", &NetworkManager::requestHeaderRecord);
  c.method("getServerTime", &NetworkManager::getServerTime);
  c.method("setOffTime", &NetworkManager::setOffTime);
  c.method("getDeviceUUID", &NetworkManager::getDeviceUUID);
  c.method("DeviceUUID", &NetworkManager::DeviceUUID);
  c.method("pushUUID", &NetworkManager::pushUUID);
  c.method("getDevicePlatform", &NetworkManager::getDevicePlatform);
  c.method("getRuntimePlatform", &NetworkManager::getRuntimePlatform);
  c.method("getNextCmdOrder", &NetworkManager::getNextCmdOrder);
  c.method("GetValuePrefix", &NetworkManager::GetValuePrefix);
  c.method("GetOtherValue", &NetworkManager::GetOtherValue);
  c.method("AddMessageEvent", &NetworkManager::AddMessageEvent);
  c.method("Dispatch", &NetworkManager::Dispatch);
  c.method("AddEvent", &NetworkManager::AddEvent);
  c.method("CallMethod", &NetworkManager::CallMethod);
  c.method("OnInit", &NetworkManager::OnInit);
  c.method("Unload", &NetworkManager::Unload);
  c.method("sendLuaException", &NetworkManager::sendLuaException);
  c.method("quitGame", &NetworkManager::quitGame);
  c.method("getGameExit", &NetworkManager::getGameExit);
  c.method("setGameState", &NetworkManager::setGameState);
  c.field("CommandOrder", &NetworkManager::CommandOrder, Script);
  c.field("NET_EVENT", &NetworkManager::NET_EVENT, Script);
  c.field("offTime", &NetworkManager::offTime, Script);
  c.property("DowndLoading", &NetworkManager::DowndLoading, &NetworkManager::setDowndLoading);
  c.property("EnterEngine", [](const NetworkManager* n) { return n->isEnterEngine; },
             [](NetworkManager* n, bool v) { n->isEnterEngine = v; });
  // Given a getter only, so scripts can read the event name but not replace it.
  c.property("NET_MESSAGE_EVENT", [](const NetworkManager*) { return std::string(NET_MESSAGE_EVENT); });
}

}  // namespace net
