// A grid of square nodes, each walkable or blocked, kept twice as bits: by rows and by columns, so that
// a search can scan 64 nodes at a time in every straight direction.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include <glm/glm.hpp>

namespace engine::path {

struct GridNode {
  int x = 0, y = 0;
  bool operator==(const GridNode&) const = default;
};

// The nodes [x0, x1) × [y0, y1).
struct NodeRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  std::int64_t area() const { return empty() ? 0 : std::int64_t{x1 - x0} * (y1 - y0); }
  NodeRect clipped(int width, int height) const;
  bool operator==(const NodeRect&) const = default;
};

// Where a grid lies in the world: node (x, y) covers the square from origin + (x, y) × nodeSize to
// origin + (x + 1, y + 1) × nodeSize. "Node space" is the same plane in node units.
struct GridPlacement {
  glm::vec2 origin{0};
  float nodeSize = 1;
  glm::vec2 toNodeSpace(glm::vec2 world) const { return (world - origin) / nodeSize; }
  glm::vec2 toWorld(glm::vec2 nodeSpace) const { return origin + nodeSpace * nodeSize; }
  GridNode nodeAt(glm::vec2 world) const;
  glm::vec2 centre(GridNode n) const { return toWorld(glm::vec2(n.x, n.y) + 0.5f); }
};

// Refused grid sizes (negative, or more nodes than GridGraph::kMaxNodes).
class GridSizeError : public std::length_error {
 public:
  using std::length_error::length_error;
};

class GridGraph {
 public:
  // The largest grid: 4 194 304 nodes (2048 × 2048). A search keeps 16 bytes a node and the area
  // labels 4, so a grid at the limit needs about 100 MB while it is searched.
  static constexpr std::int64_t kMaxNodes = std::int64_t{1} << 22;

  GridGraph() = default;
  // Throws GridSizeError for a negative size or one beyond kMaxNodes.
  GridGraph(int width, int height, bool walkable = true);

  int width() const { return width_; }
  int height() const { return height_; }
  std::int64_t nodeCount() const { return std::int64_t{width_} * height_; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  bool contains(GridNode n) const { return contains(n.x, n.y); }

  // False outside the grid.
  bool walkable(int x, int y) const {
    return (rows_[static_cast<std::size_t>(y + 1) * rowStride_ + static_cast<std::size_t>((x >> 6) + 1)] >> (x & 63)) & 1u;
  }
  bool walkable(GridNode n) const { return contains(n) && walkable(n.x, n.y); }
  void set(int x, int y, bool walkable);
  void fill(NodeRect r, bool walkable);
  // Copies the nodes of `r` from a grid of the same size.
  void copyRegion(const GridGraph& from, NodeRect r);
  std::int64_t walkableCount() const;
  // The nodes of `r` (clipped to the grid) as a grid of their own, and back: O(area).
  GridGraph extract(NodeRect r) const;
  void paste(const GridGraph& part, GridNode at);
  NodeRect bounds() const { return {0, 0, width_, height_}; }
  bool operator==(const GridGraph& o) const;

  // Row y (-1 ≤ y ≤ height) as words: word w holds x in [64 (w − 1), 64 w), bit x mod 64. Every node
  // outside the grid reads blocked, so x from −64 to width + 63 may be read.
  const std::uint64_t* row(int y) const { return rows_.data() + static_cast<std::size_t>(y + 1) * rowStride_; }
  // Column x (-1 ≤ x ≤ width) laid out the same way along y.
  const std::uint64_t* column(int x) const { return cols_.data() + static_cast<std::size_t>(x + 1) * colStride_; }

  // Bulk writes: change rows with mutableRow, keep bits beyond the width clear, then call syncColumns
  // for the changed nodes.
  std::uint64_t* mutableRow(int y) { return rows_.data() + static_cast<std::size_t>(y + 1) * rowStride_; }
  void syncColumns(NodeRect r);

 private:
  std::uint64_t* mutableColumn(int x) { return cols_.data() + static_cast<std::size_t>(x + 1) * colStride_; }

  int width_ = 0, height_ = 0;
  std::size_t rowStride_ = 2, colStride_ = 2;
  // One blocked row below and above, one blocked column left and right.
  std::vector<std::uint64_t> rows_ = std::vector<std::uint64_t>(4, 0), cols_ = std::vector<std::uint64_t>(4, 0);
};

// Bit (i, j) of the 64 × 64 block — bit j of word i — moves to bit i of word j.
void transpose64(std::uint64_t block[64]);

}  // namespace engine::path
