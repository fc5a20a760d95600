#include "engine/path/grid_queries.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace engine::path {

namespace {

std::uint32_t findRoot(std::vector<std::uint32_t>& parent, std::uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

}  // namespace

void GridAreas::compute(const GridGraph& grid) {
  width_ = grid.width();
  height_ = grid.height();
  labels_.assign(static_cast<std::size_t>(grid.nodeCount()), 0);
  count_ = 0;
  // Runs of walkable nodes row by row; a run joins every run of the row below that it overlaps.
  struct Run {
    int x0, x1;
    std::uint32_t id;
  };
  std::vector<Run> below, here;
  std::vector<std::uint32_t> parent{0};
  std::vector<std::pair<int, Run>> all;  // (row, run)
  const int words = (width_ + 63) / 64;
  for (int y = 0; y < height_; ++y) {
    here.clear();
    const std::uint64_t* line = grid.row(y);
    int x = 0;
    while (x < width_) {
      // The next walkable node at or after x, then the next blocked one.
      int w = x >> 6;
      std::uint64_t bits = line[w + 1] & (~std::uint64_t{0} << (x & 63));
      while (!bits && ++w < words) bits = line[w + 1];
      if (!bits) break;
      const int start = (w << 6) + std::countr_zero(bits);
      if (start >= width_) break;
      bits = ~line[w + 1] & (~std::uint64_t{0} << (start & 63));
      while (!bits) bits = ~line[++w + 1];
      const int end = std::min(width_, (w << 6) + std::countr_zero(bits));
      const auto id = static_cast<std::uint32_t>(parent.size());
      parent.push_back(id);
      here.push_back({start, end, id});
      x = end;
    }
    // Both lists are sorted, so one merge pass finds the overlaps.
    std::size_t j = 0;
    for (const Run& r : here) {
      while (j < below.size() && below[j].x1 <= r.x0) ++j;
      for (std::size_t k = j; k < below.size() && below[k].x0 < r.x1; ++k) {
        const std::uint32_t a = findRoot(parent, r.id), b = findRoot(parent, below[k].id);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
    }
    for (const Run& r : here) all.push_back({y, r});
    std::swap(below, here);
  }
  std::vector<std::uint32_t> number(parent.size(), 0);
  for (const auto& [y, r] : all) {
    const std::uint32_t root = findRoot(parent, r.id);
    if (!number[root]) number[root] = ++count_;
    auto* first = labels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    std::fill(first + r.x0, first + r.x1, number[root]);
  }
}

std::optional<GridNode> nearestWalkable(const GridGraph& grid, glm::vec2 point, float maxDistance,
                                        const std::function<bool(GridNode)>& accept) {
  if (grid.width() == 0 || grid.height() == 0) return std::nullopt;
  // Rings of nodes around the node under the point (moved onto the grid), nearest ring first. A ring
  // r steps out lies at least r − 0.5 nodes from the moved point, and the point's way to the grid meets
  // the grid's edge square on, so the search ends once the best found is nearer than the next ring
  // can be.
  const glm::vec2 clamped = glm::clamp(point, glm::vec2(0), glm::vec2(grid.width(), grid.height()) - 0.001f);
  const GridNode c{static_cast<int>(clamped.x), static_cast<int>(clamped.y)};
  const float edge = glm::length(point - clamped);
  const int maxRing = std::max(grid.width(), grid.height());
  std::optional<GridNode> best;
  float bestDistance = maxDistance;
  const auto consider = [&](int x, int y) {
    if (!grid.contains(x, y) || !grid.walkable(x, y)) return;
    const float d = glm::length(glm::vec2(x, y) + 0.5f - point);
    if (d > bestDistance || (best && d == bestDistance)) return;
    if (accept && !accept({x, y})) return;
    best = GridNode{x, y};
    bestDistance = d;
  };
  for (int r = 0; r <= maxRing; ++r) {
    const float ring = std::max(static_cast<float>(r) - 0.5f, 0.0f);
    if (std::sqrt(ring * ring + edge * edge) > bestDistance) break;
    if (r == 0) {
      consider(c.x, c.y);
      continue;
    }
    for (int i = -r; i <= r; ++i) {
      consider(c.x + i, c.y - r);
      consider(c.x + i, c.y + r);
    }
    for (int i = -r + 1; i <= r - 1; ++i) {
      consider(c.x - r, c.y + i);
      consider(c.x + r, c.y + i);
    }
  }
  return best;
}

bool lineOfSight(const GridGraph& grid, glm::vec2 a, glm::vec2 b) {
  // Walks the nodes the line crosses, in order (a grid traversal by the next boundary crossed).
  int x = static_cast<int>(std::floor(a.x)), y = static_cast<int>(std::floor(a.y));
  const int xEnd = static_cast<int>(std::floor(b.x)), yEnd = static_cast<int>(std::floor(b.y));
  if (!grid.walkable(GridNode{x, y})) return false;
  const glm::vec2 d = b - a;
  const int sx = d.x > 0 ? 1 : (d.x < 0 ? -1 : 0), sy = d.y > 0 ? 1 : (d.y < 0 ? -1 : 0);
  const float inf = std::numeric_limits<float>::infinity();
  const float stepX = sx ? std::abs(1.0f / d.x) : inf, stepY = sy ? std::abs(1.0f / d.y) : inf;
  float nextX = sx > 0 ? (static_cast<float>(x + 1) - a.x) * stepX : (sx < 0 ? (a.x - static_cast<float>(x)) * stepX : inf);
  float nextY = sy > 0 ? (static_cast<float>(y + 1) - a.y) * stepY : (sy < 0 ? (a.y - static_cast<float>(y)) * stepY : inf);
  // Bounded by the nodes between the ends, so rounding cannot make it run on.
  for (int steps = std::abs(xEnd - x) + std::abs(yEnd - y); steps > 0 && (x != xEnd || y != yEnd); --steps) {
    if (std::abs(nextX - nextY) < 1e-6f) {
      // Through a corner: both nodes beside it count, as a diagonal step's would.
      if (!grid.walkable(GridNode{x + sx, y}) || !grid.walkable(GridNode{x, y + sy})) return false;
      x += sx;
      y += sy;
      nextX += stepX;
      nextY += stepY;
      --steps;
    } else if (nextX < nextY) {
      x += sx;
      nextX += stepX;
    } else {
      y += sy;
      nextY += stepY;
    }
    if (!grid.walkable(GridNode{x, y})) return false;
  }
  return x == xEnd && y == yEnd;
}

void smoothPath(const GridGraph& grid, std::vector<glm::vec2>& points) {
  if (points.size() < 3) return;
  std::vector<glm::vec2> out{points.front()};
  std::size_t i = 0;
  while (i + 1 < points.size()) {
    // The farthest point still in a straight walkable line from the last one kept.
    std::size_t j = i + 1;
    while (j + 1 < points.size() && lineOfSight(grid, points[i], points[j + 1])) ++j;
    out.push_back(points[j]);
    i = j;
  }
  points = std::move(out);
}

}  // namespace engine::path
