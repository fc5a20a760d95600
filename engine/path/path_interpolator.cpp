/*
 * Keeps a table of running lengths beside the points, so a distance becomes a segment by binary
 * search and a position by interpolation. Moves go through setDistance, which clamps the distance
 * and picks the segment; position and tangent read what it left.
 */
#include "engine/path/path_interpolator.h"

#include <algorithm>
#include <limits>

namespace engine::path {

void PathInterpolator::setPath(std::vector<glm::vec3> points) {
  points_ = std::move(points);
  along_.assign(points_.size(), 0.0f);
  total_ = 0;
  for (std::size_t i = 1; i < points_.size(); ++i) {
    total_ += glm::length(points_[i] - points_[i - 1]);
    along_[i] = total_;
  }
  distance_ = 0;
  segment_ = 0;
}

void PathInterpolator::setDistance(float d) {
  if (!valid()) return;
  distance_ = std::clamp(d, 0.0f, total_);
  // The segment holding it: the last point at or before it (a zero-length segment is passed over).
  const auto it = std::upper_bound(along_.begin(), along_.end(), distance_);
  // With segments of length 3 and 4, along_ is 0, 3, 7: distance 3 gives segment 1, and distance 7
  // gives index 2, which the next line caps to 1 because no segment starts at the last point.
  const auto i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(it - along_.begin() - 1, 0));
  segment_ = std::min(i, points_.size() - 2);
}

glm::vec3 PathInterpolator::position() const {
  if (points_.empty()) return glm::vec3(0);
  if (!valid()) return points_.front();
  const float len = along_[segment_ + 1] - along_[segment_];
  if (len <= 0) return points_[segment_ + 1];
  const float t = std::clamp((distance_ - along_[segment_]) / len, 0.0f, 1.0f);
  return points_[segment_] + (points_[segment_ + 1] - points_[segment_]) * t;
}

glm::vec3 PathInterpolator::tangent() const {
  if (!valid()) return glm::vec3(0);
  // A zero-length segment takes the direction of the next one that has a length.
  for (std::size_t i = segment_; i + 1 < points_.size(); ++i) {
    const glm::vec3 d = points_[i + 1] - points_[i];
    if (glm::dot(d, d) > 0) return glm::normalize(d);
  }
  return glm::vec3(0);
}

void PathInterpolator::moveToClosestPoint(glm::vec3 p) {
  if (!valid()) return;
  float best = std::numeric_limits<float>::infinity();
  float bestAlong = 0;
  for (std::size_t i = 0; i + 1 < points_.size(); ++i) {
    const glm::vec3 a = points_[i], d = points_[i + 1] - a;
    const float len2 = glm::dot(d, d);
    const float t = len2 > 0 ? std::clamp(glm::dot(p - a, d) / len2, 0.0f, 1.0f) : 0.0f;
    const glm::vec3 q = a + d * t;
    const float dist = glm::dot(p - q, p - q);
    // Squared distances are enough to compare; on a tie the earlier segment stays.
    if (dist < best) {
      best = dist;
      bestAlong = along_[i] + (along_[i + 1] - along_[i]) * t;
    }
  }
  setDistance(bestAlong);
}

void PathInterpolator::moveToSegment(std::size_t index, float fraction) {
  if (!valid()) return;
  index = std::min(index, points_.size() - 2);
  setDistance(along_[index] + (along_[index + 1] - along_[index]) * std::clamp(fraction, 0.0f, 1.0f));
  // setDistance puts a segment's end on the following segment. Restoring the index keeps fraction
  // 1 of segment 0 in segment 0, so tangent gives that segment's direction.
  segment_ = index;
}

}  // namespace engine::path
