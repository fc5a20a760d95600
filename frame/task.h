// What the scheduler runs (an action) and the pooled record of one scheduled run (a task).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "frame/object_pool.h"

namespace frame {

// A parameterless callable: a plain function, a member function bound to its object, any host
// callable, or a script function. Two actions are the same action when they name the same function on
// the same target (script functions: Callable::equals), so an action can be found again to cancel it.
// A host callable given as a lambda or std::function is the same action only as its own copies.
class Action {
 public:
  Action() = default;
  Action(void (*function)()) : kind_(function ? Kind::Plain : Kind::None), plain_(function) {}
  Action(engine::CallablePtr script) : kind_(script ? Kind::Script : Kind::None), script_(std::move(script)) {}
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Action> && !std::is_convertible_v<F, engine::CallablePtr> &&
             std::is_invocable_v<std::remove_cvref_t<F>&>)
  Action(F&& host) : host_(std::forward<F>(host)) {
    if (host_) {
      kind_ = Kind::Host;
      token_ = nextToken_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
  }

  // `Method` called on `target`: Action::bind<&Panel::Refresh>(this).
  template <auto Method, class C>
  static Action bind(C* target) {
    Action a;
    if (!target) return a;
    a.kind_ = Kind::Bound;
    a.target_ = target;
    a.thunk_ = [](void* self) { (static_cast<C*>(self)->*Method)(); };
    return a;
  }

  explicit operator bool() const { return kind_ != Kind::None; }
  const engine::CallablePtr& script() const { return script_; }
  // False for a script function whose VM is gone; it is not called any more.
  bool alive() const { return kind_ != Kind::Script || script_->alive(); }

  void operator()() const {
    switch (kind_) {
      case Kind::None: break;
      case Kind::Plain: plain_(); break;
      case Kind::Bound: thunk_(target_); break;
      case Kind::Host: host_(); break;
      case Kind::Script:
        // No arguments, no results kept: the call allocates nothing on our side.
        if (script_->alive()) script_->callInto({}, {});
        break;
    }
  }

  bool operator==(const Action& o) const {
    if (kind_ != o.kind_) return false;
    switch (kind_) {
      case Kind::None: return true;
      case Kind::Plain: return plain_ == o.plain_;
      case Kind::Bound: return target_ == o.target_ && thunk_ == o.thunk_;
      case Kind::Host: return token_ == o.token_;
      case Kind::Script: return script_ == o.script_ || script_->equals(*o.script_);
    }
    return false;
  }

  // Agrees with ==. Script functions offer equality only, so they share one hash value.
  std::size_t hash() const {
    switch (kind_) {
      case Kind::None: return 0;
      case Kind::Plain: return detail::mixHash(reinterpret_cast<std::uintptr_t>(plain_));
      case Kind::Bound:
        return detail::mixHash(reinterpret_cast<std::uintptr_t>(target_) ^
                               (reinterpret_cast<std::uintptr_t>(thunk_) * 0x9e3779b97f4a7c15ULL));
      case Kind::Host: return detail::mixHash(token_);
      case Kind::Script: return 0x5c1a7u;
    }
    return 0;
  }

 private:
  enum class Kind : std::uint8_t { None, Plain, Bound, Host, Script };
  // Actions may be made on other threads and handed to the main thread.
  static inline std::atomic<std::uint64_t> nextToken_{0};

  Kind kind_ = Kind::None;
  void (*plain_)() = nullptr;
  void* target_ = nullptr;
  void (*thunk_)(void*) = nullptr;
  std::function<void()> host_;
  std::uint64_t token_ = 0;
  engine::CallablePtr script_;
};

// One scheduled action with its timing. Records are pooled by the scheduler and reused; hold task ids,
// not pointers.
class Task {
 public:
  std::int32_t id = 0;              // unique in the process; 0 never names a task
  Action action;
  std::int32_t repeat = 0;          // runs left; 0 = unbounded
  double interval = 0;              // seconds between runs of a timed task; 0 for per-frame tasks
  double time = 0;                  // next due time in the task's time base
  bool ignoreTimeScale = false;     // true: unscaled real time; false: scaled game time
  bool destroyed = true;            // finished or cancelled: never runs again
  std::int32_t position = -1;       // index in its heap; -1 when in none

  // True while this task's action is running.
  bool running() const { return m_Current == this; }
  // The task whose action is running now, or null between runs.
  static const Task* current() { return m_Current; }

 private:
  friend class Scheduler;
  friend class CurrentTask;
  static inline Task* m_Current = nullptr;
};

// Heap order: the earlier due time first; for equal times the older task (smaller id).
inline bool operator<(const Task& a, const Task& b) { return a.time < b.time || (a.time == b.time && a.id < b.id); }
inline bool operator>(const Task& a, const Task& b) { return b < a; }

}  // namespace frame

namespace engine {

// Script functions arrive as actions wherever the scheduler takes one.
template <>
struct ValueTraits<frame::Action> {
  static TypeRef type() { return {ValueKind::Function}; }
  static frame::Action from(const Value& v) { return v.isNil() ? frame::Action() : frame::Action(v.asFunction()); }
  static Value to(const frame::Action& a) { return a.script() ? Value(a.script()) : Value(); }
};

}  // namespace engine
