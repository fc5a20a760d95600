/*
 * Switches road blocks and shadows by level and keeps the path grid in step with them. Roadblock
 * is driven by the event bus, on which Awake subscribes and the destructor unsubscribes; its
 * handlers parse the arguments, switch objects, and refresh the grid last so that it sees the
 * result. UpdateScan needs no events and starts a delayed refresh every frame.
 */
#include "town/grid_scans.h"

#include <charconv>
#include <string>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/lua_helper.h"

namespace town {

namespace {

// Levels 5 and 8 open the groups of 4 and 5.
int levelOf(int level) { return level == 5 ? 4 : level == 8 ? 5 : level; }

// The event's values arrive as texts (or numbers from the host).
bool integerOf(const engine::Value& v, int& out) {
  if (v.isNumber()) {
    out = static_cast<int>(v.asInt());
    return true;
  }
  if (v.kind() != engine::ValueKind::String) return false;
  const std::string& s = v.asString();
  // The whole text must be one integer: "5" passes, while "", " 5", "+5" and "5a" fail. For "5a"
  // out has already been set to 5, so callers must check the result before using it.
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

void OneRoadblock::bind(engine::TypeRegistry::Builder<OneRoadblock>& c) {
  c.base<engine::Behaviour>().script();
  c.field("oneRoadblock", &OneRoadblock::oneRoadblock);
}

Roadblock::~Roadblock() {
  if (frame::EventManager* bus = bus_.get()) {
    // Must name the same methods and object as the addListener calls in Awake for the bus to find
    // them.
    bus->removeListener("Roadblock", frame::ManyParamsAction::member<&Roadblock::OnRoadblock>(this));
    bus->removeListener("RefreshRoadblock", frame::ManyParamsAction::member<&Roadblock::OnRefreshRoadblock>(this));
  }
}

void Roadblock::Awake() {
  grid = gameObject()->GetComponent<engine::path::PathGrid>();
  bus_ = frame::LuaHelper::GetEventManager();
  if (frame::EventManager* bus = bus_.get()) {
    bus->addListener("Roadblock", frame::ManyParamsAction::member<&Roadblock::OnRoadblock>(this));
    bus->addListener("RefreshRoadblock", frame::ManyParamsAction::member<&Roadblock::OnRefreshRoadblock>(this));
  }
}

void Roadblock::OnRoadblock(const engine::ValueList& args) {
  int shadowLevel = 0, blockLevel = 0;
  // Both levels are parsed before anything is switched, so a malformed event leaves the scene
  // unchanged.
  if (args.size() < 2 || !integerOf(args[0], shadowLevel) || !integerOf(args[1], blockLevel)) {
    engine::log::error("Roadblock: expected a shadow level and a block level as integers");
    return;
  }
  // Block level 5 becomes 4, which hides groups 0 and 1 and shows group 2 onward, since 2 + 3 > 4.
  const int blocks = levelOf(blockLevel), shadows = levelOf(shadowLevel);
  for (std::size_t i = 0; i < allRoadblocks.size(); ++i) {
    const OneRoadblock* group = allRoadblocks[i].get();
    if (!group) continue;
    for (const auto& o : group->oneRoadblock)
      if (engine::GameObject* go = o.get()) go->SetActive(static_cast<int>(i) + 3 > blocks);
  }
  for (std::size_t i = 0; i < shadow.size(); ++i)
    if (engine::GameObject* go = shadow[i].get()) go->SetActive(shadows < static_cast<int>(i) + 3);
  // Ends as a full scan would, looking again only where road blocks came or went.
  if (engine::path::PathGrid* g = grid.get()) g->Refresh();
}

void Roadblock::OnRefreshRoadblock(const engine::ValueList& args) {
  engine::path::PathGrid* g = grid.get();
  if (!g) return;
  if (!args.empty() && args[0].kind() == engine::ValueKind::String && args[0].asString() == "ScanAsync") {
    engine::World::current().routines().start(stepScan(g->ScanAsync()), this);
    return;
  }
  g->Refresh();
}

// The scan is taken by value so that the coroutine keeps it alive across the frames it waits for.
engine::Routine Roadblock::stepScan(std::shared_ptr<engine::path::GridScan> scan) {
  while (!scan->step()) co_await engine::NextFrame{};
}

void Roadblock::bind(engine::TypeRegistry::Builder<Roadblock>& c) {
  c.base<engine::Behaviour>().script();
  c.field("shadow", &Roadblock::shadow);
  c.field("allRoadblocks", &Roadblock::allRoadblocks);
}

void UpdateScan::Start() { grid = gameObject()->GetComponent<engine::path::PathGrid>(); }

// Each frame starts its own one-second wait, so at 60 frames a second about 60 routines are
// pending, and after the first second one finishes per frame.
void UpdateScan::Update() { engine::World::current().routines().start(rescanLater(), this); }

engine::Routine UpdateScan::rescanLater() {
  co_await engine::WaitSeconds{1};
  // Looks again in case the grid was not there at Start or has gone since.
  if (!grid) grid = gameObject()->GetComponent<engine::path::PathGrid>();
  // The same grid as a full scan, found by looking only where colliders changed.
  if (engine::path::PathGrid* g = grid.get()) g->Refresh();
}

void UpdateScan::bind(engine::TypeRegistry::Builder<UpdateScan>& c) { c.base<engine::Behaviour>().script(); }

}  // namespace town
