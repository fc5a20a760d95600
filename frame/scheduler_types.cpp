/*
 * Describes the scheduler's types to the type registry, with Scheduler and Proxy marked for
 * scripts under the names given here. registerSchedulerTypes adds the types, and the bind
 * functions list their members. Overloads share one name, so a cast picks the single C++ signature
 * meant by each such entry.
 */
#include "frame/scheduler_types.h"

#include <cstdint>
#include <span>

#include "engine/engine_types.h"
#include "frame/proxy.h"
#include "frame/scheduler.h"

namespace frame {

namespace {

using Id = std::int32_t;

}  // namespace

void Scheduler::bind(engine::TypeRegistry::Builder<Scheduler>& c) {
  c.script();
  c.staticMethod("Update", static_cast<Id (*)(Action)>(&Scheduler::Update));
  c.staticMethod("Update", static_cast<Id (*)(Action, Id)>(&Scheduler::Update));
  c.staticMethod("Timeout", static_cast<Id (*)(Action)>(&Scheduler::Timeout));
  c.staticMethod("Timeout", static_cast<Id (*)(Action, double)>(&Scheduler::Timeout));
  c.staticMethod("Timeout", static_cast<Id (*)(Action, double, bool)>(&Scheduler::Timeout));
  c.staticMethod("Interval", static_cast<Id (*)(Action, double)>(&Scheduler::Interval));
  c.staticMethod("Interval", static_cast<Id (*)(Action, double, bool)>(&Scheduler::Interval));
  // A number as third argument is the repeat count, where the boolean of the entry above is
  // ignoreTimeScale.
  c.staticMethod("Interval", static_cast<Id (*)(Action, double, Id)>(&Scheduler::Interval));
  c.staticMethod("Interval", static_cast<Id (*)(Action, double, Id, bool)>(&Scheduler::Interval));
  // Takes as many arguments as the entry above; here the fourth is a number, the delay in seconds,
  // and not ignoreTimeScale.
  c.staticMethod("Interval", static_cast<Id (*)(Action, double, Id, double)>(&Scheduler::Interval));
  c.staticMethod("Interval", static_cast<Id (*)(Action, double, Id, double, bool)>(&Scheduler::Interval));
  // Scripts cannot pass a variable by reference: they cancel by id or by function.
  c.staticMethod("Remove", static_cast<bool (*)(Id)>(&Scheduler::Remove));
  c.staticMethod("Remove", static_cast<bool (*)(const Action&)>(&Scheduler::Remove));
  c.staticMethod("RemoveAll", &Scheduler::RemoveAll);
}

// Scripts take a proxy from the pool with the static Get and give it back with Release; the
// scheduling forms are instance methods, so the ids are filed with that proxy.
void Proxy::bind(engine::TypeRegistry::Builder<Proxy>& c) {
  c.base<engine::Object>().script();
  c.staticMethod("Get", &Proxy::Get);
  c.staticMethod("Release", &Proxy::Release);
  c.method("Update", static_cast<Id (Proxy::*)(Action)>(&Proxy::Update));
  c.method("Update", static_cast<Id (Proxy::*)(Action, Id)>(&Proxy::Update));
  c.method("Timeout", static_cast<Id (Proxy::*)(Action)>(&Proxy::Timeout));
  c.method("Timeout", static_cast<Id (Proxy::*)(Action, double)>(&Proxy::Timeout));
  c.method("Timeout", static_cast<Id (Proxy::*)(Action, double, bool)>(&Proxy::Timeout));
  c.method("Interval", static_cast<Id (Proxy::*)(Action, double)>(&Proxy::Interval));
  c.method("Interval", static_cast<Id (Proxy::*)(Action, double, bool)>(&Proxy::Interval));
  c.method("Interval", static_cast<Id (Proxy::*)(Action, double, Id)>(&Proxy::Interval));
  c.method("Interval", static_cast<Id (Proxy::*)(Action, double, Id, bool)>(&Proxy::Interval));
  c.method("Interval", static_cast<Id (Proxy::*)(Action, double, Id, double)>(&Proxy::Interval));
  c.method("Interval", static_cast<Id (Proxy::*)(Action, double, Id, double, bool)>(&Proxy::Interval));
  c.method("Remove", static_cast<bool (Proxy::*)(Id)>(&Proxy::Remove));
  c.method("Remove", static_cast<bool (Proxy::*)(const Action&)>(&Proxy::Remove));
  c.rawMethod(
      "Dispose",
      [](engine::Object* self, std::span<const engine::Value>) -> engine::ValueList {
        // The handler receives a plain engine::Object, so the cast recovers the Proxy; for null or
        // another type the call does nothing and still returns an empty list.
        if (auto* proxy = dynamic_cast<Proxy*>(self)) proxy->Dispose();
        return {};
      },
      false);
}

// Unlike the two types above, this one is not marked with script().
void SchedulerRunner::bind(engine::TypeRegistry::Builder<SchedulerRunner>& c) { c.base<engine::Behaviour>(); }

void registerSchedulerTypes() {
  // Proxy and SchedulerRunner name engine::Object and engine::Behaviour as their bases, so the
  // engine's types are registered first.
  engine::registerEngineTypes();
  engine::TypeRegistry& r = engine::registry();
  r.add<Scheduler>("Scheduler");
  r.add<Proxy>("Proxy");
  r.add<SchedulerRunner>("SchedulerRunner");
}

}  // namespace frame
