/*
 * Keeps the walkable bits in two copies, one by rows and one by columns. set, fill and copyRegion
 * write both in one call, while rows changed through mutableRow need syncColumns afterwards, which
 * rebuilds the columns by transposing 64 × 64 blocks. Rectangles are clipped before they reach
 * memory, so these writes leave the padding around the grid at zero, which reads as blocked.
 */
#include "engine/path/grid_graph.h"

#include <algorithm>
#include <bit>
#include <string>

namespace engine::path {

namespace {

// Bits [from, to) of one word, 0 ≤ from ≤ to ≤ 64.
std::uint64_t bitRange(int from, int to) {
  if (from >= to) return 0;
  // Shifting a 64-bit word by 64 is undefined, so to = 64 takes the full mask; the test above
  // keeps from below 64. For from = 3 and to = 6, 0b111111 & ~0b111 gives 0b111000.
  const std::uint64_t high = to >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
  return high & (~std::uint64_t{0} << from);
}

// Sets or clears the bits of x in [x0, x1) in one padded bit line.
void setSpan(std::uint64_t* line, int x0, int x1, bool on) {
  // Word 0 is padding, hence the + 1: the span [60, 70) changes bits 60–63 of word 1, then bits
  // 0–5 of word 2.
  for (int x = x0; x < x1;) {
    const int w = (x >> 6) + 1;
    const int end = std::min(x1, (w << 6));
    const std::uint64_t m = bitRange(x & 63, end - ((w - 1) << 6));
    line[w] = on ? (line[w] | m) : (line[w] & ~m);
    x = end;
  }
}

}  // namespace

NodeRect NodeRect::clipped(int width, int height) const {
  NodeRect r{std::max(x0, 0), std::max(y0, 0), std::min(x1, width), std::min(y1, height)};
  // A rectangle outside the grid can end up with crossed edges, such as x0 = 5 and x1 = 3; the
  // zero rectangle gives extract a size of 0 × 0 instead of a negative one.
  if (r.empty()) return {};
  return r;
}

GridNode GridPlacement::nodeAt(glm::vec2 world) const {
  // Floor comes before the integer cast because the cast drops the fraction towards zero: −0.5
  // must give node −1, not node 0.
  const glm::vec2 p = glm::floor(toNodeSpace(world));
  // Far-away points stay far away without overflowing.
  const auto clampInt = [](float v) { return static_cast<int>(std::clamp(v, -1.0e9f, 1.0e9f)); };
  return {clampInt(p.x), clampInt(p.y)};
}

void transpose64(std::uint64_t a[64]) {
  // Swap the off-diagonal halves, then quarters, down to single bits.
  std::uint64_t m = 0x00000000FFFFFFFFull;
  for (int j = 32; j != 0; j >>= 1, m ^= (m << j)) {
    // Visits the words whose bit j is clear; each swaps its upper groups of j bits with the lower
    // groups of word k | j.
    for (int k = 0; k < 64; k = ((k | j) + 1) & ~j) {
      const std::uint64_t t = ((a[k] >> j) ^ a[k | j]) & m;
      a[k] ^= t << j;
      a[k | j] ^= t;
    }
  }
}

GridGraph::GridGraph(int width, int height, bool walkable) {
  if (width < 0 || height < 0) throw GridSizeError("a grid cannot have a negative size");
  if (std::int64_t{width} * height > kMaxNodes)
    throw GridSizeError("a grid of " + std::to_string(width) + " x " + std::to_string(height) + " nodes is larger than " +
                        std::to_string(kMaxNodes) + " nodes");
  width_ = width;
  height_ = height;
  rowStride_ = static_cast<std::size_t>((width + 63) / 64 + 2);
  colStride_ = static_cast<std::size_t>((height + 63) / 64 + 2);
  rows_.assign(rowStride_ * static_cast<std::size_t>(height + 2), 0);
  cols_.assign(colStride_ * static_cast<std::size_t>(width + 2), 0);
  if (walkable) fill(bounds(), true);
}

void GridGraph::set(int x, int y, bool on) {
  if (!contains(x, y)) return;
  const std::uint64_t rb = std::uint64_t{1} << (x & 63), cb = std::uint64_t{1} << (y & 63);
  std::uint64_t& r = mutableRow(y)[(x >> 6) + 1];
  std::uint64_t& c = mutableColumn(x)[(y >> 6) + 1];
  r = on ? (r | rb) : (r & ~rb);
  c = on ? (c | cb) : (c & ~cb);
}

void GridGraph::fill(NodeRect r, bool on) {
  r = r.clipped(width_, height_);
  if (r.empty()) return;
  for (int y = r.y0; y < r.y1; ++y) setSpan(mutableRow(y), r.x0, r.x1, on);
  for (int x = r.x0; x < r.x1; ++x) setSpan(mutableColumn(x), r.y0, r.y1, on);
}

void GridGraph::copyRegion(const GridGraph& from, NodeRect r) {
  if (from.width_ != width_ || from.height_ != height_) throw GridSizeError("copying between grids of different sizes");
  r = r.clipped(width_, height_);
  if (r.empty()) return;
  const auto copyLines = [](std::uint64_t* to, const std::uint64_t* src, int a0, int a1) {
    for (int a = a0; a < a1;) {
      const int w = (a >> 6) + 1;
      const int end = std::min(a1, w << 6);
      const std::uint64_t m = bitRange(a & 63, end - ((w - 1) << 6));
      to[w] = (to[w] & ~m) | (src[w] & m);
      a = end;
    }
  };
  for (int y = r.y0; y < r.y1; ++y) copyLines(mutableRow(y), from.row(y), r.x0, r.x1);
  for (int x = r.x0; x < r.x1; ++x) copyLines(mutableColumn(x), from.column(x), r.y0, r.y1);
}

GridGraph GridGraph::extract(NodeRect r) const {
  // Clipping may move the corner: with r.x0 = −2, column 0 of the part is x = 0 of this grid, so
  // it has to be pasted back at the clipped corner.
  r = r.clipped(width_, height_);
  GridGraph part(r.x1 - r.x0, r.y1 - r.y0, false);
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x)
      if (walkable(x, y)) part.set(x - r.x0, y - r.y0, true);
  return part;
}

void GridGraph::paste(const GridGraph& part, GridNode at) {
  for (int y = 0; y < part.height(); ++y)
    for (int x = 0; x < part.width(); ++x) set(at.x + x, at.y + y, part.walkable(x, y));
}

std::int64_t GridGraph::walkableCount() const {
  std::int64_t n = 0;
  for (int y = 0; y < height_; ++y) {
    const std::uint64_t* line = row(y);
    for (std::size_t w = 1; w + 1 < rowStride_; ++w) n += std::popcount(line[w]);
  }
  return n;
}

bool GridGraph::operator==(const GridGraph& o) const {
  return width_ == o.width_ && height_ == o.height_ && rows_ == o.rows_ && cols_ == o.cols_;
}

void GridGraph::syncColumns(NodeRect r) {
  r = r.clipped(width_, height_);
  if (r.empty()) return;
  std::uint64_t block[64];
  // Works on whole blocks, so nodes outside r that share a block are rebuilt too, and their rows
  // must already be right.
  for (int by = r.y0 >> 6; by <= (r.y1 - 1) >> 6; ++by) {
    for (int bx = r.x0 >> 6; bx <= (r.x1 - 1) >> 6; ++bx) {
      for (int i = 0; i < 64; ++i) {
        const int y = (by << 6) + i;
        // Rows past the height give zero, which keeps the unused high bits of the columns clear;
        // operator== compares those bits as well.
        block[i] = y < height_ ? row(y)[bx + 1] : 0;
      }
      transpose64(block);
      for (int j = 0; j < 64; ++j) {
        const int x = (bx << 6) + j;
        if (x >= width_) break;
        mutableColumn(x)[by + 1] = block[j];
      }
    }
  }
}

}  // namespace engine::path
