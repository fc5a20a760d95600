// Questions about a grid beside the shortest path: which nodes are connected, the walkable node
// nearest a point, whether a straight line stays on walkable nodes, and a path made straighter with
// that test.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "engine/path/grid_graph.h"

namespace engine::path {

// The connected areas of walkable nodes, numbered from 1. Orthogonal neighbours decide it: a diagonal
// step needs both orthogonal neighbours walkable, so it never joins two areas.
class GridAreas {
 public:
  void compute(const GridGraph& grid);
  // 0 for a blocked node or one outside the grid.
  std::uint32_t area(GridNode n) const {
    if (n.x < 0 || n.y < 0 || n.x >= width_ || n.y >= height_) return 0;
    return labels_[static_cast<std::size_t>(n.y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(n.x)];
  }
  std::uint32_t count() const { return count_; }

 private:
  int width_ = 0, height_ = 0;
  std::uint32_t count_ = 0;
  std::vector<std::uint32_t> labels_;
};

// The walkable node whose centre lies nearest `point` (node space), among those `accept` takes
// (null: all), no farther than `maxDistance` nodes; none when there is no such node.
std::optional<GridNode> nearestWalkable(const GridGraph& grid, glm::vec2 point, float maxDistance,
                                        const std::function<bool(GridNode)>& accept = {});

// Whether the straight line from `a` to `b` (node space) crosses only walkable nodes; where it passes
// exactly through a node corner, the nodes on both sides must be walkable.
bool lineOfSight(const GridGraph& grid, glm::vec2 a, glm::vec2 b);

// Drops every point that the line between its neighbours makes unnecessary, keeping each new segment
// on walkable nodes (node space, in place). The first and last points stay.
void smoothPath(const GridGraph& grid, std::vector<glm::vec2>& points);

}  // namespace engine::path
