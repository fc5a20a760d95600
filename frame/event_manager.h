// The named-event bus. Host code and scripts register listeners under an event name and dispatch a
// name with up to seven values. The main bus is the manager filed as "EventManager"; components that
// need traffic of their own make a private bus (an EventManager they own and never attach).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "frame/base.h"

namespace frame {

namespace detail {
// One distinct address per member function, so two wrappers of the same member compare equal.
template <auto Member>
inline constexpr char memberIdentity = 0;

// A name's length with its first and last bytes, read in two words: for names of up to 16 bytes the
// three together are the whole name, so names a bus remembers compare without a loop.
struct NameKey {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  std::size_t size = 0;
};
inline NameKey nameKey(std::string_view s) {
  const std::size_t n = s.size();
  const char* p = s.data();
  NameKey k;
  k.size = n;
  if (n >= 8) {
    std::memcpy(&k.head, p, 8);
    std::memcpy(&k.tail, p + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    k.head = a;
    k.tail = b;
  } else {
    for (std::size_t i = 0; i < n; ++i) k.head |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return k;
}
// Whether `name` (whose key is `known`) is the name of key `k` and text `s`.
inline bool sameName(std::string_view name, const NameKey& known, std::string_view s, const NameKey& k) {
  if (known.size != k.size || known.head != k.head || known.tail != k.tail) return false;
  return k.size <= 16 || std::memcmp(name.data() + 8, s.data() + 8, k.size - 16) == 0;
}
// A hash of the name of key `k`; an index of 2^b places looks first at its top b bits.
inline std::uint64_t nameSlot(const NameKey& k) {
  const std::uint64_t x = k.head ^ (k.tail * 0x9E3779B97F4A7C15ull) ^ k.size;
  return x * 0xD6E8FEB86659FD93ull;
}
}  // namespace detail

// A listener: a host function or a script function, called with the event's values. Two listeners are
// equal when they are the same function on the same target: host listeners by the identity they were
// made with, script listeners by the script function they wrap.
class ManyParamsAction {
 public:
  using HostFunction = std::function<void(const engine::ValueList&)>;

  // A missing listener; the bus ignores it.
  ManyParamsAction() = default;
  // A script function; the values reach it as separate arguments.
  ManyParamsAction(engine::CallablePtr script) : script_(std::move(script)) {}
  // A plain function, identified by its address.
  ManyParamsAction(void (*function)(const engine::ValueList&))
      : host_(function), key_(reinterpret_cast<std::uintptr_t>(function)) {}
  // A host function identified by a target and a key of the caller's choosing.
  ManyParamsAction(const void* target, std::uintptr_t key, HostFunction function)
      : host_(std::move(function)), target_(target), key_(key) {}

  // A member function of `target`: `ManyParamsAction::member<&Loading::onProgress>(this)`. For an engine
  // object the call is skipped once the object is destroyed.
  template <auto Member, class T>
  static ManyParamsAction member(T* target);

  explicit operator bool() const { return host_ || script_; }
  bool isScript() const { return script_ != nullptr; }
  const engine::CallablePtr& script() const { return script_; }

  void operator()(const engine::ValueList& values) const {
    if (script_)
      callScript(values);
    else if (host_)
      host_(values);
  }

  bool operator==(const ManyParamsAction& other) const;
  // Equal listeners have the same key (unequal ones may share it).
  std::uintptr_t key() const;

 private:
  void callScript(const engine::ValueList& values) const;

  HostFunction host_;
  const void* target_ = nullptr;
  std::uintptr_t key_ = 0;
  engine::CallablePtr script_;
};

class EventManager : public Manager {
 public:
  // Dispatches with more values than this reach no listener.
  static constexpr std::size_t MaxValues = 7;
  enum class EntryKind { None, Single, List };

  EventManager() = default;
  ~EventManager() override;

  // Ignores a missing listener and one already registered (equal) under `type`.
  void addListener(std::string_view type, ManyParamsAction fun);
  // Removes the equal listener; the name goes when its last listener does.
  void removeListener(std::string_view type, const ManyParamsAction& fun);
  // Removes every listener of `type`.
  void removeHandle(std::string_view type);
  // Calls the listeners of `type` in registration order. A listener that throws, or a script listener
  // that raises (engine::ScriptError, with its traceback), ends the dispatch and the exception reaches
  // the caller. Listeners added during a dispatch are first called by the next
  // one; listeners removed during a dispatch and not yet called are not called.
  void Dispatch(std::string_view type) { Dispatch(type, noValues()); }
  void Dispatch(std::string_view type, const engine::ValueList& data) {
    // Inline: finding the name (mostly at the first place its hash points to) and calling a lone
    // listener.
    const detail::NameKey key = detail::nameKey(type);
    for (std::size_t i = detail::nameSlot(key) >> nameShift_;; i = (i + 1) & nameMask_) {
      const NameSlot& at = names_[i];
      if (!at.entry) return;
      if (!detail::sameName(at.name, at.key, type, key)) continue;
      if (const Slot* single = at.entry->single; single && data.size() <= MaxValues) {
        DispatchScope scope(*this);
        single->action(data);
        return;
      }
      return dispatchEntry(*at.entry, data);
    }
  }
  // Calls one listener with `data`, unless it holds more than MaxValues values.
  static void Invoke(const ManyParamsAction& listener, const engine::ValueList& data);
  // Empties the bus for good: later calls do nothing. Owners of private buses call it when they go.
  void clearAll();
  bool cleared() const { return cleared_; }

  // How `type` is held now, and how many listeners it has.
  EntryKind entryKind(std::string_view type) const;
  std::size_t listenerCount(std::string_view type) const;

  // Helpers for scripts.
  // The device's system language as the engine names it ("English", "ChineseSimplified", ...).
  std::string returnLanguage() const;
  // Dispatches "DownloadHotfix" on the main bus with the five values in this order.
  void DownloadSceneHotfix(int min, int max, const engine::Value& data, bool isBackDown,
                           const std::string& assignationZipName) const;
  // 00:00:00 of the server's current UTC date, as seconds since 1970-01-01 in decimal text.
  std::string returnZeroTimestamps() const;
  // 00:00:00 of the device's current local date, counted as seconds since 1970-01-01 without any
  // time-zone shift, in decimal text.
  std::string returnLocalZeroTimestamps() const;

  // Where the helpers read the time. The server time (seconds since 1970-01-01) is the system clock
  // until the game-server manager installs its own; the local time is the device's wall clock as
  // seconds since 1970-01-01 of the local calendar. An empty function restores the default.
  using ServerTimeSource = std::function<std::int64_t()>;
  using LocalTimeSource = std::function<std::int64_t()>;
  static void setServerTimeSource(ServerTimeSource source);
  static void setLocalTimeSource(LocalTimeSource source);
  static std::int64_t serverTime();
  static std::int64_t localTime();

  static void bind(engine::TypeRegistry::Builder<EventManager>& c);

 private:
  struct Slot {
    ManyParamsAction action;
    bool removed = false;
  };
  // Slots are held by pointer so a listener keeps its address while others are added during its call.
  struct Entry {
    std::vector<std::unique_ptr<Slot>> slots;
    std::size_t live = 0;
    // Removed slots still in `slots`: a name with many listeners drops them in batches, so that
    // removing each of N listeners does not move the rest N times.
    std::size_t dead = 0;
    // The live slots by listener key, kept once a name has many listeners: adding and removing then
    // find the equal listener without comparing with each.
    std::unordered_multimap<std::uintptr_t, Slot*> byKey;
    bool indexed = false;
    bool list = false;
    // The one listener, while there is exactly one slot and it is live.
    const Slot* single = nullptr;
  };
  // A place of the name index: a name, its key and its entry (no entry: a free place).
  struct NameSlot {
    std::string_view name;
    detail::NameKey key;
    Entry* entry = nullptr;
  };
  static constexpr std::size_t kIndexFrom = 16;
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  // Marks the bus as dispatching; removals wait until the outermost dispatch is over, so no listener
  // is destroyed while it runs and no slot moves under the loop.
  class DispatchScope {
   public:
    explicit DispatchScope(EventManager& bus) : bus_(bus) { ++bus_.depth_; }
    ~DispatchScope() {
      if (--bus_.depth_ == 0 && bus_.pendingSweep_) bus_.sweep();
    }
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

   private:
    EventManager& bus_;
  };

  static const engine::ValueList& noValues();
  void dispatchEntry(Entry& e, const engine::ValueList& data);
  // Puts a name of the map into the index; rebuilds it (twice as large) when it would be over half
  // full.
  void indexName(const std::string& name, Entry& e);
  // Rebuilds the index from the entries, after names went.
  void reindexNames();
  static void refreshSingle(Entry& e) {
    e.single = e.slots.size() == 1 && !e.slots[0]->removed ? e.slots[0].get() : nullptr;
  }
  Slot* findLive(Entry& e, const ManyParamsAction& fun);
  void dropSlot(Entry& e, Slot* slot);
  static void compact(Entry& e);
  void sweep();

  // Script entry points: values arrive as one script table (or nothing).
  void scriptAddListener(const std::string& type, engine::CallablePtr fun);
  void scriptRemoveListener(const std::string& type, engine::CallablePtr fun);
  void scriptDispatch(const std::string& type, const engine::Value& data);
  void scriptInvoke(engine::CallablePtr fun, const engine::Value& data);

  std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> _list;
  // The names again, in an open-addressed index by a hash of their length and first and last bytes:
  // a dispatch mostly finds its name at the first place it looks, with a compare or three and no
  // hashing of the whole text. 2^k places (k > 0), at most a quarter full.
  std::vector<NameSlot> names_ = std::vector<NameSlot>(32);
  std::size_t nameMask_ = 31;
  unsigned nameShift_ = 64 - 5;
  std::size_t nameCount_ = 0;
  int depth_ = 0;
  bool pendingSweep_ = false;
  bool cleared_ = false;
};

template <auto Member, class T>
ManyParamsAction ManyParamsAction::member(T* target) {
  const auto key = reinterpret_cast<std::uintptr_t>(&detail::memberIdentity<Member>);
  if constexpr (std::is_base_of_v<engine::Object, T>) {
    engine::Ref<T> ref(target);
    return ManyParamsAction(target, key, [ref](const engine::ValueList& v) {
      if (T* t = ref.get()) (t->*Member)(v);
    });
  } else {
    return ManyParamsAction(target, key, [target](const engine::ValueList& v) { (target->*Member)(v); });
  }
}

}  // namespace frame
