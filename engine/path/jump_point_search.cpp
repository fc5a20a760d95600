/*
 * Runs an A* search whose open list holds jump points instead of each neighbour. find sets up the
 * grid, the goal and the per-node arrays that the other methods share, then pops the best entry
 * and sends it on in the directions its arrival leaves open. jumpStraight answers a straight run
 * from the bit lines; jumpDiagonal steps node by node and tries both straight jumps after each
 * step. What they find goes to relax, which records cost and parent and pushes the node.
 */
#include "engine/path/jump_point_search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace engine::path {

namespace {

constexpr double kSqrt2 = 1.4142135623730951;

// A straight run along bit line `r` (its neighbour lines `a` and `b`) from position `from` upward:
// the first position past `from` that is blocked, or where a node beside the run opens up (walkable
// next to a blocked one behind it), which is where a shortest path may turn. `turn` tells which.
int scanUp(const std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b, int from, bool& turn) {
  const int x = from + 1;
  int w = (x >> 6) + 1;
  std::uint64_t aw = a[w], bw = b[w], rw = r[w];
  // A neighbour opens up where its bit is set and the bit before it is clear; for bit 0 that is
  // bit 63 of the previous word. With r and b open and a blocked just at 6, a run from 4 stops at
  // 7 with turn true.
  std::uint64_t stops = ((aw & ~((aw << 1) | (a[w - 1] >> 63))) | (bw & ~((bw << 1) | (b[w - 1] >> 63))) | ~rw) &
                        (~std::uint64_t{0} << (x & 63));
  // Ends at the latest past the grid's edge, where the bits of r are clear and so ~rw is set.
  while (!stops) {
    const std::uint64_t pa = aw >> 63, pb = bw >> 63;
    ++w;
    aw = a[w];
    bw = b[w];
    rw = r[w];
    stops = (aw & ~((aw << 1) | pa)) | (bw & ~((bw << 1) | pb)) | ~rw;
  }
  const int bit = std::countr_zero(stops);
  turn = (rw >> bit) & 1u;
  return ((w - 1) << 6) + bit;
}

// The same run downward from `from`.
int scanDown(const std::uint64_t* r, const std::uint64_t* a, const std::uint64_t* b, int from, bool& turn) {
  const int x = from - 1;
  int w = (x >> 6) + 1;
  const int top = x & 63;
  std::uint64_t aw = a[w], bw = b[w], rw = r[w];
  const std::uint64_t keep = top == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << top) - 1;
  // Behind now means the next higher bit, hence the right shift and the carry from bit 0 of word w
  // + 1. From position 0, x is −1: padding word 0 stops the scan at bit 63, and the result is −1
  // with turn false.
  std::uint64_t stops =
      ((aw & ~((aw >> 1) | (a[w + 1] << 63))) | (bw & ~((bw >> 1) | (b[w + 1] << 63))) | ~rw) & keep;
  while (!stops) {
    const std::uint64_t na = aw << 63, nb = bw << 63;
    --w;
    aw = a[w];
    bw = b[w];
    rw = r[w];
    stops = (aw & ~((aw >> 1) | na)) | (bw & ~((bw >> 1) | nb)) | ~rw;
  }
  const int bit = 63 - std::countl_zero(stops);
  turn = (rw >> bit) & 1u;
  return ((w - 1) << 6) + bit;
}

int sign(int v) { return (v > 0) - (v < 0); }

// Lower f first; among equal f the deeper node, which keeps the search on its straightest course.
bool worse(double fa, double ga, double fb, double gb) {
  // The tolerance makes sums that differ by rounding alone a tie. The standard heap keeps its
  // greatest entry in front, so ordering by worse puts the best one there.
  if (std::abs(fa - fb) > 1e-9) return fa > fb;
  return ga < gb;
}

}  // namespace

double octile(GridNode a, GridNode b) {
  const int dx = std::abs(a.x - b.x), dy = std::abs(a.y - b.y);
  // dx + dy counts a diagonal step as 2, and the second term corrects each to √2: for offsets 5
  // and 3, 8 + 3 × (√2 − 2) is about 6.243.
  return static_cast<double>(dx + dy) + (kSqrt2 - 2.0) * static_cast<double>(std::min(dx, dy));
}

bool JumpPointSearch::jumpStraight(GridNode n, int dx, int dy, GridNode& to) const {
  const GridGraph& g = *grid_;
  bool turn = false;
  if (dy == 0) {
    const std::uint64_t *r = g.row(n.y), *a = g.row(n.y + 1), *b = g.row(n.y - 1);
    const int p = dx > 0 ? scanUp(r, a, b, n.x, turn) : scanDown(r, a, b, n.x, turn);
    // The bits know nothing of the goal, so it is looked for on the run just scanned, up to p, and
    // at p itself if p is walkable. With n.x = 2, p = 9 and the goal at 7, the jump ends at 7.
    if (goal_.y == n.y) {
      const bool within = dx > 0 ? (goal_.x > n.x && (goal_.x < p || (turn && goal_.x == p)))
                                 : (goal_.x < n.x && (goal_.x > p || (turn && goal_.x == p)));
      if (within) {
        to = goal_;
        return true;
      }
    }
    to = {p, n.y};
    return turn;
  }
  const std::uint64_t *r = g.column(n.x), *a = g.column(n.x + 1), *b = g.column(n.x - 1);
  const int p = dy > 0 ? scanUp(r, a, b, n.y, turn) : scanDown(r, a, b, n.y, turn);
  if (goal_.x == n.x) {
    const bool within = dy > 0 ? (goal_.y > n.y && (goal_.y < p || (turn && goal_.y == p)))
                               : (goal_.y < n.y && (goal_.y > p || (turn && goal_.y == p)));
    if (within) {
      to = goal_;
      return true;
    }
  }
  to = {n.x, p};
  return turn;
}

void JumpPointSearch::jumpDiagonal(const Open& o, int dx, int dy) {
  const GridGraph& g = *grid_;
  int x = o.x, y = o.y;
  for (;;) {
    // A diagonal step needs both orthogonal neighbours open.
    if (!g.walkable(x + dx, y) || !g.walkable(x, y + dy) || !g.walkable(x + dx, y + dy)) return;
    x += dx;
    y += dy;
    if (x == goal_.x && y == goal_.y) {
      relax(o.node, {o.x, o.y}, o.g, goal_);
      return;
    }
    GridNode across, along;
    const bool hasAcross = jumpStraight({x, y}, dx, 0, across);
    const bool hasAlong = jumpStraight({x, y}, 0, dy, along);
    if (!hasAcross && !hasAlong) continue;
    const GridNode here{x, y};
    // A refusal means the node is closed or already reached at no greater cost. After success
    // g_[index] holds the new cost, which the straight successors below build on.
    if (!relax(o.node, {o.x, o.y}, o.g, here, true)) return;
    const auto index = static_cast<std::uint32_t>(y * width_ + x);
    if (hasAcross) relax(index, here, g_[index], across);
    if (hasAlong) relax(index, here, g_[index], along);
    return;
  }
}

void JumpPointSearch::push(Open o) {
  heap_.push_back(o);
  std::push_heap(heap_.begin(), heap_.end(), [](const Open& a, const Open& b) { return worse(a.f, a.g, b.f, b.g); });
}

JumpPointSearch::Open JumpPointSearch::pop() {
  std::pop_heap(heap_.begin(), heap_.end(), [](const Open& a, const Open& b) { return worse(a.f, a.g, b.f, b.g); });
  const Open o = heap_.back();
  heap_.pop_back();
  return o;
}

bool JumpPointSearch::relax(std::uint32_t fromIndex, GridNode a, double gFrom, GridNode b, bool diagonalOnly) {
  const auto to = static_cast<std::uint32_t>(b.y * width_ + b.x);
  const std::uint32_t seen = search_ * 2;
  if (stamp_[to] == seen + 1) return false;
  const double g = gFrom + octile(a, b);
  // A g_ value counts only if its stamp belongs to this search. A cheaper way adds a second heap
  // entry and leaves the first, which find later drops as stale.
  if (stamp_[to] == seen && g >= g_[to]) return false;
  stamp_[to] = seen;
  g_[to] = g;
  parent_[to] = fromIndex;
  push({g + octile(b, goal_), g, to, b.x, b.y, static_cast<std::int8_t>(sign(b.x - a.x)),
        static_cast<std::int8_t>(sign(b.y - a.y)), diagonalOnly});
  return true;
}

double JumpPointSearch::find(const GridGraph& grid, GridNode start, GridNode goal, std::vector<GridNode>& out) {
  out.clear();
  expanded_ = 0;
  if (!grid.walkable(start) || !grid.walkable(goal)) return -1;
  if (start == goal) {
    out.push_back(start);
    return 0;
  }
  grid_ = &grid;
  goal_ = goal;
  width_ = grid.width();
  const auto count = static_cast<std::size_t>(grid.nodeCount());
  if (g_.size() < count) {
    g_.resize(count);
    parent_.resize(count);
    stamp_.resize(count, 0);
  }
  // A new id outdates old stamps without clearing the array: in search 3 seen is 6 and closed is
  // 7, while earlier searches left at most 5. At 2^31 the doubled id would wrap to 0, so the
  // stamps are wiped and the ids restart at 1.
  if (++search_ >= (1u << 31)) {
    std::fill(stamp_.begin(), stamp_.end(), 0u);
    search_ = 1;
  }
  const std::uint32_t seen = search_ * 2, closed = seen + 1;
  heap_.clear();
  const auto startIndex = static_cast<std::uint32_t>(start.y * width_ + start.x);
  const auto goalIndex = static_cast<std::uint32_t>(goal.y * width_ + goal.x);
  stamp_[startIndex] = seen;
  g_[startIndex] = 0;
  parent_[startIndex] = startIndex;
  push({octile(start, goal), 0, startIndex, start.x, start.y, 0, 0, false});

  while (!heap_.empty()) {
    const Open o = pop();
    if (stamp_[o.node] == closed || o.g > g_[o.node]) continue;
    stamp_[o.node] = closed;
    ++expanded_;
    // The cost is final when the goal is popped, not when it is first reached, because octile
    // never exceeds the cost still to come.
    if (o.node == goalIndex) {
      for (std::uint32_t i = goalIndex;; i = parent_[i]) {
        const auto w = static_cast<std::uint32_t>(width_);
        out.push_back({static_cast<int>(i % w), static_cast<int>(i / w)});
        if (i == startIndex) break;
      }
      std::reverse(out.begin(), out.end());
      return o.g;
    }
    const GridNode n{o.x, o.y};
    const auto explore = [&](int dx, int dy) {
      if (dx && dy) {
        jumpDiagonal(o, dx, dy);
        return;
      }
      GridNode m;
      if (jumpStraight(n, dx, dy, m)) relax(o.node, n, o.g, m);
    };
    const int dx = o.dx, dy = o.dy;
    if (o.diagonalOnly) {
      jumpDiagonal(o, dx, dy);
    } else if (!dx && !dy) {
      for (int ddy = -1; ddy <= 1; ++ddy)
        for (int ddx = -1; ddx <= 1; ++ddx)
          if (ddx || ddy) explore(ddx, ddy);
    } else if (dx && dy) {
      explore(dx, 0);
      explore(0, dy);
      explore(dx, dy);
    } else if (dx) {
      explore(dx, 0);
      // A side that opens up past a blocked node behind: the path may turn there, straight or diagonal.
      for (int side : {1, -1})
        if (grid.walkable(n.x, n.y + side) && !grid.walkable(n.x - dx, n.y + side)) {
          // If the node behind were open, a diagonal step from (n.x − dx, n.y) would reach (n.x,
          // n.y + side) for √2 instead of 2 through n, so the turn matters only past a blocked
          // one.
          explore(0, side);
          explore(dx, side);
        }
    } else {
      explore(0, dy);
      for (int side : {1, -1})
        if (grid.walkable(n.x + side, n.y) && !grid.walkable(n.x + side, n.y - dy)) {
          explore(side, 0);
          explore(side, dy);
        }
    }
  }
  return -1;
}

}  // namespace engine::path
