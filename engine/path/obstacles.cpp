#include "engine/path/obstacles.h"

#include <algorithm>
#include <cmath>

namespace engine::path {

float ObstacleShape::distance(glm::vec2 p) const {
  const glm::vec2 d = p - centre;
  if (kind == Kind::Circle) return glm::length(d) - radius;
  const glm::vec2 local{std::abs(glm::dot(d, axis)), std::abs(axis.x * d.y - axis.y * d.x)};
  const glm::vec2 q = local - half;
  return glm::length(glm::max(q, glm::vec2(0))) + std::min(std::max(q.x, q.y), 0.0f);
}

NodeRect ObstacleShape::nodesNear(const GridPlacement& placement, float clearance, int width, int height) const {
  glm::vec2 extent;
  if (kind == Kind::Circle) {
    extent = glm::vec2(radius);
  } else {
    const glm::vec2 a = glm::abs(axis);
    extent = {a.x * half.x + a.y * half.y, a.y * half.x + a.x * half.y};
  }
  extent += clearance;
  // Nodes whose centre lies within the bounds: centre (x + 0.5) in [lo, hi].
  const glm::vec2 lo = placement.toNodeSpace(centre - extent) - 0.5f, hi = placement.toNodeSpace(centre + extent) - 0.5f;
  const auto toInt = [](float v) { return static_cast<int>(std::clamp(v, -1.0e9f, 1.0e9f)); };
  return NodeRect{toInt(std::ceil(lo.x)), toInt(std::ceil(lo.y)), toInt(std::floor(hi.x)) + 1, toInt(std::floor(hi.y)) + 1}
      .clipped(width, height);
}

void blockNodes(GridGraph& grid, const GridPlacement& placement, const ObstacleShape& shape, float clearance,
                NodeRect region) {
  region = region.clipped(grid.width(), grid.height());
  for (int y = region.y0; y < region.y1; ++y) {
    std::uint64_t* line = grid.mutableRow(y);
    for (int x = region.x0; x < region.x1; ++x) {
      const float d = shape.distance(placement.centre({x, y}));
      if (d <= 0 || d < clearance) line[(x >> 6) + 1] &= ~(std::uint64_t{1} << (x & 63));
    }
  }
}

void ObstacleIndex::reset(int width, int height) {
  width_ = width;
  height_ = height;
  bucketsX_ = (width + kBucket - 1) / kBucket;
  entries_.clear();
  seen_.clear();
  stamp_ = 0;
  buckets_.assign(static_cast<std::size_t>(bucketsX_) * static_cast<std::size_t>((height + kBucket - 1) / kBucket), {});
}

void ObstacleIndex::link(std::uint32_t id) {
  const NodeRect& n = entries_[id].nodes;
  if (n.empty()) return;
  for (int by = n.y0 / kBucket; by <= (n.y1 - 1) / kBucket; ++by)
    for (int bx = n.x0 / kBucket; bx <= (n.x1 - 1) / kBucket; ++bx)
      buckets_[static_cast<std::size_t>(by * bucketsX_ + bx)].push_back(id);
}

void ObstacleIndex::unlink(std::uint32_t id) {
  const NodeRect& n = entries_[id].nodes;
  if (n.empty()) return;
  for (int by = n.y0 / kBucket; by <= (n.y1 - 1) / kBucket; ++by)
    for (int bx = n.x0 / kBucket; bx <= (n.x1 - 1) / kBucket; ++bx) {
      auto& b = buckets_[static_cast<std::size_t>(by * bucketsX_ + bx)];
      if (auto it = std::find(b.begin(), b.end(), id); it != b.end()) {
        *it = b.back();
        b.pop_back();
      }
    }
}

std::uint32_t ObstacleIndex::add(ObjectId owner, const ObstacleShape& shape, NodeRect nodes) {
  const auto id = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back({owner, shape, nodes, true});
  seen_.push_back(0);
  link(id);
  return id;
}

void ObstacleIndex::update(std::uint32_t id, const ObstacleShape& shape, NodeRect nodes) {
  Entry& e = entries_[id];
  if (e.nodes != nodes) {
    unlink(id);
    e.nodes = nodes;
    link(id);
  }
  e.shape = shape;
}

void ObstacleIndex::remove(std::uint32_t id) {
  if (!entries_[id].live) return;
  unlink(id);
  entries_[id].live = false;
  entries_[id].nodes = {};
}

}  // namespace engine::path
