// Frame cost of the engine layer: idle and inactive components must cost nothing per frame, and the
// per-frame dispatch of active ones must stay close to a plain loop of virtual calls.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/support/compare.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/engine_types.h"

namespace {

struct Counter : engine::Behaviour {
  Counter() : Behaviour(UpdateHook) {}
  static inline long ticks = 0;
  void Update() override { ++ticks; }
};

std::unique_ptr<engine::World> makeWorld() {
  engine::registerEngineTypes();
  return std::make_unique<engine::World>(std::make_unique<engine::FixedClock>(1.0 / 60));
}

void BM_FrameEmpty(benchmark::State& state) {
  auto world = makeWorld();
  for (auto _ : state) world->step();
}

void BM_FrameWith100kInactive(benchmark::State& state) {
  auto world = makeWorld();
  // Half on inactive objects, half disabled on active ones.
  auto* off = engine::GameObject::create("off");
  off->SetActive(false);
  auto* on = engine::GameObject::create("on");
  for (int i = 0; i < 50000; ++i) off->AddComponent<Counter>();
  for (int i = 0; i < 50000; ++i) on->AddComponent<Counter>()->setEnabled(false);
  for (auto _ : state) world->step();
}

void BM_Dispatch10kActive(benchmark::State& state) {
  auto world = makeWorld();
  auto* go = engine::GameObject::create("on");
  for (int i = 0; i < 10000; ++i) go->AddComponent<Counter>();
  world->step();
  for (auto _ : state) world->step();
  benchmark::DoNotOptimize(Counter::ticks);
}

// The reference: the same number of virtual calls through a vector of base pointers.
struct Base {
  virtual ~Base() = default;
  virtual void tick() = 0;
};
struct Impl : Base {
  static inline long ticks = 0;
  void tick() override { ++ticks; }
};
struct Other : Base {
  static inline long ticks = 0;
  void tick() override { --ticks; }
};

// Out of line so the compiler cannot see which class each pointer holds and skip the virtual call.
[[gnu::noinline]] Base* make(int i) {
  if (i < 0) return new Other;
  return new Impl;
}

void BM_Virtual10k(benchmark::State& state) {
  std::vector<std::unique_ptr<Base>> owned;
  std::vector<Base*> list;
  for (int i = 0; i < 10000; ++i) {
    owned.emplace_back(make(static_cast<int>(state.range(0)) - 1 + i));
    list.push_back(owned.back().get());
  }
  for (auto _ : state) {
    for (Base* b : list) {
      benchmark::DoNotOptimize(b);
      b->tick();
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(Impl::ticks);
}

BENCHMARK(BM_FrameEmpty);
BENCHMARK(BM_FrameWith100kInactive);
BENCHMARK(BM_Dispatch10kActive);
BENCHMARK(BM_Virtual10k)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  bench::compare("frame_with_100k_inactive_components", "BM_FrameWith100kInactive", "BM_FrameEmpty", "<", 1.1);
  bench::compare("dispatch_10k_active_components", "BM_Dispatch10kActive", "BM_Virtual10k/1", "<", 2.0);
  return bench::runWithComparisons(argc, argv);
}
