// The grid's bit rows and columns, and the shortest paths found on them, checked against a plain
// Dijkstra search on many random grids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "engine/path/grid_graph.h"
#include "engine/path/jump_point_search.h"

namespace {

using engine::path::GridGraph;
using engine::path::GridNode;
using engine::path::JumpPointSearch;
using engine::path::NodeRect;

// Rows top to bottom as text ('#' blocked); y grows upward, so the last line is y = 0.
GridGraph gridFrom(const std::vector<std::string>& lines) {
  const int h = static_cast<int>(lines.size()), w = static_cast<int>(lines[0].size());
  GridGraph g(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g.set(x, y, lines[static_cast<std::size_t>(h - 1 - y)][static_cast<std::size_t>(x)] != '#');
  return g;
}

// The reference: every node, every step, a corner-cutting check of its own.
double dijkstra(const GridGraph& g, GridNode s, GridNode t) {
  if (!g.walkable(s) || !g.walkable(t)) return -1;
  const int w = g.width();
  std::vector<double> dist(static_cast<std::size_t>(g.nodeCount()), std::numeric_limits<double>::infinity());
  using Item = std::pair<double, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
  dist[static_cast<std::size_t>(s.y * w + s.x)] = 0;
  open.push({0, s.y * w + s.x});
  while (!open.empty()) {
    auto [d, i] = open.top();
    open.pop();
    if (d > dist[static_cast<std::size_t>(i)]) continue;
    const int x = i % w, y = i / w;
    if (x == t.x && y == t.y) return d;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        if (!dx && !dy) continue;
        if (!g.walkable(GridNode{x + dx, y + dy})) continue;
        if (dx && dy && (!g.walkable(GridNode{x + dx, y}) || !g.walkable(GridNode{x, y + dy}))) continue;
        const double nd = d + (dx && dy ? std::sqrt(2.0) : 1.0);
        const auto j = static_cast<std::size_t>((y + dy) * w + x + dx);
        if (nd < dist[j]) {
          dist[j] = nd;
          open.push({nd, static_cast<int>(j)});
        }
      }
  }
  return -1;
}

// The path's points must run straight or diagonal over walkable nodes, never cutting a corner, and
// add up to the length returned.
void expectValidPath(const GridGraph& g, const std::vector<GridNode>& pts, double length) {
  double sum = 0;
  for (std::size_t k = 1; k < pts.size(); ++k) {
    const int dx = pts[k].x - pts[k - 1].x, dy = pts[k].y - pts[k - 1].y;
    ASSERT_TRUE(dx == 0 || dy == 0 || std::abs(dx) == std::abs(dy)) << "segment " << k << " bends";
    const int steps = std::max(std::abs(dx), std::abs(dy));
    const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    GridNode n = pts[k - 1];
    for (int s = 0; s < steps; ++s) {
      if (sx && sy) {
        ASSERT_TRUE(g.walkable(GridNode{n.x + sx, n.y}) && g.walkable(GridNode{n.x, n.y + sy})) << "corner cut";
      }
      n = {n.x + sx, n.y + sy};
      ASSERT_TRUE(g.walkable(n)) << "through a blocked node at " << n.x << "," << n.y;
    }
    sum += (sx && sy) ? steps * std::sqrt(2.0) : steps;
  }
  EXPECT_NEAR(sum, length, 1e-6);
}

TEST(GridGraph, RowsAndColumnsAgreeAfterEveryKindOfWrite) {
  std::mt19937 rng(7);
  GridGraph g(150, 131);
  for (int i = 0; i < 3000; ++i) g.set(static_cast<int>(rng() % 150), static_cast<int>(rng() % 131), rng() % 3 != 0);
  g.fill({10, 20, 90, 75}, false);
  g.fill({60, 0, 70, 131}, true);
  GridGraph other(150, 131, false);
  other.set(5, 5, true);
  g.copyRegion(other, {0, 0, 12, 12});
  // A bulk write through the rows, then the columns brought up to date.
  for (int y = 100; y < 131; ++y) g.mutableRow(y)[2] ^= 0x00ff00ff00ff00ffull;
  g.syncColumns({64, 100, 128, 131});
  for (int x = -1; x <= 150; ++x)
    for (int y = -1; y <= 131; ++y) {
      const bool byRow = (g.row(y)[(x >> 6) + 1] >> (x & 63)) & 1u;
      const bool byColumn = (g.column(x)[(y >> 6) + 1] >> (y & 63)) & 1u;
      ASSERT_EQ(byRow, byColumn) << x << "," << y;
      if (!g.contains(x, y)) {
        ASSERT_FALSE(byRow) << "outside the grid reads walkable at " << x << "," << y;
      }
    }
  EXPECT_TRUE(g.walkable(5, 5));
  EXPECT_FALSE(g.walkable(6, 5));
}

TEST(GridGraph, RefusesGridsBeyondTheLimit) {
  EXPECT_THROW(GridGraph(2049, 2048), engine::path::GridSizeError);
  EXPECT_THROW(GridGraph(-1, 10), engine::path::GridSizeError);
  EXPECT_NO_THROW(GridGraph(2048, 2048, false));
}

TEST(JumpPointSearch, MatchesDijkstraOnRandomGrids) {
  std::mt19937 rng(11);
  JumpPointSearch jps;
  std::vector<GridNode> pts;
  int compared = 0, unreachable = 0;
  // Sizes across the 64-node word boundaries; densities from open fields to near mazes.
  for (int trial = 0; trial < 120; ++trial) {
    const int w = 1 + static_cast<int>(rng() % 140), h = 1 + static_cast<int>(rng() % 100);
    const double density = (trial % 6) * 0.08;
    GridGraph g(w, h);
    std::uniform_real_distribution<double> u(0, 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (u(rng) < density) g.set(x, y, false);
    // Some long walls with gaps, which make the forced turns the random noise rarely does.
    if (trial % 3 == 0)
      for (int x = 0; x < w; x += 7)
        for (int y = 0; y < h; ++y)
          if (y % 11 != 3) g.set(x, y, false);
    for (int q = 0; q < 25; ++q) {
      const GridNode s{static_cast<int>(rng() % static_cast<unsigned>(w)), static_cast<int>(rng() % static_cast<unsigned>(h))};
      const GridNode t{static_cast<int>(rng() % static_cast<unsigned>(w)), static_cast<int>(rng() % static_cast<unsigned>(h))};
      const double want = dijkstra(g, s, t);
      const double got = jps.find(g, s, t, pts);
      ASSERT_NEAR(got, want, 1e-6) << "trial " << trial << " from " << s.x << "," << s.y << " to " << t.x << "," << t.y;
      if (want < 0) {
        EXPECT_TRUE(pts.empty());
        ++unreachable;
        continue;
      }
      ASSERT_EQ(pts.front(), s);
      ASSERT_EQ(pts.back(), t);
      expectValidPath(g, pts, got);
      ++compared;
    }
  }
  // Both kinds of answer were exercised.
  EXPECT_GT(compared, 1000);
  EXPECT_GT(unreachable, 50);
}

TEST(JumpPointSearch, NeverCutsACorner) {
  // The only way from S to T is round the wall's end; the diagonal gap at the wall's corner is closed.
  const GridGraph g = gridFrom({
      "....",
      "##..",
      ".#..",
      "....",
  });
  JumpPointSearch jps;
  std::vector<GridNode> pts;
  // From (0,1) to (0,3): up is blocked at (0,2), and (1,2) is blocked, so the walk goes round (2,*).
  const double len = jps.find(g, {0, 1}, {0, 3}, pts);
  EXPECT_NEAR(len, dijkstra(g, {0, 1}, {0, 3}), 1e-9);
  expectValidPath(g, pts, len);
  // Two nodes touching only at a corner between two blocked ones are not connected.
  const GridGraph pinch = gridFrom({
      "#.",
      ".#",
  });
  EXPECT_EQ(jps.find(pinch, {0, 0}, {1, 1}, pts), -1);
}

TEST(JumpPointSearch, RefusesNodesOutsideOrBlocked) {
  const GridGraph g = gridFrom({"..#", "..."});
  JumpPointSearch jps;
  std::vector<GridNode> pts;
  EXPECT_EQ(jps.find(g, {0, 0}, {3, 0}, pts), -1);
  EXPECT_EQ(jps.find(g, {-1, 0}, {1, 0}, pts), -1);
  EXPECT_EQ(jps.find(g, {0, 0}, {2, 1}, pts), -1);
  EXPECT_EQ(jps.find(g, {1, 1}, {1, 1}, pts), 0);
  EXPECT_EQ(pts.size(), 1u);
}

}  // namespace
