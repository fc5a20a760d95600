// The tween phase: 1 000 running tweens (local moves, an eased curve, endless back-and-forth loops)
// advanced by whole frames, against the bare loop a skilled engineer would write for the same motion,
// run in the same place of the same frame: advance 1 000 times, fold them into the back-and-forth
// pass, evaluate the same easing and write the positions to the same transforms. A warm frame must not
// allocate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include <tweeny/easing.h>

#include "bench/support/compare.h"
#include "bench/support/count_allocations.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/media_types.h"
#include "engine/motion/tweens.h"

namespace {

constexpr int kTweens = 1000;
constexpr double kFrame = 1.0 / 60;
constexpr double kDuration = 1.5;

glm::vec3 endOf(int i) { return {static_cast<float>(i % 17), static_cast<float>(i % 5) - 2.0f, 1.0f}; }

std::unique_ptr<engine::World> makeWorld() {
  engine::registerMediaTypes();
  return std::make_unique<engine::World>(std::make_unique<engine::FixedClock>(kFrame));
}

void BM_Tweens1000(benchmark::State& state) {
  auto world = makeWorld();
  for (int i = 0; i < kTweens; ++i) {
    engine::Transform* t = engine::GameObject::create("piece")->transform();
    engine::Tweens::LocalMove(t, endOf(i), kDuration)
        ->SetEase(engine::Ease::OutQuad)
        ->SetLoops(-1, engine::LoopType::Yoyo);
  }
  world->step();
  world->step();
  bench_support::framesCountingAllocations(state, [&] { world->step(); });
  if (engine::Tweens::ActiveCount() != kTweens) state.SkipWithError("the tweens did not keep running");
}
BENCHMARK(BM_Tweens1000);

// The same motion by hand over the same transforms.
void BM_BareEasingLoop1000(benchmark::State& state) {
  auto world = makeWorld();
  struct Item {
    engine::Transform* t;
    glm::vec3 from, change;
    double elapsed;
  };
  std::vector<Item> items;
  items.reserve(kTweens);
  for (int i = 0; i < kTweens; ++i) {
    engine::Transform* t = engine::GameObject::create("piece")->transform();
    items.push_back({t, t->localPosition(), endOf(i) - t->localPosition(), 0.0});
  }
  // In the same frame as ours, so both pay the frame's other phases alike.
  const engine::World::PhaseHook hook = world->onPhase(engine::Phase::Tweens, [&items] {
    for (Item& it : items) {
      it.elapsed += kFrame;
      const double pass = std::floor(it.elapsed / kDuration);
      double share = (it.elapsed - pass * kDuration) / kDuration;
      if (static_cast<long long>(pass) & 1) share = 1.0 - share;
      const float e = tweeny::easing::quadraticOutEasing::run(static_cast<float>(share), 0.0f, 1.0f);
      it.t->setLocalPosition(it.from + it.change * e);
    }
    benchmark::ClobberMemory();
  });
  world->step();
  for (auto _ : state) world->step();
}
BENCHMARK(BM_BareEasingLoop1000);

}  // namespace

int main(int argc, char** argv) {
  bench::compare("tweens_1000_per_frame", "BM_Tweens1000", "BM_BareEasingLoop1000", "<=", 1.5);
  return bench::runWithComparisons(argc, argv);
}
