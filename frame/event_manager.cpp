/*
 * Holds each event name's listeners in `_list`, and mirrors the names in `names_`, the index that
 * Dispatch searches. The index keeps views and pointers into the map, so code that erases names
 * must rebuild it before the next lookup. While `depth_` is above zero, removals only mark slots;
 * when the outermost dispatch ends, `sweep` frees them and drops empty names. The remaining code
 * computes day-start timestamps from replaceable clocks and adapts script calls to the bus.
 */
#include "frame/event_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/lua_helper.h"

namespace frame {

// A std::function cannot be compared, so host listeners match by target and key. Two missing
// listeners are equal; a script listener never equals a host one.
bool ManyParamsAction::operator==(const ManyParamsAction& other) const {
  if (script_ || other.script_) return script_ && other.script_ && script_->equals(*other.script_);
  if (!host_ || !other.host_) return !host_ && !other.host_;
  return target_ == other.target_ && key_ == other.key_;
}

// Multiplication binds before the xor. A plain function has a null target, so its key is simply
// its address.
std::uintptr_t ManyParamsAction::key() const {
  if (script_) return script_->identity();
  return reinterpret_cast<std::uintptr_t>(target_) * 0x9E3779B97F4A7C15ull ^ key_;
}

// A script function that is no longer alive is skipped silently and stays registered.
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

void EventManager::indexName(const std::string& name, Entry& e) {
  // Keeps the index at most a quarter full, so probing always meets a free place. With 32 places,
  // the ninth name gives 4 * 9 = 36 > 32 and the index grows to 64.
  if (4 * (nameCount_ + 1) > names_.size()) {
    // The entry is in the map already, so indexing the map anew brings it in too.
    names_.assign(2 * names_.size(), NameSlot{});
    nameMask_ = names_.size() - 1;
    // One more hash bit now picks the place: a shift of 59 leaves 5 bits for 32 places, 58 leaves
    // 6 for 64.
    --nameShift_;
    reindexNames();
    return;
  }
  const detail::NameKey key = detail::nameKey(name);
  // Linear probing from the hashed place, wrapping at the end. There is no check for duplicates:
  // callers pass only names not yet in the index.
  std::size_t i = detail::nameSlot(key) >> nameShift_;
  while (names_[i].entry) i = (i + 1) & nameMask_;
  // Node-based map: the key and the entry keep their addresses until the entry is erased.
  names_[i] = NameSlot{name, key, &e};
  ++nameCount_;
}

// Rebuilds everything instead of freeing one place, because a hole in a probe run would hide the
// names beyond it. The number of places is kept.
void EventManager::reindexNames() {
  std::fill(names_.begin(), names_.end(), NameSlot{});
  nameCount_ = 0;
  for (auto& [name, e] : _list) indexName(name, e);
}

// Removed slots never match, so a listener removed during a dispatch can be added again in that
// same dispatch and gets a new slot. `byKey` needs no such test because it holds live slots only.
EventManager::Slot* EventManager::findLive(Entry& e, const ManyParamsAction& fun) {
  if (e.indexed) {
    const auto [from, to] = e.byKey.equal_range(fun.key());
    for (auto it = from; it != to; ++it)
      if (it->second->action == fun) return it->second;
    return nullptr;
  }
  for (auto& s : e.slots)
    if (!s->removed && s->action == fun) return s.get();
  return nullptr;
}

void EventManager::addListener(std::string_view type, ManyParamsAction fun) {
  if (cleared_ || !fun) return;
  auto it = _list.find(type);
  if (it == _list.end()) {
    it = _list.emplace(std::string(type), Entry{}).first;
    indexName(it->first, it->second);
  }
  Entry& e = it->second;
  if (e.live == 0) {
    // A fresh entry (or one emptied during this dispatch) holds the listener itself.
    e.list = false;
  } else {
    if (findLive(e, fun)) return;
    e.list = true;
  }
  // Taken before `fun` is moved into its slot, which would leave nothing to compute the key from.
  const std::uintptr_t key = fun.key();
  e.slots.push_back(std::make_unique<Slot>(Slot{std::move(fun), false}));
  ++e.live;
  refreshSingle(e);
  if (e.indexed) {
    e.byKey.emplace(key, e.slots.back().get());
  } else if (e.live >= kIndexFrom) {
    // The 16th live listener builds the index from all live slots, itself included. From then on
    // the entry stays indexed, even if its count falls again.
    e.indexed = true;
    for (auto& s : e.slots)
      if (!s->removed) e.byKey.emplace(s->action.key(), s.get());
  }
}

// Destroys the marked listeners and shifts the rest, keeping registration order. Must not run
// during a dispatch, whose loop walks these slots by position.
void EventManager::compact(Entry& e) {
  std::erase_if(e.slots, [](const std::unique_ptr<Slot>& s) { return s->removed; });
  e.dead = 0;
}

void EventManager::dropSlot(Entry& e, Slot* slot) {
  --e.live;
  if (e.indexed) {
    // Unequal listeners may share a key, so the slot's address decides which record goes. This
    // must precede `compact`, which may free the slot.
    const auto [from, to] = e.byKey.equal_range(slot->action.key());
    for (auto it = from; it != to; ++it)
      if (it->second == slot) {
        e.byKey.erase(it);
        break;
      }
  }
  slot->removed = true;
  ++e.dead;
  if (depth_ == 0) {
    // A few listeners are closed up at once; many wait until half of them are gone.
    if (!e.indexed || e.dead * 2 > e.slots.size()) compact(e);
  } else {
    pendingSweep_ = true;
  }
  refreshSingle(e);
}

void EventManager::removeListener(std::string_view type, const ManyParamsAction& fun) {
  if (cleared_ || !fun) return;
  auto it = _list.find(type);
  if (it == _list.end()) return;
  Slot* slot = findLive(it->second, fun);
  if (!slot) return;
  dropSlot(it->second, slot);
  // A list left with one listener stays a list; the name goes with its last listener.
  if (it->second.live == 0 && depth_ == 0) {
    _list.erase(it);
    reindexNames();
  }
}

void EventManager::removeHandle(std::string_view type) {
  if (cleared_) return;
  auto it = _list.find(type);
  if (it == _list.end()) return;
  if (depth_ == 0) {
    _list.erase(it);
    reindexNames();
    return;
  }
  Entry& e = it->second;
  // The running loop may still be inside one of these listeners, so they are only marked. The
  // entry survives until the sweep, and a listener added before then starts it afresh as a single
  // one.
  for (auto& s : e.slots) s->removed = true;
  e.live = 0;
  e.byKey.clear();
  refreshSingle(e);
  pendingSweep_ = true;
}

void EventManager::dispatchEntry(Entry& e, const engine::ValueList& data) {
  if (data.size() > MaxValues) return;
  // Listeners added by the listeners below land past `count` and wait for the next dispatch.
  const std::size_t count = e.slots.size();
  // Lowers `depth_` on an exception too, so a throwing listener cannot leave the bus stuck in
  // dispatching mode.
  DispatchScope scope(*this);
  for (std::size_t i = 0; i < count; ++i) {
    // Fetched anew each round: a listener that adds another may reallocate the vector, though the
    // slot itself does not move.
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
  if (depth_ == 0) {
    // Swapping with an empty map also releases its buckets, which clear() need not do.
    decltype(_list)().swap(_list);
    reindexNames();
    return;
  }
  // During a dispatch the names remain findable, but every slot is marked, so nested dispatches
  // call nobody.
  for (auto& [name, e] : _list) {
    for (auto& s : e.slots) s->removed = true;
    e.live = 0;
    e.byKey.clear();
    refreshSingle(e);
  }
  pendingSweep_ = true;
}

void EventManager::sweep() {
  pendingSweep_ = false;
  if (cleared_) {
    decltype(_list)().swap(_list);
    reindexNames();
    return;
  }
  bool erased = false;
  // Visits every name, since nothing records which ones had removals. Erasing leaves the other map
  // nodes where they are, so one index rebuild after the loop is enough.
  for (auto it = _list.begin(); it != _list.end();) {
    compact(it->second);
    refreshSingle(it->second);
    if (it->second.slots.empty()) {
      it = _list.erase(it);
      erased = true;
    } else {
      ++it;
    }
  }
  if (erased) reindexNames();
}

// A name emptied during a dispatch reads as None even before the sweep erases it.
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

// Rounds down, also before 1970: -1 divides to 0 with remainder -1, so the day becomes -1 and the
// result -86400. 100000 gives 86400.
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
  // tm counts years from 1900 and months from 0. A local reading of 1970-01-02 01:00:00 gives
  // 86400 + 3600 = 90000 in any time zone.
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

// Can differ from the server's date: at 82800 (23:00 UTC), a device two hours ahead reads 90000
// and returns "86400", while the system clock gives "0".
std::string EventManager::returnLocalZeroTimestamps() const { return std::to_string(startOfDay(localTime())); }

// ---- script entry points ----

void EventManager::scriptAddListener(const std::string& type, engine::CallablePtr fun) {
  addListener(type, ManyParamsAction(std::move(fun)));
}

// The fresh wrapper still finds the registered one, because script listeners compare by the
// function they wrap.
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

// Unlike `scriptDispatch`, a value that is neither nil nor a list is dropped without a warning.
void EventManager::scriptInvoke(engine::CallablePtr fun, const engine::Value& data) {
  if (data.isNil()) return Invoke(ManyParamsAction(std::move(fun)), noValues());
  if (data.kind() != engine::ValueKind::List) return;
  Invoke(ManyParamsAction(std::move(fun)), data.asList());
}

// The quoted names are what scripts call; the script* adapters stand in where arguments need
// converting.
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
