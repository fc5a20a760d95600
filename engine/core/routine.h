// Routines: C++20 coroutines that resume on later frames. A routine `co_await`s one of the waits
// below; the world resumes it in the matching frame phase. A routine tied to an owner stops when the
// owner is destroyed.
//
//   engine::Routine countdown(Label* l) {
//     for (int i = 3; i > 0; --i) { l->text = std::to_string(i); co_await engine::WaitSeconds{1}; }
//   }
//   world.routines().start(countdown(label), label);
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/object.h"

namespace engine {

struct Time;

// Resume on the next frame, in the routines phase.
struct NextFrame {};
// Resume at the end of this frame, after the late-frame hooks.
struct EndOfFrame {};
// Resume once this much game time (scaled; stops at time scale 0) has passed.
struct WaitSeconds {
  double seconds;
};
// Resume once this much unscaled time has passed.
struct WaitRealSeconds {
  double seconds;
};
// Resume on the first routines phase in which the condition holds (checked from the next frame on).
// Not an aggregate on purpose: GCC 12 destroys a non-trivial member of an aggregate temporary in a
// `co_await` operand twice. Awaitables with such members need a constructor.
struct WaitUntil {
  explicit WaitUntil(std::function<bool()> c) : condition(std::move(c)) {}
  std::function<bool()> condition;
};

class Routines;

namespace detail {
template <class A>
concept BuiltInWait = std::is_same_v<A, NextFrame> || std::is_same_v<A, EndOfFrame> ||
                      std::is_same_v<A, WaitSeconds> || std::is_same_v<A, WaitRealSeconds> ||
                      std::is_same_v<A, WaitUntil>;
}  // namespace detail

// The coroutine type. Move-only; once started it belongs to the scheduler.
class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  // External: suspended by another awaitable; resumes only after `Routines::wake`.
  enum class WaitKind : std::uint8_t { None, NextFrame, EndOfFrame, GameTime, RealTime, Condition, External };

  // Frame stamp of a wait begun before the scheduler has seen any frame.
  static constexpr std::int64_t kBeforeFrames = std::numeric_limits<std::int64_t>::min();

  struct promise_type {
    WaitKind wait = WaitKind::None;
    // Deadline of a time wait; the bare duration while `anchored` is false.
    double until = 0;
    bool anchored = true;
    bool woken = false;
    // The frame in which the current wait began: frame waits resume in a later frame only.
    std::int64_t since = kBeforeFrames;
    std::function<bool()> condition;
    Routines* scheduler = nullptr;
    std::uint64_t id = 0;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();

    std::suspend_always await_transform(NextFrame);
    std::suspend_always await_transform(EndOfFrame);
    std::suspend_always await_transform(WaitSeconds w);
    std::suspend_always await_transform(WaitRealSeconds w);
    std::suspend_always await_transform(WaitUntil w);
    // Any other awaitable (a web request, say) is awaited as it is. If it suspends, the routine stays
    // parked until the awaitable calls `Routines::wake(id)` with the id it read from `currentId()`.
    template <class A>
      requires(!detail::BuiltInWait<std::remove_cvref_t<A>>)
    A&& await_transform(A&& a) {
      wait = WaitKind::External;
      woken = false;
      return static_cast<A&&>(a);
    }
  };

  Routine() = default;
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept;
  ~Routine();
  Handle release() { return std::exchange(handle_, {}); }
  explicit operator bool() const { return static_cast<bool>(handle_); }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  Handle handle_;
};

// Identifies a started routine; 0 names none.
using RoutineId = std::uint64_t;

// The scheduler the world drives. Main thread only.
class Routines {
 public:
  Routines();
  ~Routines();
  Routines(const Routines&) = delete;
  Routines& operator=(const Routines&) = delete;

  // The frame time that waits begun outside a routines phase measure from (the world's time; it must
  // outlive the scheduler). `resumeFrame` rebinds it to the time it is given.
  void useTime(const Time& time) { time_ = &time; }

  // Runs the routine up to its first wait right away, then on later frames. With an owner, the
  // routine ends when the owner is destroyed; with an owner already gone it does not run (returns 0).
  RoutineId start(Routine routine, Ref<Object> owner = {});
  // Ends a routine (its frame is destroyed); safe on an id that already ended. Called from inside the
  // routine itself, it takes effect when the routine next waits.
  void stop(RoutineId id);
  void stopOwnedBy(ObjectId owner);
  bool running(RoutineId id) const;
  std::size_t count() const;

  // World phases. Frame waits begun in frame N (time.frameCount) resume in frame N + 1 at the earliest.
  void resumeFrame(const Time& time);
  void resumeEndOfFrame();

  // For awaitables that resume a routine from elsewhere (on the main thread): the routine with this
  // id is resumed in the next routines phase.
  void wake(RoutineId id);
  // The routine running now (inside resume), 0 otherwise.
  RoutineId currentId() const { return current_; }

 private:
  friend struct Routine::promise_type;
  struct Entry;
  void resume(Entry& e);
  Entry* find(RoutineId id) const;
  bool alive(const Entry& e) const;
  void end(Entry& e);
  void sweep();
  std::int64_t frameNow() const;

  std::vector<std::unique_ptr<Entry>> entries_;  // ordered by id
  RoutineId nextId_ = 1;
  RoutineId current_ = 0;
  const Time* time_ = nullptr;
  // Greater than 0 while a phase or a resume runs: ended entries are then only marked.
  int depth_ = 0;
  bool dirty_ = false;
};

}  // namespace engine
