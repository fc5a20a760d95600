// The framework's periodic timer list, filed as "TimeManager". Scripts may use it; host code uses the
// scheduler instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/core/world.h"
#include "frame/base.h"

namespace frame {

// Implemented by objects that want the timer's tick.
class ITimerBehaviour {
 public:
  virtual ~ITimerBehaviour() = default;
  virtual void TimerUpdate() = 0;
};

// One entry of the timer list. `target` is an engine object implementing ITimerBehaviour, or a
// function called with no values.
class TimerInfo : public engine::Object {
 public:
  TimerInfo() = default;
  TimerInfo(std::string className, engine::Value target) : target(std::move(target)), className(std::move(className)) {}

  std::int64_t tick = 0;  // ticks received so far
  bool stop = false;      // skipped while set
  bool delete_ = false;   // dropped at the next tick
  engine::Value target;
  std::string className;

  static void bind(engine::TypeRegistry::Builder<TimerInfo>& c);
};

class TimerManager : public Manager {
 public:
  float interval = 1.0f;  // seconds of game time between ticks

  // Starts (or restarts) a tick every `value` seconds; the first comes one interval from now.
  void StartTimer(float value);
  void StopTimer();
  bool running() const { return running_; }
  // Entries are not owned; one whose object is destroyed leaves the list.
  void AddTimerEvent(TimerInfo* info);
  // Marks the entry for deletion; it leaves the list at the next tick.
  void RemoveTimerEvent(TimerInfo* info);
  std::size_t count() const { return entries_.size(); }

  static void bind(engine::TypeRegistry::Builder<TimerManager>& c);

 private:
  void Run();
  void OnDestroy() override;

  std::vector<engine::Ref<TimerInfo>> entries_;
  engine::World::PhaseHook hook_;
  double nextTick_ = 0;
  bool running_ = false;
};

}  // namespace frame
