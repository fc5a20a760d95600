/*
 * Finds walkers and equipment blocks, and drives walkers, purely through the type registry, so no
 * town header is needed here. The lookups turn an engine object into its game object and search it
 * for the registered type; the walker operations all pass through call(), which selects a method
 * by name and argument count. Nothing is cached between calls.
 */
#include "story/town_walkers.h"

#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"
#include "story/plot_util.h"

namespace story {

namespace {

const engine::TypeInfo* walkerType() { return engine::registry().find("Player"); }

// Calls a walker operation by name; a walker class without it is logged.
engine::Value call(engine::Component* walker, std::string_view method, std::span<const engine::Value> args = {}) {
  // A null walker or an unregistered class gives an empty Value without a log line; a missing
  // operation is the one case reported.
  if (!walker) return {};
  const engine::TypeInfo* t = walkerType();
  if (!t) return {};
  // Overloads share a name, so the argument count decides and the first match is called; argument
  // types are not compared here.
  for (const engine::MethodInfo* m : t->findMethods(method))
    if (m->params.size() == args.size()) return m->call(walker, args);
  engine::log::error("plot: the walker class has no operation {} with {} arguments", method, args.size());
  return {};
}

}  // namespace

engine::Component* TownWalkers::on(engine::Object* o) {
  const engine::TypeInfo* t = walkerType();
  engine::GameObject* go = PlotUtil::objectOf(o);
  return t && go ? go->GetComponent(*t) : nullptr;
}

engine::Component* TownWalkers::inChildren(engine::Object* o) {
  const engine::TypeInfo* t = walkerType();
  engine::GameObject* go = PlotUtil::objectOf(o);
  // An object that is inactive in the hierarchy yields nothing, even if it carries a walker
  // itself.
  if (!t || !go || !go->activeInHierarchy()) return nullptr;
  return go->GetComponentInChildren(*t);
}

engine::Component* TownWalkers::inAll(engine::Object* o) {
  const engine::TypeInfo* t = walkerType();
  if (!t) return nullptr;
  // Climbs from the object itself to the root and stops at the nearest walker; activity is not
  // checked on the way.
  for (engine::GameObject* go = PlotUtil::objectOf(o); go;) {
    if (engine::Component* c = go->GetComponent(*t)) return c;
    engine::Transform* parent = go->transform()->parent();
    go = parent ? parent->gameObject() : nullptr;
  }
  return inChildren(o);
}

void TownWalkers::SetIsMonitorOrder(engine::Component* walker, bool on) {
  const engine::Value arg(on);
  call(walker, "SetIsMonitorOrder", std::span<const engine::Value>(&arg, 1));
}

bool TownWalkers::GetIsMonitorOrder(engine::Component* walker) {
  const engine::Value v = call(walker, "GetIsMonitorOrder");
  // The kind is tested first because call() may return an empty Value, which then reads as false.
  return v.kind() == engine::ValueKind::Bool && v.asBool();
}

void TownWalkers::roleResetZ(engine::Component* walker) { call(walker, "roleResetZ"); }

std::vector<engine::Component*> TownWalkers::blocks() {
  std::vector<engine::Component*> out;
  const engine::TypeInfo* t = engine::registry().find("VBlock");
  engine::World* w = engine::World::currentOrNull();
  if (!t || !w) return out;
  for (engine::Scene* scene : w->scenes())
    for (std::size_t i = 0; i < scene->rootCount(); ++i) {
      // The argument true brings in inactive blocks too.
      std::vector<engine::Component*> found = scene->root(i)->GetComponentsInChildren(*t, true);
      out.insert(out.end(), found.begin(), found.end());
    }
  return out;
}

}  // namespace story
