// Obstacles as the grid scan sees them (boxes and circles in the world plane), how they block nodes,
// and an index of them by the nodes they may block, so that one region can be scanned again without
// looking at every obstacle.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/object_id.h"
#include "engine/path/grid_graph.h"

namespace engine::path {

// A box is a parallelogram (its centre and two half-axes, a rectangle unless a parent scales unevenly
// under a rotation), a circle a centre and a radius: the footprint the physics layer reports.
struct ObstacleShape {
  enum class Kind : std::uint8_t { Box, Circle };
  Kind kind = Kind::Box;
  glm::vec2 centre{0};
  glm::vec2 halfX{0.5f, 0}, halfY{0, 0.5f};  // box
  float radius = 0;                          // circle
  // Signed distance from `p` to the outline: negative inside.
  float distance(glm::vec2 p) const;
  // The nodes whose centre may lie within `clearance` of it, clipped to a grid of that size.
  NodeRect nodesNear(const GridPlacement& placement, float clearance, int width, int height) const;
  bool operator==(const ObstacleShape&) const = default;
};

// Blocks the nodes of `region` whose centre lies inside the shape or nearer its outline than
// `clearance`. Changes the grid's rows only: call grid.syncColumns(region) afterwards.
void blockNodes(GridGraph& grid, const GridPlacement& placement, const ObstacleShape& shape, float clearance,
                NodeRect region);

class ObstacleIndex {
 public:
  struct Entry {
    ObjectId owner;
    ObstacleShape shape;
    NodeRect nodes;  // the nodes it may block
    bool live = false;
  };

  // Empties it for a grid of this size.
  void reset(int width, int height);
  std::uint32_t add(ObjectId owner, const ObstacleShape& shape, NodeRect nodes);
  void update(std::uint32_t id, const ObstacleShape& shape, NodeRect nodes);
  void remove(std::uint32_t id);
  const Entry& entry(std::uint32_t id) const { return entries_[id]; }
  // Every entry, live or not, in the order added (a removed one leaves a dead entry).
  const std::vector<Entry>& entries() const { return entries_; }

  // The live entries whose nodes meet `region`, each once.
  template <class F>
  void forEachIn(NodeRect region, F&& f) {
    region = region.clipped(width_, height_);
    if (region.empty()) return;
    ++stamp_;
    for (int by = region.y0 / kBucket; by <= (region.y1 - 1) / kBucket; ++by)
      for (int bx = region.x0 / kBucket; bx <= (region.x1 - 1) / kBucket; ++bx)
        for (std::uint32_t id : buckets_[static_cast<std::size_t>(by * bucketsX_ + bx)]) {
          if (seen_[id] == stamp_) continue;
          seen_[id] = stamp_;
          const NodeRect& n = entries_[id].nodes;
          if (n.x0 < region.x1 && region.x0 < n.x1 && n.y0 < region.y1 && region.y0 < n.y1) f(id);
        }
  }

 private:
  static constexpr int kBucket = 16;  // nodes a side
  void link(std::uint32_t id);
  void unlink(std::uint32_t id);

  int width_ = 0, height_ = 0, bucketsX_ = 0;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> seen_;
  std::uint32_t stamp_ = 0;
  std::vector<std::vector<std::uint32_t>> buckets_;
};

}  // namespace engine::path
