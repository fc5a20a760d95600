/*
 * Measures how far a point lies from a circle, rectangle or skewed box, clears the walkable bits
 * of grid nodes that are too close, and files obstacles under square buckets of nodes. The
 * rectangle from nodesNear bounds the work of blockNodes and is also what the index stores, so a
 * region leads back to its obstacles. The index needs a reset to the grid's size before an add,
 * because the bucket layout comes from it.
 */
#include "engine/path/obstacles.h"

#include <algorithm>
#include <cmath>

namespace engine::path {

namespace {

float cross(glm::vec2 a, glm::vec2 b) { return a.x * b.y - a.y * b.x; }

// Clamping the projection to 0..1 makes a point beyond an end measure to that end; a segment of
// zero length measures to a.
float toSegment(glm::vec2 p, glm::vec2 a, glm::vec2 b) {
  const glm::vec2 ab = b - a;
  const float len2 = glm::dot(ab, ab);
  const float t = len2 > 0 ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
  return glm::length(p - (a + ab * t));
}

}  // namespace

float ObstacleShape::distance(glm::vec2 p) const {
  const glm::vec2 d = p - centre;
  if (kind == Kind::Circle) return glm::length(d) - radius;
  const float lx = glm::length(halfX), ly = glm::length(halfY);
  // With a zero half-axis the box is a line or a point, and the divisions below would be by zero.
  // It has no inside, so this distance is never negative.
  if (lx <= 0 || ly <= 0) return toSegment(p, centre - halfX - halfY, centre + halfX + halfY);
  if (std::abs(glm::dot(halfX, halfY)) <= 1e-6f * lx * ly) {
    // A rectangle: distance in its own axes.
    const glm::vec2 q = glm::vec2(std::abs(glm::dot(d, halfX)) / lx, std::abs(glm::dot(d, halfY)) / ly) - glm::vec2(lx, ly);
    // With half sizes 2 and 1, a point at (5, 5) from the centre gives q = (3, 4) and distance 5;
    // one at (1, 0) gives q = (-1, -1) and distance -1.
    return glm::length(glm::max(q, glm::vec2(0))) + std::min(std::max(q.x, q.y), 0.0f);
  }
  // A parallelogram: inside by its own coordinates, the distance to the nearest edge either way.
  const float det = cross(halfX, halfY);
  // Solves d = x * halfX + y * halfY, so a point is inside when both coordinates lie in -1..1.
  const glm::vec2 local{cross(d, halfY) / det, cross(halfX, d) / det};
  const glm::vec2 c[4] = {centre - halfX - halfY, centre + halfX - halfY, centre + halfX + halfY, centre - halfX + halfY};
  float edge = toSegment(p, c[3], c[0]);
  for (int i = 0; i < 3; ++i) edge = std::min(edge, toSegment(p, c[i], c[i + 1]));
  return std::abs(local.x) <= 1 && std::abs(local.y) <= 1 ? -edge : edge;
}

NodeRect ObstacleShape::nodesNear(const GridPlacement& placement, float clearance, int width, int height) const {
  const glm::vec2 extent = (kind == Kind::Circle ? glm::vec2(radius) : glm::abs(halfX) + glm::abs(halfY)) + clearance;
  // Nodes whose centre lies within the bounds: centre (x + 0.5) in [lo, hi].
  const glm::vec2 lo = placement.toNodeSpace(centre - extent) - 0.5f, hi = placement.toNodeSpace(centre + extent) - 0.5f;
  // Converting a float outside the range of int is undefined; 1e9 also leaves room for the + 1
  // below.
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
      // The first test blocks inner nodes even at zero clearance, and a node exactly at the
      // clearance stays open. Node bits start at word 1: x = 70 is bit 6 of word 2.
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
  // x1 and y1 are exclusive, hence the - 1: nodes 10 to 32 (x1 = 33) touch buckets 0 to 2.
  for (int by = n.y0 / kBucket; by <= (n.y1 - 1) / kBucket; ++by)
    for (int bx = n.x0 / kBucket; bx <= (n.x1 - 1) / kBucket; ++bx)
      buckets_[static_cast<std::size_t>(by * bucketsX_ + bx)].push_back(id);
}

// Finds the buckets from the stored nodes, so it has to run before those change.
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
  // Kept as long as entries_. Zero means not yet visited, since forEachIn raises the stamp before
  // comparing.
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

// The entry stays as a dead one because ids are positions in entries_; a second removal does
// nothing.
void ObstacleIndex::remove(std::uint32_t id) {
  if (!entries_[id].live) return;
  unlink(id);
  entries_[id].live = false;
  entries_[id].nodes = {};
}

}  // namespace engine::path
