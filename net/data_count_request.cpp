/*
 * Sends form POST requests for scripts, and statistics reports on guide and loading steps. Scripts
 * build headers and forms as plain values with createHeader and createForm; Post reads them back
 * into header and field lists, and start hands the request to a WebRequests object made on first
 * use. Post1 and Post2 build the form from other input and then call Post. Post3 goes to start
 * directly and wants no answer, while PostLoadingProgress goes through Post1 of the registered
 * manager. Answers reach a callback only while alive_ is held, which OnDestroy ends.
 */
#include "net/data_count_request.h"

#include <set>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/app_const.h"
#include "frame/event_manager.h"
#include "frame/facade.h"
#include "frame/localization_manager.h"
#include "frame/manager_name.h"
#include "net/network_manager.h"
#include "platform/platform_bridge.h"

namespace net {

namespace {

// Form fields and headers carry text only, so every kind of value gets a spelling here; nil
// becomes the word "nil" and is not dropped.
std::string text(const engine::Value& v) {
  switch (v.kind()) {
    case engine::ValueKind::String: return v.asString();
    case engine::ValueKind::Int: return std::to_string(v.asInt());
    case engine::ValueKind::Number: return fmt::format("{}", v.asNumber());
    case engine::ValueKind::Bool: return v.asBool() ? "true" : "false";
    case engine::ValueKind::Nil: return "nil";
    default: return v.describe();
  }
}

// A JSON string's content: the value escaped, without the quotes.
std::string jsonEscaped(std::string_view value) {
  // Dumping a lone string yields it escaped and in quotes: a"b becomes "a\"b", and cutting one
  // character from each end leaves a\"b. Invalid UTF-8 is replaced, where the default handler
  // would throw.
  const std::string quoted = nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return quoted.substr(1, quoted.size() - 2);
}

FormFields formFields(const engine::Value& form) {
  FormFields out;
  if (form.isNil()) return out;
  if (form.kind() != engine::ValueKind::List)
    throw engine::BindingError("a form must be made with createForm, got " + std::string(engine::kindName(form.kind())));
  for (const engine::Value& entry : form.asList()) {
    // Checked before indexing, since a script can pass any list. The fields keep their order, and
    // a name may occur more than once.
    if (entry.kind() != engine::ValueKind::List || entry.asList().size() != 2)
      throw engine::BindingError("a form must be made with createForm: each field is {name, value}");
    out.emplace_back(text(entry.asList()[0]), text(entry.asList()[1]));
  }
  return out;
}

std::vector<engine::WebHeader> headerList(const engine::Value& record) {
  std::vector<engine::WebHeader> out;
  if (record.isNil()) return out;
  // An empty script table arrives as an empty list.
  if (record.kind() == engine::ValueKind::List && record.asList().empty()) return out;
  if (record.kind() != engine::ValueKind::Map)
    throw engine::BindingError("a header record must be made with createHeader, got " +
                               std::string(engine::kindName(record.kind())));
  // Starts at the record itself, so a bare table of names and values is accepted as well as one
  // wrapped under "header". The pointer refers into the caller's value, so nothing is copied while
  // searching.
  const engine::Value* names = &record;
  for (const auto& [k, v] : record.asMap())
    if (k.kind() == engine::ValueKind::String && k.asString() == "header") names = &v;
  if (names->kind() == engine::ValueKind::List && names->asList().empty()) return out;
  if (names->kind() != engine::ValueKind::Map)
    throw engine::BindingError("a header record's header must be a table of names and values");
  for (const auto& [k, v] : names->asMap()) out.push_back({text(k), text(v)});
  return out;
}

std::string engineDeviceId() {
  engine::World* world = engine::World::currentOrNull();
  return world ? world->platform().deviceUniqueIdentifier : std::string();
}

}  // namespace

DataCountRequest::DataCountRequest() = default;

std::vector<engine::WebHeader> DataCountRequest::headersOf(const engine::Value& record) { return headerList(record); }

DataCountRequest::~DataCountRequest() { web_.reset(); }

void DataCountRequest::OnDestroy() {
  // Released before the requests, so that an answer arriving while they are torn down finds the
  // manager gone and does not call into a script.
  alive_.reset();
  web_.reset();
}

engine::WebRequests& DataCountRequest::web() {
  // Made at the first request and tied to the world current at that moment; pending() does not
  // create it and reports 0 until then.
  if (!web_) web_ = std::make_unique<engine::WebRequests>(engine::World::current());
  return *web_;
}

std::size_t DataCountRequest::pending() const { return web_ ? web_->pending() : 0; }

engine::Value DataCountRequest::createHeader(const std::vector<std::string>& namesAndValues) {
  // An even count is also what keeps the i + 1 access below within range.
  if (namesAndValues.size() % 2 != 0)
    throw std::invalid_argument("createHeader: names and values must come in pairs, got " +
                                std::to_string(namesAndValues.size()) + " texts");
  engine::ValueMap header;
  std::set<std::string, std::less<>> seen;
  for (std::size_t i = 0; i < namesAndValues.size(); i += 2) {
    // Names are compared exactly, so "Accept" and "accept" count as two different headers.
    if (!seen.insert(namesAndValues[i]).second)
      throw std::invalid_argument("createHeader: the header \"" + namesAndValues[i] + "\" is given twice");
    header.emplace_back(namesAndValues[i], namesAndValues[i + 1]);
  }
  // The texts "A", "1", "B", "2" become {header = {A = "1", B = "2"}}, the wrapped shape that
  // headerList unpacks.
  return engine::Value(engine::ValueMap{{engine::Value("header"), engine::Value(std::move(header))}});
}

engine::Value DataCountRequest::createForm(const std::vector<std::string>& fieldsAndValues) {
  if (fieldsAndValues.size() % 2 != 0)
    throw std::invalid_argument("createForm: fields and values must come in pairs, got " +
                                std::to_string(fieldsAndValues.size()) + " texts");
  engine::ValueList form;
  // Each field becomes its own {name, value} pair and not a map entry, which keeps the given order
  // and allows repeated names.
  for (std::size_t i = 0; i < fieldsAndValues.size(); i += 2)
    form.emplace_back(engine::ValueList{fieldsAndValues[i], fieldsAndValues[i + 1]});
  return engine::Value(std::move(form));
}

engine::Value DataCountRequest::createFormFromTable(const engine::Value& table) {
  engine::ValueList form;
  switch (table.kind()) {
    case engine::ValueKind::Nil: break;
    case engine::ValueKind::Map:
      for (const auto& [k, v] : table.asMap()) form.emplace_back(engine::ValueList{text(k), text(v)});
      break;
    case engine::ValueKind::List: {
      const engine::ValueList& list = table.asList();
      for (std::size_t i = 0; i < list.size(); ++i)
        form.emplace_back(engine::ValueList{std::to_string(i + 1), text(list[i])});
      break;
    }
    default:
      throw engine::BindingError("createForm: expected a table or nothing, got " +
                                 std::string(engine::kindName(table.kind())));
  }
  return engine::Value(std::move(form));
}

// Common end of all the posts. With tellCaller false no completion handler is set, so the outcome
// of the request is dropped.
void DataCountRequest::start(const std::string& address, std::vector<engine::WebHeader> headers, FormFields form,
                             engine::CallablePtr callback, bool tellCaller) {
  engine::WebRequestOptions opts;
  opts.method = engine::WebRequestOptions::Method::Post;
  opts.url = address;
  opts.headers = std::move(headers);
  opts.form = std::move(form);
  opts.timeoutSeconds = 60;
  if (tellCaller) {
    // Only a weak reference is captured, so a pending request does not keep the manager's mark
    // alive and the handler can tell that the manager is gone.
    std::weak_ptr<bool> alive = alive_;
    opts.onDone = [alive, callback](const engine::WebResult& r) {
      if (alive.expired() || !callback) return;
      // Redirect codes count as success: 200 and 302 pass, while 404 and 500 fail, as does any
      // request that did not finish.
      const bool ok = r.state == engine::WebState::Finished && r.status >= 200 && r.status < 400;
      // Success passes the body twice and failure passes a single nil, so a callback can tell them
      // apart by its first argument. The body of a failed answer is not handed on.
      if (ok)
        callback->call(std::vector<engine::Value>{engine::Value(r.body), engine::Value(r.body)});
      else
        callback->call(std::vector<engine::Value>{engine::Value()});
    };
  }
  web().start(std::move(opts));
}

void DataCountRequest::Post(const std::string& address, const engine::Value& header, const engine::Value& form,
                            engine::CallablePtr callback) {
  // Both conversions run before start is entered, so a malformed header or form throws to the
  // caller and no request goes out.
  start(address, headerList(header), formFields(form), std::move(callback), true);
}

void DataCountRequest::Post1(const std::string& address, const engine::Value& header, engine::CallablePtr callback,
                             const std::vector<std::string>& fieldsAndValues) {
  Post(address, header, createForm(fieldsAndValues), std::move(callback));
}

void DataCountRequest::Post2(const std::string& address, const engine::Value& header, const engine::Value& table,
                             engine::CallablePtr callback) {
  Post(address, header, createFormFromTable(table), std::move(callback));
}

std::string DataCountRequest::guideReport(std::string_view guideId) {
  engine::World* world = engine::World::currentOrNull();
  const std::string os = world ? world->platform().operatingSystem : std::string();
  // The JSON is put together by hand, with a fixed key order and spacing, so each inserted value
  // has to pass through jsonEscaped or a quote in it would break the record. Without a world the
  // user and system texts are empty.
  return "{\"UserId\":\"" + jsonEscaped(engineDeviceId()) + "\", \"Guide\":\"" + jsonEscaped(guideId) +
         "\", \"GameEdition\":\"" + jsonEscaped(frame::AppConst::game_version()) + "\", \"GameSystem\":\"" +
         jsonEscaped(os) + "\"}";
}

void DataCountRequest::Post3(const std::string& guideId) {
  // The whole report travels as one form field named "data", with no extra headers and no
  // callback.
  start(frame::AppConst::DataCountUrl() + std::string(kFinishGuideQuery), {}, {{"data", guideReport(guideId)}},
        nullptr, false);
}

std::string DataCountRequest::progressRecord(int loadingStep) {
  frame::AppFacade& facade = frame::AppFacade::Instance();
  std::string deviceId;
  // The network manager's id is preferred; the platform bridge stands in when that manager is not
  // registered, so a report can be made without it.
  if (auto* network = facade.GetManager<NetworkManager>(frame::ManagerName::Network))
    deviceId = network->DeviceUUID();
  else
    deviceId = platform::Lua2CSCallPlatform::GetInstance()->GetDeviceSingleID();
  std::string country;
  if (auto* local = facade.GetManager<frame::LocalizationManager>(frame::ManagerName::Localization))
    country = local->GetCountry();
  engine::World* world = engine::World::currentOrNull();
  const engine::Platform* platform = world ? &world->platform() : nullptr;
  // The ordered variant writes the keys in the order they are set below; the plain json type would
  // sort them by name.
  nlohmann::ordered_json record;
  record["DeviceId"] = deviceId;
  // Loading steps are shifted by 100, so step 3 is reported as 103. This field is a number, while
  // MemorySize and GameTime are sent as text.
  record["Guide"] = loadingStep + 100;
  record["UserId"] = "";
  record["GameTime"] = std::to_string(frame::EventManager::serverTime());
  record["GameEdition"] = frame::AppConst::packageType == 1 ? std::string("1") : frame::AppConst::game_version();
  record["GameSystem"] = platform ? platform->operatingSystem : std::string();
  record["GameArea"] = country;
  record["MemorySize"] = std::to_string(platform ? platform->systemMemoryMB : 0);
  record["DeviceMode"] = platform ? platform->deviceModel : std::string();
  record["ABTest"] = "";
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void DataCountRequest::PostLoadingProgress(int loadingStep) {
  // The request belongs to the registered manager, so without one the step is logged and lost, not
  // queued for later.
  auto* reporter = frame::AppFacade::Instance().GetManager<DataCountRequest>(frame::ManagerName::DCR);
  if (!reporter) {
    engine::log::warn("DataCountRequest: no statistics reporter is registered; loading step {} is not reported",
                      loadingStep);
    return;
  }
  // The null callback is accepted: the completion handler is still set, but returns before using
  // it.
  reporter->Post1(frame::AppConst::DataCountUrl() + std::string(kFinishGuideQuery), engine::Value(), nullptr,
                  {"data", progressRecord(loadingStep)});
}

void DataCountRequest::bind(engine::TypeRegistry::Builder<DataCountRequest>& c) {
  c.base<frame::Manager>().script();
  c.staticMethod("createHeader", &DataCountRequest::createHeader);
  // Two functions share one script name: the first takes a flat list of names and values, the
  // second a table or nothing.
  c.staticMethod("createForm", &DataCountRequest::createForm);
  c.staticMethod("createForm", &DataCountRequest::createFormFromTable);
  c.method("Post", &DataCountRequest::Post);
  c.method("Post1", &DataCountRequest::Post1);
  c.method("Post2", &DataCountRequest::Post2);
  c.method("Post3", &DataCountRequest::Post3);
}

}  // namespace net
