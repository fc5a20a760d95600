// Areas, nearest walkable nodes, straight lines over the grid and the path smoother, each checked
// against a brute-force answer on random grids where one exists.
#include <gtest/gtest.h>

#include <cmath>
#include <queue>
#include <random>
#include <vector>

#include "engine/path/grid_graph.h"
#include "engine/path/grid_queries.h"
#include "engine/path/jump_point_search.h"

namespace {

using engine::path::GridAreas;
using engine::path::GridGraph;
using engine::path::GridNode;

// Builds grids with randomly blocked nodes and checks area labelling, nearest-node lookup, line of
// sight and path smoothing on them and on small hand-made grids. The areas and the nearest node
// are compared with slow reference answers worked out in the test itself, while smoothing is held
// to rules that must be true of its result. Each random test owns one seeded generator and draws
// all its grids and points from it in turn, so a draw added or removed changes every grid after
// it.
GridGraph randomGrid(std::mt19937& rng, int w, int h, double blocked) {
  GridGraph g(w, h);
  std::uniform_real_distribution<double> u(0, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (u(rng) < blocked) g.set(x, y, false);
  return g;
}

TEST(GridAreas, TwoNodesShareAnAreaExactlyWhenAFloodFillJoinsThem) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 30; ++trial) {
    const int w = 1 + static_cast<int>(rng() % 150), h = 1 + static_cast<int>(rng() % 80);
    // The blocked share rises from 0.2 in the first trial to 0.78 in the last, going from a few
    // large areas to many small ones.
    const GridGraph g = randomGrid(rng, w, h, 0.2 + 0.02 * trial);
    GridAreas areas;
    areas.compute(g);
    // The reference labels by breadth-first flood fill over orthogonal steps.
    std::vector<int> label(static_cast<std::size_t>(w * h), 0);
    int count = 0;
    for (int s = 0; s < w * h; ++s) {
      if (label[static_cast<std::size_t>(s)] || !g.walkable(s % w, s / w)) continue;
      ++count;
      std::queue<int> q;
      q.push(s);
      // Labelling on push, not on pop, keeps a node from being queued twice by two of its
      // neighbours.
      label[static_cast<std::size_t>(s)] = count;
      while (!q.empty()) {
        const int i = q.front();
        q.pop();
        const int x = i % w, y = i / w;
        const GridNode next[4] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
        for (GridNode n : next) {
          // The walkable test must come first. A neighbour beyond the edge has no valid label
          // index: x = -1 in row 0 would give -1, and x = w would give the first node of the next
          // row.
          if (!g.walkable(n) || label[static_cast<std::size_t>(n.y * w + n.x)]) continue;
          label[static_cast<std::size_t>(n.y * w + n.x)] = count;
          q.push(n.y * w + n.x);
        }
      }
    }
    ASSERT_EQ(static_cast<int>(areas.count()), count);
    // Same partition: the two labellings map one to one.
    std::vector<std::uint32_t> seen(static_cast<std::size_t>(count + 1), 0);
    for (int i = 0; i < w * h; ++i) {
      const std::uint32_t a = areas.area({i % w, i / w});
      const int b = label[static_cast<std::size_t>(i)];
      ASSERT_EQ(a == 0, b == 0);
      if (!b) continue;
      // The first node met with a reference label fixes the area number expected for the rest of
      // that label, so an area split in two fails here. Two labels merged into one would show up
      // in the counts compared above.
      if (!seen[static_cast<std::size_t>(b)]) seen[static_cast<std::size_t>(b)] = a;
      ASSERT_EQ(seen[static_cast<std::size_t>(b)], a);
    }
  }
}

TEST(NearestWalkable, FindsTheNodeWhoseCentreIsNearest) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-5, 45);
  for (int trial = 0; trial < 200; ++trial) {
    const GridGraph g = randomGrid(rng, 40, 30, trial % 2 ? 0.9 : 0.5);
    // Points run from -5 to 45 in x and -3.75 to 33.75 in y, so some lie outside the 40 by 30
    // grid.
    const glm::vec2 p{u(rng), u(rng) * 0.75f};
    float want = INFINITY;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        if (g.walkable(x, y)) want = std::min(want, glm::length(glm::vec2(x, y) + 0.5f - p));
    const auto got = engine::path::nearestWalkable(g, p, INFINITY);
    // The reference stays infinite only when the grid has no walkable node, and then the query
    // must return nothing.
    if (std::isinf(want)) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got);
    ASSERT_TRUE(g.walkable(*got));
    // Distances are compared, not nodes, because two centres can be equally near and either is a
    // right answer.
    EXPECT_NEAR(glm::length(glm::vec2(got->x, got->y) + 0.5f - p), want, 1e-4) << trial;
  }
  // A filter and a distance limit narrow the choice; nothing qualifies: none.
  GridGraph g(10, 1, false);
  g.set(2, 0, true);
  g.set(8, 0, true);
  // Node 2 is nearer, its centre 1 away against 5 for node 8, but the filter turns it down.
  EXPECT_EQ(engine::path::nearestWalkable(g, {3.5f, 0.5f}, INFINITY, [](GridNode n) { return n.x > 5; })->x, 8);
  // Both centres, at 2.5 and 8.5, are 3 away, beyond the limit of 2.
  EXPECT_FALSE(engine::path::nearestWalkable(g, {5.5f, 0.5f}, 2.0f));
}

TEST(LineOfSight, CrossesOnlyWalkableNodesAndNoBlockedCorner) {
  GridGraph g(6, 6);
  g.set(2, 2, false);
  struct Case {
    glm::vec2 a, b;
    bool clear;
  };
  // The blocked node fills the square from (2,2) to (3,3). The line from (1,3) to (3,1) meets it
  // only at the point (2,2), and that touch alone is enough to block it.
  const Case cases[] = {
      {{0.5f, 0.5f}, {5.5f, 0.5f}, true},    // along a free row
      {{0.5f, 2.5f}, {5.5f, 2.5f}, false},   // through the blocked node
      {{1.5f, 1.5f}, {3.5f, 3.5f}, false},   // its centre on the diagonal
      {{1.0f, 3.0f}, {3.0f, 1.0f}, false},   // exactly through its corners
      {{0.2f, 3.8f}, {3.8f, 3.2f}, true},    // above it
      {{2.5f, 0.5f}, {2.5f, 5.5f}, false},   // down its column
      {{4.5f, 4.5f}, {4.5f, 4.5f}, true},    // a point
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::path::lineOfSight(g, c.a, c.b), c.clear) << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
    // The answer must not depend on which end the walk over the grid starts from.
    EXPECT_EQ(engine::path::lineOfSight(g, c.b, c.a), c.clear) << "backwards";
  }
  // Passing exactly between two diagonal blocked nodes cuts a corner.
  GridGraph pinch(2, 2);
  pinch.set(1, 0, false);
  pinch.set(0, 1, false);
  EXPECT_FALSE(engine::path::lineOfSight(pinch, {0.5f, 0.5f}, {1.5f, 1.5f}));
}

TEST(SmoothPath, KeepsTheEndsAndEverySegmentWalkableAndIsNoLonger) {
  std::mt19937 rng(8);
  engine::path::JumpPointSearch jps;
  std::vector<GridNode> nodes;
  int smoothed = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const GridGraph g = randomGrid(rng, 60, 60, 0.3);
    const GridNode s{static_cast<int>(rng() % 60), static_cast<int>(rng() % 60)}, t{static_cast<int>(rng() % 60), static_cast<int>(rng() % 60)};
    // A negative length means no path. When start and goal coincide the path is a single point,
    // and the segment loops below simply do not run.
    if (jps.find(g, s, t, nodes) < 0) continue;
    std::vector<glm::vec2> pts;
    for (GridNode n : nodes) pts.push_back(glm::vec2(n.x, n.y) + 0.5f);
    const std::vector<glm::vec2> before = pts;
    engine::path::smoothPath(g, pts);
    ASSERT_EQ(pts.front(), before.front());
    ASSERT_EQ(pts.back(), before.back());
    float lenBefore = 0, lenAfter = 0;
    for (std::size_t i = 1; i < before.size(); ++i) lenBefore += glm::length(before[i] - before[i - 1]);
    for (std::size_t i = 1; i < pts.size(); ++i) {
      lenAfter += glm::length(pts[i] - pts[i - 1]);
      ASSERT_TRUE(engine::path::lineOfSight(g, pts[i - 1], pts[i])) << "trial " << trial << " segment " << i;
    }
    // The small allowance covers rounding in the two float sums, which add up different segments.
    EXPECT_LE(lenAfter, lenBefore + 1e-3f);
    smoothed += pts.size() < before.size();
  }
  // A smoother that returned its input untouched could meet the checks above, so a minimum number
  // of paths must really lose points.
  EXPECT_GT(smoothed, 50);
}

}  // namespace
