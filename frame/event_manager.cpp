#include "frame/event_manager.h"

#include <chrono>
#include <cstring>
#include <ctime>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/lua_helper.h"

namespace frame {

bool ManyParamsAction::operator==(const ManyParamsAction& other) const {
  if (script_ || other.script_) return script_ && other.script_ && script_->equals(*other.script_);
  if (!host_ || !other.host_) return !host_ && !other.host_;
  return target_ == other.target_ && key_ == other.key_;
}

void ManyParamsAction::callScript(const engine::ValueList& values) const {
  // A script listener's error is thrown like a host listener's: it ends the dispatch and reaches the
  // dispatcher (a dispatching script gets it as its own error).
  if (script_->alive()) script_->callRaising(values, {});
}

EventManager::~EventManager() = default;

const engine::ValueList& EventManager::noValues() {
  static const engine::ValueList none;
  return none;
}

EventManager::Entry* EventManager::lookup(std::string_view type) {
  auto it = _list.find(type);
  if (it == _list.end()) return nullptr;
  // Node-based map: the key and the entry keep their addresses until the entry is erased.
  lastName_ = it->first;
  lastEntry_ = &it->second;
  const auto& slots = lastEntry_->slots;
  lastSingle_ = slots.size() == 1 && !slots[0]->removed ? slots[0].get() : nullptr;
  return lastEntry_;
}

EventManager::Slot* EventManager::findLive(Entry& e, const ManyParamsAction& fun) {
  for (auto& s : e.slots)
    if (!s->removed && s->action == fun) return s.get();
  return nullptr;
}

void EventManager::addListener(std::string_view type, ManyParamsAction fun) {
  if (cleared_ || !fun) return;
  forgetLookup();
  auto it = _list.find(type);
  if (it == _list.end()) it = _list.emplace(std::string(type), Entry{}).first;
  Entry& e = it->second;
  if (e.live == 0) {
    // A fresh entry (or one emptied during this dispatch) holds the listener itself.
    e.list = false;
  } else {
    if (findLive(e, fun)) return;
    e.list = true;
  }
  e.slots.push_back(std::make_unique<Slot>(Slot{std::move(fun), false}));
  ++e.live;
}

void EventManager::dropSlot(Entry& e, Slot* slot) {
  --e.live;
  if (depth_ > 0) {
    slot->removed = true;
    pendingSweep_ = true;
    return;
  }
  std::erase_if(e.slots, [slot](const std::unique_ptr<Slot>& s) { return s.get() == slot; });
}

void EventManager::removeListener(std::string_view type, const ManyParamsAction& fun) {
  if (cleared_ || !fun) return;
  auto it = _list.find(type);
  if (it == _list.end()) return;
  Slot* slot = findLive(it->second, fun);
  if (!slot) return;
  forgetLookup();
  dropSlot(it->second, slot);
  // A list left with one listener stays a list; the name goes with its last listener.
  if (it->second.live == 0 && depth_ == 0) _list.erase(it);
}

void EventManager::removeHandle(std::string_view type) {
  if (cleared_) return;
  auto it = _list.find(type);
  if (it == _list.end()) return;
  forgetLookup();
  if (depth_ == 0) {
    _list.erase(it);
    return;
  }
  for (auto& s : it->second.slots) s->removed = true;
  it->second.live = 0;
  pendingSweep_ = true;
}

void EventManager::dispatchNamed(std::string_view type, const engine::ValueList& data) {
  if (data.size() > MaxValues) return;
  Entry* found = lastEntry_ && detail::sameText(type, lastName_) ? lastEntry_ : lookup(type);
  if (!found) return;
  Entry& e = *found;
  // Listeners added by the listeners below land past `count` and wait for the next dispatch.
  const std::size_t count = e.slots.size();
  DispatchScope scope(*this);
  for (std::size_t i = 0; i < count; ++i) {
    const Slot* s = e.slots[i].get();
    if (!s->removed) s->action(data);
  }
}

void EventManager::Invoke(const ManyParamsAction& listener, const engine::ValueList& data) {
  if (data.size() > MaxValues) return;
  listener(data);
}

void EventManager::clearAll() {
  cleared_ = true;
  forgetLookup();
  if (depth_ == 0) {
    decltype(_list)().swap(_list);
    return;
  }
  for (auto& [name, e] : _list) {
    for (auto& s : e.slots) s->removed = true;
    e.live = 0;
  }
  pendingSweep_ = true;
}

void EventManager::sweep() {
  pendingSweep_ = false;
  forgetLookup();
  if (cleared_) {
    decltype(_list)().swap(_list);
    return;
  }
  for (auto it = _list.begin(); it != _list.end();) {
    std::erase_if(it->second.slots, [](const std::unique_ptr<Slot>& s) { return s->removed; });
    it = it->second.slots.empty() ? _list.erase(it) : std::next(it);
  }
}

EventManager::EntryKind EventManager::entryKind(std::string_view type) const {
  auto it = _list.find(type);
  if (it == _list.end() || it->second.live == 0) return EntryKind::None;
  return it->second.list ? EntryKind::List : EntryKind::Single;
}

std::size_t EventManager::listenerCount(std::string_view type) const {
  auto it = _list.find(type);
  return it == _list.end() ? 0 : it->second.live;
}

// ---- helpers ----

std::string EventManager::returnLanguage() const {
  engine::World* w = engine::World::currentOrNull();
  return w ? w->platform().systemLanguage : std::string("Unknown");
}

void EventManager::DownloadSceneHotfix(int min, int max, const engine::Value& data, bool isBackDown,
                                       const std::string& assignationZipName) const {
  EventManager* main = LuaHelper::GetEventManager();
  if (!main) {
    engine::log::warn("DownloadSceneHotfix: no event manager is registered");
    return;
  }
  main->Dispatch("DownloadHotfix", {min, max, data, isBackDown, assignationZipName});
}

namespace {
constexpr std::int64_t kDay = 86400;

std::int64_t startOfDay(std::int64_t seconds) {
  std::int64_t days = seconds / kDay;
  if (seconds % kDay < 0) --days;
  return days * kDay;
}

EventManager::ServerTimeSource& serverSource() {
  static EventManager::ServerTimeSource source;
  return source;
}

EventManager::LocalTimeSource& localSource() {
  static EventManager::LocalTimeSource source;
  return source;
}

std::int64_t systemSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The local calendar's reading of now, as if it were UTC.
std::int64_t deviceLocalSeconds() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  using namespace std::chrono;
  const sys_days day = year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                       std::chrono::day{static_cast<unsigned>(local.tm_mday)};
  return day.time_since_epoch().count() * kDay + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}
}  // namespace

void EventManager::setServerTimeSource(ServerTimeSource source) { serverSource() = std::move(source); }
void EventManager::setLocalTimeSource(LocalTimeSource source) { localSource() = std::move(source); }

std::int64_t EventManager::serverTime() { return serverSource() ? serverSource()() : systemSeconds(); }
std::int64_t EventManager::localTime() { return localSource() ? localSource()() : deviceLocalSeconds(); }

std::string EventManager::returnZeroTimestamps() const { return std::to_string(startOfDay(serverTime())); }

std::string EventManager::returnLocalZeroTimestamps() const { return std::to_string(startOfDay(localTime())); }

// ---- script entry points ----

void EventManager::scriptAddListener(const std::string& type, engine::CallablePtr fun) {
  addListener(type, ManyParamsAction(std::move(fun)));
}

void EventManager::scriptRemoveListener(const std::string& type, engine::CallablePtr fun) {
  removeListener(type, ManyParamsAction(std::move(fun)));
}

void EventManager::scriptDispatch(const std::string& type, const engine::Value& data) {
  if (data.isNil()) return Dispatch(type);
  if (data.kind() != engine::ValueKind::List) {
    engine::log::warn("Dispatch(\"{}\"): the values must be an array, got {}", type, kindName(data.kind()));
    return;
  }
  Dispatch(type, data.asList());
}

void EventManager::scriptInvoke(engine::CallablePtr fun, const engine::Value& data) {
  if (data.isNil()) return Invoke(ManyParamsAction(std::move(fun)), noValues());
  if (data.kind() != engine::ValueKind::List) return;
  Invoke(ManyParamsAction(std::move(fun)), data.asList());
}

void EventManager::bind(engine::TypeRegistry::Builder<EventManager>& c) {
  c.base<Manager>().script();
  c.method("addListener", &EventManager::scriptAddListener);
  c.method("removeListener", &EventManager::scriptRemoveListener);
  c.method("removeHandle", &EventManager::removeHandle);
  c.method("Dispatch", &EventManager::scriptDispatch);
  c.method("Invoke", &EventManager::scriptInvoke);
  c.method("clearAll", &EventManager::clearAll);
  c.method("returnLanguage", &EventManager::returnLanguage);
  c.method("DownloadSceneHotfix", &EventManager::DownloadSceneHotfix);
  c.method("returnZeroTimestamps", &EventManager::returnZeroTimestamps);
  c.method("returnLocalZeroTimestamps", &EventManager::returnLocalZeroTimestamps);
}

}  // namespace frame
