// The animation phase: 1 000 clip players sampled per frame — a looping clip with three curves
// (position x and y, scale) and one event late in the pass — against the loop a skilled engineer
// would write for the same clip: advance and wrap 1 000 times, step each curve's key cursor,
// interpolate, write the same transforms and fire the event when a frame passes it. A frame in which
// no event fires must not allocate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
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
constexpr double kFrame = 1.0 / 60;
constexpr float kLength = 2.0f;
constexpr float kEventAt = 1.9f;

// Nine keys a curve, the same for both sides.
std::vector<engine::AnimationCurve::Key> keys(float scale, float offset) {
  std::vector<engine::AnimationCurve::Key> out;
  for (int i = 0; i <= 8; ++i) {
    const float t = kLength * static_cast<float>(i) / 8.0f;
    out.push_back({t, offset + scale * std::sin(static_cast<float>(i)), 0, 0});
  }
  return out;
}

std::shared_ptr<engine::AnimationClip> makeClip() {
  auto clip = engine::AnimationClip::create("idle", kLength, 30, engine::WrapMode::Loop);
  using P = engine::AnimationCurve::Property;
  clip->curves.push_back({"", P::LocalPositionX, keys(1.0f, 0.0f), false});
  clip->curves.push_back({"", P::LocalPositionY, keys(0.5f, 1.0f), false});
  clip->curves.push_back({"", P::LocalScaleX, keys(0.2f, 1.0f), false});
  // Nothing on the players answers it, as on a skin without a handler.
  clip->AddEvent({kEventAt, "NoSuchFunction", 0, 0, ""});
  return clip;
}

float startOf(int i) { return static_cast<float>(i % 100) * 0.01f; }

void BM_Sample1000Players(benchmark::State& state) {
  engine::registerAnimationTypes();
  engine::World world(std::make_unique<engine::FixedClock>(kFrame));
  auto clip = makeClip();
  for (int i = 0; i < Players; ++i) {
    auto* a = engine::GameObject::create("role")->AddComponent<engine::Animation>();
    a->AddClip(clip);
    a->Play("idle");
    a->GetState("idle")->setTime(startOf(i));
  }
  world.step();
  world.step();
  bench_support::framesCountingAllocations(state, [&] { world.step(); });
}
BENCHMARK(BM_Sample1000Players);

// What firing costs when no component answers: a call that finds nobody.
[[gnu::noinline]] void deliver(engine::GameObject* target, const engine::ClipEvent& e) {
  benchmark::DoNotOptimize(target);
  benchmark::DoNotOptimize(&e);
}

// The same clip by hand: per player a time and a cursor per curve, in the same animation phase.
void BM_HandSampler1000(benchmark::State& state) {
  engine::registerAnimationTypes();
  engine::World world(std::make_unique<engine::FixedClock>(kFrame));
  auto clip = makeClip();
  struct Player {
    engine::Transform* t;
    double time;
    std::uint32_t cursor[3];
  };
  std::vector<Player> players;
  players.reserve(Players);
  for (int i = 0; i < Players; ++i) players.push_back({engine::GameObject::create("role")->transform(), startOf(i), {0, 0, 0}});
  const auto& curves = clip->curves;
  const engine::ClipEvent& event = clip->events()[0];
  auto sample = [](const engine::AnimationCurve& c, float t, std::uint32_t& cursor) {
    const auto& k = c.keys;
    if (t <= k.front().time) return k.front().value;
    if (t >= k.back().time) return k.back().value;
    std::uint32_t i = cursor;
    while (t < k[i].time) --i;
    while (t >= k[i + 1].time) ++i;
    cursor = i;
    const float u = (t - k[i].time) / (k[i + 1].time - k[i].time);
    return k[i].value + (k[i + 1].value - k[i].value) * u;
  };
  const engine::World::PhaseHook hook = world.onPhase(engine::Phase::Animation, [&] {
    for (Player& p : players) {
      const double from = p.time;
      p.time += kFrame;
      // The event fires when this frame's stretch passes it in the looped time.
      const double passes = std::floor(p.time / kLength);
      const double at = passes * kLength + kEventAt;
      if ((at > from && at <= p.time) || (at - kLength > from && at - kLength <= p.time)) deliver(p.t->gameObject(), event);
      const float local = static_cast<float>(p.time - passes * kLength);
      const float x = sample(curves[0], local, p.cursor[0]);
      const float y = sample(curves[1], local, p.cursor[1]);
      const float sx = sample(curves[2], local, p.cursor[2]);
      p.t->setLocalPosition({x, y, p.t->localPosition().z});
      p.t->setLocalScale({sx, p.t->localScale().y, p.t->localScale().z});
    }
    benchmark::ClobberMemory();
  });
  world.step();
  world.step();
  for (auto _ : state) world.step();
}
BENCHMARK(BM_HandSampler1000);

}  // namespace

int main(int argc, char** argv) {
  bench::compare("animation_1000_players", "BM_Sample1000Players", "BM_HandSampler1000", "<=", 2.0);
  return bench::runWithComparisons(argc, argv);
}
