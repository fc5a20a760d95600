// The path finder against what a game would otherwise write, on the grid benchmark maps of
// ../shared/pathbench (LUAHOST_PATHBENCH names another folder): every problem answered with its optimal
// length, and the median time per problem against a plain octile A* with a binary heap written here.
// Then the grid scan (512 × 512 from 10 000 colliders) against a 32 × 32 region rescan, the avoidance
// circle (250 and 1 000 walkers) and the main thread's share of path work with 100 of the town's walkers
// and 1 000 queued requests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/compare.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/animation/animation.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/media_types.h"
#include "engine/path/avoidance.h"
#include "engine/path/avoidance_agent.h"
#include "engine/path/jump_point_search.h"
#include "engine/path/moving_ai.h"
#include "engine/path/path_grid.h"
#include "engine/path/path_seeker.h"
#include "engine/physics/collider2d.h"
#include "town/player.h"
#include "town/role.h"
#include "town/town_support.h"
#include "town/town_types.h"

namespace {

namespace path = engine::path;
using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

bool g_allGoalsMet = true;
void report(const char* name, double ratio, const char* op, double target, bool ok) {
  std::printf("%s: ours/peer = %.3f (goal %s %g)%s\n", name, ratio, op, target, ok ? "" : "  MISSED");
  g_allGoalsMet = g_allGoalsMet && ok;
}

// ---- the peer: plain octile A* with a binary heap ----

// What a skilled engineer writes without jump points: a padded byte grid (no bounds checks), g values
// and closed marks reset by a search stamp, std::priority_queue with lazy deletion, ties to the
// deeper node.
class OctileAStar {
 public:
  explicit OctileAStar(const path::GridGraph& g) : w_(g.width() + 2), h_(g.height() + 2) {
    open_.assign(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_), 0);
    for (int y = 0; y < g.height(); ++y)
      for (int x = 0; x < g.width(); ++x) open_[index(x, y)] = g.walkable(x, y);
    gv_.assign(open_.size(), 0);
    stamp_.assign(open_.size(), 0);
  }

  double find(path::GridNode s, path::GridNode t) {
    const auto start = static_cast<int>(index(s.x, s.y)), goal = static_cast<int>(index(t.x, t.y));
    if (!open_[static_cast<std::size_t>(start)] || !open_[static_cast<std::size_t>(goal)]) return -1;
    search_ += 2;
    const unsigned seen = search_, closed = search_ + 1;
    const auto h = [&](int i) {
      const int dx = std::abs(i % w_ - goal % w_), dy = std::abs(i / w_ - goal / w_);
      return static_cast<double>(dx + dy) + (kSqrt2 - 2.0) * std::min(dx, dy);
    };
    std::priority_queue<Entry> heap;
    gv_[static_cast<std::size_t>(start)] = 0;
    stamp_[static_cast<std::size_t>(start)] = seen;
    heap.push({h(start), 0, start});
    const int dirs[8] = {1, -1, w_, -w_, w_ + 1, w_ - 1, -w_ + 1, -w_ - 1};
    while (!heap.empty()) {
      const Entry e = heap.top();
      heap.pop();
      const auto u = static_cast<std::size_t>(e.node);
      if (stamp_[u] == closed || e.g > gv_[u]) continue;
      stamp_[u] = closed;
      if (e.node == goal) return e.g;
      for (int k = 0; k < 8; ++k) {
        const int v = e.node + dirs[k];
        if (!open_[static_cast<std::size_t>(v)]) continue;
        if (k >= 4) {
          // No corner cutting: both orthogonal neighbours of a diagonal step must be open.
          const int dx = (k == 4 || k == 6) ? 1 : -1, dy = k < 6 ? w_ : -w_;
          if (!open_[static_cast<std::size_t>(e.node + dx)] || !open_[static_cast<std::size_t>(e.node + dy)]) continue;
        }
        const double g = e.g + (k < 4 ? 1.0 : kSqrt2);
        const auto vi = static_cast<std::size_t>(v);
        if (stamp_[vi] == closed || (stamp_[vi] == seen && g >= gv_[vi])) continue;
        stamp_[vi] = seen;
        gv_[vi] = g;
        heap.push({g + h(v), g, v});
      }
    }
    return -1;
  }

 private:
  static constexpr double kSqrt2 = 1.4142135623730951;
  struct Entry {
    double f, g;
    int node;
    // priority_queue keeps the largest on top: "less" means a worse entry.
    bool operator<(const Entry& o) const { return f != o.f ? f > o.f : g < o.g; }
  };
  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y + 1) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x + 1); }

  int w_, h_;
  std::vector<unsigned char> open_;
  std::vector<double> gv_;
  std::vector<unsigned> stamp_;
  unsigned search_ = 0;
};

std::filesystem::path benchData() {
  const char* env = std::getenv("LUAHOST_PATHBENCH");
  return env && *env ? std::filesystem::path(env) : std::filesystem::path("/work/shared/pathbench");
}

// Per problem the best of three runs (a scheduling hiccup is not the algorithm), then the median over
// the problems.
void searchMap(const char* label, const char* relative) {
  const std::filesystem::path mapFile = benchData() / relative;
  path::GridGraph grid;
  std::vector<path::MovingAiProblem> problems;
  try {
    grid = path::readMovingAiMap(mapFile);
    problems = path::readMovingAiScenario(mapFile.string() + ".scen", grid.width(), grid.height());
  } catch (const std::exception& e) {
    std::printf("path_%s: cannot read the benchmark data: %s  MISSED\n", label, e.what());
    g_allGoalsMet = false;
    return;
  }
  path::JumpPointSearch jps;
  OctileAStar astar(grid);
  std::vector<path::GridNode> pts;
  std::vector<double> ours(problems.size()), peer(problems.size());
  int mismatches = 0, peerMismatches = 0;
  for (std::size_t i = 0; i < problems.size(); ++i) {
    const auto& p = problems[i];
    double best = 1e300, bestPeer = 1e300, length = 0, peerLength = 0;
    for (int round = 0; round < 3; ++round) {
      auto t0 = Clock::now();
      length = jps.find(grid, p.start, p.goal, pts);
      auto t1 = Clock::now();
      peerLength = astar.find(p.start, p.goal);
      auto t2 = Clock::now();
      best = std::min(best, micros(t1 - t0));
      bestPeer = std::min(bestPeer, micros(t2 - t1));
    }
    ours[i] = best;
    peer[i] = bestPeer;
    if (std::abs(length - p.optimalLength) > 0.01) ++mismatches;
    if (std::abs(peerLength - p.optimalLength) > 0.01) ++peerMismatches;
  }
  const double mOurs = median(ours), mPeer = median(peer);
  std::printf("path_%s: %zu problems, %d mismatches beyond 0.01 (goal == 0)%s; the peer's own mismatches %d; median %.2f us, peer %.2f us\n",
              label, problems.size(), mismatches, mismatches ? "  MISSED" : "", peerMismatches, mOurs, mPeer);
  g_allGoalsMet = g_allGoalsMet && mismatches == 0;
  const std::string name = std::string("path_median_") + label;
  report(name.c_str(), mOurs / mPeer, "<=", 1.0 / 3.0, mOurs * 3 <= mPeer);
}

// ---- scans ----

std::unique_ptr<engine::World> makeWorld() {
  engine::registerMediaTypes();
  return std::make_unique<engine::World>(std::make_unique<engine::FixedClock>(1.0 / 60));
}

// 10 000 boxes and circles, some turned, strewn over a 512 × 512 grid of 1-unit nodes.
path::PathGrid* strewnGrid(int colliders, int side, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> at(0, static_cast<float>(side)), size(0.5f, 3.0f), turn(0, 90);
  for (int i = 0; i < colliders; ++i) {
    auto* go = engine::GameObject::create("obstacle");
    go->transform()->setPosition({at(rng), at(rng), 0});
    if (i % 3 == 0) {
      go->AddComponent<engine::CircleCollider2D>()->radius = size(rng) * 0.5f;
    } else {
      go->transform()->setLocalEulerAngles({0, 0, i % 2 ? turn(rng) : 0.0f});
      go->AddComponent<engine::BoxCollider2D>()->size = {size(rng), size(rng)};
    }
  }
  auto* g = engine::GameObject::create("grid")->AddComponent<path::PathGrid>();
  g->width = side;
  g->depth = side;
  g->scanOnStart = false;
  g->Scan();
  return g;
}

struct ScanScene {
  std::unique_ptr<engine::World> world = makeWorld();
  path::PathGrid* grid = strewnGrid(10000, 512, 3);
  ScanScene() {
    // A grid in use has its worker, which every scan and rescan keeps up to date.
    grid->RequestPath({{1, 1}, {2, 2}}, nullptr);
  }
};
ScanScene* g_scan = nullptr;
ScanScene& scanScene() {
  if (!g_scan) g_scan = new ScanScene;
  return *g_scan;
}

void BM_GridFullScan512From10kColliders(benchmark::State& state) {
  ScanScene& s = scanScene();
  for (auto _ : state) s.grid->Scan();
  state.counters["walkable"] = static_cast<double>(s.grid->graph().walkableCount());
}

void BM_GridRescan32x32(benchmark::State& state) {
  ScanScene& s = scanScene();
  int k = 0;
  for (auto _ : state) {
    const glm::vec2 at{static_cast<float>(37 * (k % 13)), static_cast<float>(29 * ((k / 13) % 16))};
    s.grid->UpdateRegion(at, at + glm::vec2(31.9f));
    ++k;
  }
}

// ---- avoidance ----

struct CircleResult {
  double perStepMicros = 0;
  int steps = 0;
  bool allArrived = false;
  float worstOverlap = 0;  // as a share of the radius
};

// The standard circle: n walkers evenly on a circle walk to the point opposite. The circle grows with
// n so the walkers start as far apart as 250 on a radius of 200.
CircleResult circle(int n, bool checkOverlap) {
  const float radius = 1.5f, speed = 2, dt = 0.25f;
  const float ring = 200.0f * static_cast<float>(n) / 250.0f;
  path::AvoidanceSimulation sim;
  std::vector<glm::vec2> goals;
  for (int i = 0; i < n; ++i) {
    const float a = 2.0f * 3.14159265f * static_cast<float>(i) / static_cast<float>(n);
    path::AvoidanceAgent2D agent;
    agent.position = ring * glm::vec2(std::cos(a), std::sin(a));
    agent.radius = radius;
    agent.maxSpeed = speed;
    agent.neighbourDistance = 15;
    agent.maxNeighbours = 10;
    agent.timeHorizon = 10;
    sim.agents.push_back(agent);
    goals.push_back(-agent.position);
  }
  CircleResult r;
  Clock::duration spent{};
  for (r.steps = 0; r.steps < 20000; ++r.steps) {
    bool all = true;
    for (int i = 0; i < n; ++i) {
      auto& a = sim.agents[static_cast<std::size_t>(i)];
      const glm::vec2 to = goals[static_cast<std::size_t>(i)] - a.position;
      const float d = glm::length(to);
      all = all && d < 0.1f * radius;
      a.preferredVelocity = d > 1e-6f ? to / d * std::min(speed, d / dt) : glm::vec2(0);
    }
    if (all) {
      r.allArrived = true;
      break;
    }
    const auto t0 = Clock::now();
    sim.step(dt);
    spent += Clock::now() - t0;
    if (checkOverlap)
      for (std::size_t i = 0; i < sim.agents.size(); ++i)
        for (std::size_t j = i + 1; j < sim.agents.size(); ++j) {
          const float d = glm::length(sim.agents[i].position - sim.agents[j].position);
          r.worstOverlap = std::max(r.worstOverlap, (2 * radius - d) / radius);
        }
  }
  r.perStepMicros = micros(spent) / std::max(r.steps, 1);
  return r;
}

void avoidanceCircle() {
  const CircleResult small = circle(250, true);
  const CircleResult large = circle(1000, false);
  const bool ok = small.allArrived && small.worstOverlap <= 0.01f;
  std::printf("avoidance_circle_250: %s after %d steps, worst overlap %.4f of the radius (goal <= 0.01)%s; %.1f us a step\n",
              small.allArrived ? "all arrived" : "NOT ALL ARRIVED", small.steps, std::max(small.worstOverlap, 0.0f),
              ok ? "" : "  MISSED", small.perStepMicros);
  std::printf("avoidance_circle_1000: %s after %d steps; %.1f us a step\n", large.allArrived ? "all arrived" : "NOT ALL ARRIVED",
              large.steps, large.perStepMicros);
  g_allGoalsMet = g_allGoalsMet && ok && large.allArrived;
  report("avoidance_step_1000_vs_250", large.perStepMicros / small.perStepMicros, "<=", 6.0,
         large.perStepMicros <= 6.0 * small.perStepMicros);
}

// ---- the main thread's path work ----

// The town's walkers (town::Player): each its role and skin, trigger collider, path request
// component and avoidance agent, as a scene has them.
town::Player* townWalker(glm::vec2 at) {
  auto* go = engine::GameObject::create("walker");
  go->transform()->setPosition(glm::vec3(at, 0));
  go->AddComponent<engine::BoxCollider2D>()->isTrigger = true;
  go->AddComponent<path::PathSeeker>();
  go->AddComponent<path::AvoidanceAgent>()->radius = 0.4f;
  auto* skin = engine::GameObject::create("skin", go);
  auto* role = go->AddComponent<town::PlayerRole>();
  role->_skin = skin->AddComponent<engine::Animation>();
  auto* p = go->AddComponent<town::Player>();
  p->speed = 3;
  return p;
}

void mainThreadShare() {
  auto world = makeWorld();
  town::registerTownTypes();
  path::PathGrid* grid = strewnGrid(2500, 256, 5);
  // The grid holds what the obstacles block; switched off, their colliders leave the frame's trigger
  // phase (physics work, not path work) out of the figure.
  for (engine::Collider2D* c : std::vector<engine::Collider2D*>(engine::Collider2D::all())) c->gameObject()->SetActive(false);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> at(1, 255);
  const auto freePoint = [&] {
    for (;;) {
      const glm::vec2 p{at(rng), at(rng)};
      if (grid->graph().walkable(grid->placement().nodeAt(p))) return p;
    }
  };
  std::vector<town::Player*> walkers;
  for (int i = 0; i < 100; ++i) walkers.push_back(townWalker(freePoint()));
  int arrived = 0;
  for (town::Player* w : walkers) w->setTargetReachedAction(town::hostFunction([&](std::span<const engine::Value>) { ++arrived; }));
  // 1 000 more requests from seekers that only ask.
  std::vector<path::PathSeeker*> askers;
  int asked = 0;
  for (int i = 0; i < 1000; ++i) askers.push_back(engine::GameObject::create("asker")->AddComponent<path::PathSeeker>());
  world->step();
  for (town::Player* w : walkers) w->Move(freePoint(), {0, 0});
  for (path::PathSeeker* s : askers) s->StartPath(freePoint(), freePoint(), [&](const path::PathAnswer&) { ++asked; });
  // The main thread's own time (its CPU clock, so a preemption by another process on a busy machine
  // does not count as work), and the wall time of the frame beside it.
  const auto threadMicros = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
  };
  std::vector<double> frames, walls;
  for (int f = 0; f < 600 && (asked < 1000 || frames.size() < 120); ++f) {
    const auto t0 = Clock::now();
    const double c0 = threadMicros();
    world->step();
    frames.push_back(threadMicros() - c0);
    walls.push_back(micros(Clock::now() - t0));
    // Frames are paced like a game's, so the worker has the time between them.
    const auto until = t0 + std::chrono::microseconds(16667);
    while (Clock::now() < until) std::this_thread::yield();
  }
  const auto worstAt = std::max_element(frames.begin(), frames.end());
  const double worst = *worstAt;
  double mean = 0;
  for (double f : frames) mean += f;
  mean /= static_cast<double>(frames.size());
  int walking = 0;
  for (const town::Player* w : walkers) walking += w->canMove;
  const bool ok = worst <= 500 && asked == 1000;
  std::printf("path_main_thread_frame (100 walkers, 1000 queued requests): worst %.3f ms (frame %td), mean %.3f ms of the main "
              "thread's time over %zu frames (wall: worst %.3f ms, median %.3f ms); %d of 1000 answered, %d walkers walking, "
              "%d arrived (goal worst <= 0.5 ms)%s\n",
              worst / 1000, worstAt - frames.begin(), mean / 1000, frames.size(), *std::max_element(walls.begin(), walls.end()) / 1000,
              median(walls) / 1000, asked, walking, arrived, ok ? "" : "  MISSED");
  g_allGoalsMet = g_allGoalsMet && ok;
}

}  // namespace

BENCHMARK(BM_GridFullScan512From10kColliders)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridRescan32x32)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  engine::log::setEnabled(false);
  bench::compare("grid_rescan_32x32_vs_full_scan_512", "BM_GridRescan32x32", "BM_GridFullScan512From10kColliders", "<=", 1.0 / 50);
  const int status = bench::runWithComparisons(argc, argv);
  delete g_scan;
  g_scan = nullptr;
  searchMap("arena", "dao/arena.map");
  searchMap("den520d", "dao/den520d.map");
  searchMap("maze512-8-0", "mazes/maze512-8-0.map");
  searchMap("random512-10-0", "random/random512-10-0.map");
  avoidanceCircle();
  mainThreadShare();
  return status;
}
