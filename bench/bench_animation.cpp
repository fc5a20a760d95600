// The animation phase: 1 000 clip players sampled per frame, against a plain loop that advances
// 1 000 looping clip times. A frame in which no event fires must not allocate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/support/compare.h"
#include "bench/support/count_allocations.h"
#include "engine/animation/animation.h"
#include "engine/animation/animation_clip.h"
#include "engine/animation/animation_types.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace {

constexpr int Players = 1000;

void BM_Sample1000Players(benchmark::State& state) {
  engine::registerAnimationTypes();
  engine::World world(std::make_unique<engine::FixedClock>(1.0 / 60));
  // One event per clip, late in the pass, so most frames fire none and some fire one.
  auto clip = engine::AnimationClip::create("idle", 2.0f, 30, engine::WrapMode::Loop);
  clip->AddEvent({1.9f, "NoSuchFunction", 0, 0, ""});
  for (int i = 0; i < Players; ++i) {
    auto* a = engine::GameObject::create("role")->AddComponent<engine::Animation>();
    a->AddClip(clip);
    a->Play("idle");
    a->GetState("idle")->setTime(static_cast<float>(i % 100) * 0.01f);
  }
  world.step();
  long frames = 0;
  const long before = bench_support::allocations();
  for (auto _ : state) {
    world.step();
    ++frames;
  }
  const long allocs = bench_support::allocations() - before;
  state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_Sample1000Players);

// The least a frame of 1 000 looping clips costs: advance each time and wrap it.
void BM_PlainLoop1000(benchmark::State& state) {
  struct Clip {
    double time, speed, length;
  };
  std::vector<Clip> clips;
  for (int i = 0; i < Players; ++i) clips.push_back({static_cast<double>(i % 100) * 0.01, 1.0, 2.0});
  for (auto _ : state) {
    for (Clip& c : clips) {
      c.time += (1.0 / 60) * c.speed;
      if (c.time >= c.length * 1000) c.time = std::fmod(c.time, c.length);
    }
    benchmark::DoNotOptimize(clips.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainLoop1000);

}  // namespace

int main(int argc, char** argv) {
  // No goal is set for sampling yet: the plain loop is printed beside it as the floor (it advances
  // bare numbers; a frame of players also walks their states, fades and event windows).
  return bench::runWithComparisons(argc, argv);
}
