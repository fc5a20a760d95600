// Walks along a polyline by distance: where along it a walker is, how far remains, the position and
// direction there, and moving to the point closest to a given one.
#pragma once

#include <cstddef>
#include <vector>

#include <glm/glm.hpp>

namespace engine::path {

class PathInterpolator {
 public:
  // Starts at the first point. Fewer than two points leave it invalid.
  void setPath(std::vector<glm::vec3> points);
  void clear() { setPath({}); }
  bool valid() const { return points_.size() >= 2; }

  // Along the path from its start, and what remains to its end.
  float distance() const { return distance_; }
  float remainingDistance() const { return valid() ? total_ - distance_ : 0.0f; }
  float totalDistance() const { return total_; }
  // Moves to a distance from the start (clamped to the path).
  void setDistance(float d);
  void advance(float by) { setDistance(distance_ + by); }

  glm::vec3 position() const;
  // The unit direction of the current segment (zero when invalid).
  glm::vec3 tangent() const;
  // The current segment, from point segmentIndex() to point segmentIndex() + 1.
  std::size_t segmentIndex() const { return segment_; }
  glm::vec3 endPoint() const { return points_.empty() ? glm::vec3(0) : points_.back(); }
  const std::vector<glm::vec3>& points() const { return points_; }

  // Moves to the point of the path nearest `p`.
  void moveToClosestPoint(glm::vec3 p);
  // Moves to `fraction` (0..1) of segment `index`.
  void moveToSegment(std::size_t index, float fraction);

 private:
  std::vector<glm::vec3> points_;
  std::vector<float> along_;  // distance from the start to each point
  float total_ = 0, distance_ = 0;
  std::size_t segment_ = 0;
};

}  // namespace engine::path
