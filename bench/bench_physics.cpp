// Trigger contacts among 2 000 moving boxes, about a tenth of them touching another, per frame:
// our triggers phase (a whole frame of a world whose only work is the contacts, with a listener on
// every box), Box2D's sensors on the same boxes, and the floor — a sort-and-sweep over the boxes'
// x-extents written here, which finds the same touching pairs and counts a call per pair and side.
// Every variant moves the same boxes the same way before its frame. A warm frame of ours must not
// allocate.
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/support/compare.h"
#include "bench/support/count_allocations.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/media_types.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/trigger_contacts.h"

namespace {

constexpr int Boxes = 2000;
// Unit boxes in a square this wide: a box touches another when their centres are within a 2 x 2
// square, so about 1 - exp(-Boxes * 4 / Side²) ≈ 10% of them touch one.
constexpr float Side = 276;
constexpr float Dt = 1.0f / 60;

// The same boxes, the same walk: each moves at its own speed and bounces off the square's sides.
struct Walk {
  std::vector<glm::vec2> at, velocity;
  Walk() {
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<float> place(0, Side), speed(-2, 2);
    for (int i = 0; i < Boxes; ++i) {
      at.emplace_back(place(rng), place(rng));
      velocity.emplace_back(speed(rng), speed(rng));
    }
  }
  void step() {
    for (int i = 0; i < Boxes; ++i) {
      glm::vec2& p = at[static_cast<std::size_t>(i)];
      glm::vec2& v = velocity[static_cast<std::size_t>(i)];
      p += v * Dt;
      for (int k = 0; k < 2; ++k)
        if (p[k] < 0 || p[k] > Side) v[k] = -v[k];
    }
  }
};

// The share of boxes touching at least one other, for the counters.
double touchingShare(const Walk& w) {
  int touching = 0;
  for (int i = 0; i < Boxes; ++i)
    for (int j = 0; j < Boxes; ++j)
      if (i != j && std::abs(w.at[static_cast<std::size_t>(i)].x - w.at[static_cast<std::size_t>(j)].x) <= 1 &&
          std::abs(w.at[static_cast<std::size_t>(i)].y - w.at[static_cast<std::size_t>(j)].y) <= 1) {
        ++touching;
        break;
      }
  return static_cast<double>(touching) / Boxes;
}

struct Counter : engine::Component, engine::ITriggerListener2D {
  static inline long calls = 0;
  void OnTriggerEnter2D(engine::Collider2D*) override { ++calls; }
  void OnTriggerStay2D(engine::Collider2D*) override { ++calls; }
  void OnTriggerExit2D(engine::Collider2D*) override { ++calls; }
};

void BM_TriggerContacts2000(benchmark::State& state) {
  engine::registerMediaTypes();
  engine::World world(std::make_unique<engine::FixedClock>(Dt));
  Walk walk;
  std::vector<engine::Transform*> transforms;
  for (int i = 0; i < Boxes; ++i) {
    engine::GameObject* go = engine::GameObject::create("box");
    go->AddComponent<engine::BoxCollider2D>()->isTrigger = true;
    go->AddComponent<Counter>();
    transforms.push_back(go->transform());
  }
  auto frame = [&] {
    walk.step();
    for (int i = 0; i < Boxes; ++i) transforms[static_cast<std::size_t>(i)]->setLocalPosition({walk.at[static_cast<std::size_t>(i)], 0});
    world.step();
  };
  // Warm: every box has met another and every list has grown to its size.
  for (int i = 0; i < 600; ++i) frame();
  Counter::calls = 0;
  const long frames = bench_support::framesCountingAllocations(state, frame);
  state.counters["calls_per_frame"] = frames ? static_cast<double>(Counter::calls) / static_cast<double>(frames) : 0.0;
  state.counters["touching_share"] = touchingShare(walk);
}
BENCHMARK(BM_TriggerContacts2000);

// Box2D 2.4 sensors: one body per box, moved to its place each frame, and a step of zero time, which
// finds and updates the contacts without solving anything. Sensor contacts need a dynamic body on one
// side, and bodies must stay awake to be updated. Begin and end come from the listener; touching
// pairs are counted from the contact list, as a listener-per-frame stay would need.
void BM_Box2dSensors2000(benchmark::State& state) {
  struct Listener : b2ContactListener {
    long calls = 0;
    void BeginContact(b2Contact*) override { calls += 2; }
    void EndContact(b2Contact*) override { calls += 2; }
  };
  engine::registerMediaTypes();
  engine::World scene(std::make_unique<engine::FixedClock>(Dt));
  b2World world(b2Vec2(0, 0));
  world.SetAllowSleeping(false);
  Listener listener;
  world.SetContactListener(&listener);
  Walk walk;
  std::vector<engine::Transform*> transforms;
  std::vector<b2Body*> bodies;
  b2PolygonShape square;
  square.SetAsBox(0.5f, 0.5f);
  for (int i = 0; i < Boxes; ++i) {
    transforms.push_back(engine::GameObject::create("box")->transform());
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(walk.at[static_cast<std::size_t>(i)].x, walk.at[static_cast<std::size_t>(i)].y);
    b2Body* body = world.CreateBody(&def);
    b2FixtureDef fixture;
    fixture.shape = &square;
    fixture.isSensor = true;
    body->CreateFixture(&fixture);
    bodies.push_back(body);
  }
  auto frame = [&] {
    walk.step();
    for (int i = 0; i < Boxes; ++i) transforms[static_cast<std::size_t>(i)]->setLocalPosition({walk.at[static_cast<std::size_t>(i)], 0});
    scene.step();
    for (int i = 0; i < Boxes; ++i) {
      const glm::vec3 p = transforms[static_cast<std::size_t>(i)]->position();
      bodies[static_cast<std::size_t>(i)]->SetTransform(b2Vec2(p.x, p.y), 0);
    }
    world.Step(0, 1, 1);
    for (b2Contact* c = world.GetContactList(); c; c = c->GetNext())
      if (c->IsTouching()) listener.calls += 2;
  };
  for (int i = 0; i < 120; ++i) frame();
  listener.calls = 0;
  long frames = 0;
  for (auto _ : state) {
    frame();
    ++frames;
  }
  state.counters["calls_per_frame"] = frames ? static_cast<double>(listener.calls) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_Box2dSensors2000);

// The floor: read each box's place from its transform, keep last frame's order by left edge and
// mend it with an insertion sort, sweep along x over the extents laid out in that order, test y, and
// count a call for each side of each touching pair.
void BM_SortAndSweep2000(benchmark::State& state) {
  engine::registerMediaTypes();
  engine::World scene(std::make_unique<engine::FixedClock>(Dt));
  Walk walk;
  std::vector<engine::Transform*> transforms;
  for (int i = 0; i < Boxes; ++i) transforms.push_back(engine::GameObject::create("box")->transform());
  struct Extent {
    float minX, maxX, minY, maxY;
  };
  std::vector<Extent> extents(Boxes), sorted(Boxes);
  std::vector<std::uint32_t> order(Boxes);
  for (std::uint32_t i = 0; i < Boxes; ++i) order[i] = i;
  long calls = 0;
  auto frame = [&] {
    walk.step();
    for (int i = 0; i < Boxes; ++i) transforms[static_cast<std::size_t>(i)]->setLocalPosition({walk.at[static_cast<std::size_t>(i)], 0});
    scene.step();
    for (std::size_t i = 0; i < Boxes; ++i) {
      const glm::vec3 p = transforms[i]->position();
      extents[i] = {p.x - 0.5f, p.x + 0.5f, p.y - 0.5f, p.y + 0.5f};
    }
    for (std::size_t i = 1; i < Boxes; ++i) {
      const std::uint32_t k = order[i];
      const float x = extents[k].minX;
      std::size_t j = i;
      for (; j > 0 && extents[order[j - 1]].minX > x; --j) order[j] = order[j - 1];
      order[j] = k;
    }
    // The sweep reads neighbours in x order: from a copy laid out in that order.
    for (std::size_t i = 0; i < Boxes; ++i) sorted[i] = extents[order[i]];
    for (std::size_t i = 0; i < Boxes; ++i) {
      const Extent& a = sorted[i];
      for (std::size_t j = i + 1; j < Boxes; ++j) {
        const Extent& b = sorted[j];
        if (b.minX > a.maxX) break;
        if (b.minY <= a.maxY && a.minY <= b.maxY) calls += 2;
      }
    }
    benchmark::DoNotOptimize(calls);
  };
  for (int i = 0; i < 120; ++i) frame();
  calls = 0;
  long frames = 0;
  for (auto _ : state) {
    frame();
    ++frames;
  }
  state.counters["calls_per_frame"] = frames ? static_cast<double>(calls) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_SortAndSweep2000);

}  // namespace

int main(int argc, char** argv) {
  bench::compare("trigger_contacts_2000_boxes", "BM_TriggerContacts2000", "BM_SortAndSweep2000", "<=", 3.0);
  // Which of the two would carry the engine's contacts: ours runs them, so it must not be slower.
  bench::compare("trigger_contacts_ours_vs_box2d", "BM_TriggerContacts2000", "BM_Box2dSensors2000", "<=", 1.0);
  return bench::runWithComparisons(argc, argv);
}
