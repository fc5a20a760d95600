#include "engine/core/phase_member.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

// The members of one phase in one world. Leaving leaves a hole that the next run closes.
struct PhaseMemberList {
  World* world = nullptr;
  Phase phase = Phase::Update;
  World::PhaseHook hook;
  std::vector<PhaseMember*> items;
  std::size_t live = 0;
  bool running = false;

  // May destroy this list (when the last member left during the run); nothing touches it after.
  void run();
  void compact() {
    if (live == items.size()) return;
    std::size_t out = 0;
    for (PhaseMember* m : items) {
      if (!m) continue;
      m->slot_ = out;
      items[out++] = m;
    }
    items.resize(out);
  }
};

namespace {
// Never freed: lists must not outlive the worlds at exit in a fixed order.
std::vector<std::unique_ptr<PhaseMemberList>>& lists() {
  static auto* all = new std::vector<std::unique_ptr<PhaseMemberList>>;
  return *all;
}

PhaseMemberList* find(World* world, Phase phase) {
  for (const auto& l : lists())
    if (l->world == world && l->phase == phase) return l.get();
  return nullptr;
}

void dropIfEmpty(PhaseMemberList* list) {
  if (list->live > 0 || list->running) return;
  std::erase_if(lists(), [&](const auto& l) { return l.get() == list; });
}
}  // namespace

void PhaseMemberList::run() {
  running = true;
  const std::size_t n = items.size();
  // Members and their data live wherever they were made; a long list is memory-bound unless both are
  // fetched ahead: the member first, then (once it is in the cache) the block it names.
  constexpr std::size_t memberAhead = 8, dataAhead = 4;
  auto fetch = [](const void* p) {
    __builtin_prefetch(p);
    __builtin_prefetch(static_cast<const char*>(p) + 64);
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (i + memberAhead < n && items[i + memberAhead]) fetch(items[i + memberAhead]);
    if (i + dataAhead < n && items[i + dataAhead])
      if (const void* hot = items[i + dataAhead]->hot_) {
        fetch(hot);
        fetch(static_cast<const char*>(hot) + 128);
      }
    if (PhaseMember* m = items[i]) m->step(*world);
  }
  running = false;
  compact();
  // A list lives only while it has members, so a later world never finds a stale one.
  dropIfEmpty(this);
}

PhaseMember::~PhaseMember() { leavePhase(); }

std::size_t PhaseMember::count(Phase phase) {
  const PhaseMemberList* list = find(World::currentOrNull(), phase);
  return list ? list->live : 0;
}

void PhaseMember::joinPhase(Phase phase) {
  if (list_) return;
  World* w = World::currentOrNull();
  if (!w) return;
  PhaseMemberList* list = find(w, phase);
  if (!list) {
    auto made = std::make_unique<PhaseMemberList>();
    list = made.get();
    list->world = w;
    list->phase = phase;
    list->hook = w->onPhase(phase, [list] { list->run(); });
    lists().push_back(std::move(made));
  }
  list_ = list;
  slot_ = list->items.size();
  list->items.push_back(this);
  ++list->live;
}

void PhaseMember::leavePhase() {
  PhaseMemberList* list = std::exchange(list_, nullptr);
  if (!list) return;
  list->items[slot_] = nullptr;
  --list->live;
  if (!list->running) list->compact();
  dropIfEmpty(list);
}

}  // namespace engine
