#include "engine/path/avoidance.h"

#include <algorithm>
#include <cmath>

namespace engine::path {

namespace {

constexpr float kEpsilon = 1e-5f;

float det(glm::vec2 a, glm::vec2 b) { return a.x * b.y - a.y * b.x; }
float lengthSq(glm::vec2 v) { return glm::dot(v, v); }

// The best velocity on line `k` inside the speed circle and left of every earlier line: nearest
// `preferred`, or farthest along it when `directional`. False when no point of the line qualifies.
bool solveOnLine(const std::vector<HalfPlane>& lines, std::size_t k, float radius, glm::vec2 preferred,
                 bool directional, glm::vec2& result) {
  const HalfPlane& line = lines[k];
  const float along = glm::dot(line.point, line.direction);
  const float discriminant = along * along + radius * radius - lengthSq(line.point);
  if (discriminant < 0) return false;
  const float root = std::sqrt(discriminant);
  float tLeft = -along - root, tRight = -along + root;
  for (std::size_t i = 0; i < k; ++i) {
    const float denominator = det(line.direction, lines[i].direction);
    const float numerator = det(lines[i].direction, line.point - lines[i].point);
    if (std::abs(denominator) <= kEpsilon) {
      // Parallel: either all of this line is allowed by line i, or none of it.
      if (numerator < 0) return false;
      continue;
    }
    const float t = numerator / denominator;
    if (denominator >= 0) tRight = std::min(tRight, t);
    else tLeft = std::max(tLeft, t);
    if (tLeft > tRight) return false;
  }
  if (directional) {
    result = line.point + line.direction * (glm::dot(preferred, line.direction) > 0 ? tRight : tLeft);
  } else {
    const float t = std::clamp(glm::dot(line.direction, preferred - line.point), tLeft, tRight);
    result = line.point + line.direction * t;
  }
  return true;
}

// Incremental 2D linear program over the half-planes. Returns the count of lines satisfied; less than
// all means the first line it could not meet.
std::size_t solvePlanes(const std::vector<HalfPlane>& lines, float radius, glm::vec2 preferred, bool directional,
                        glm::vec2& result) {
  if (directional) result = preferred * radius;
  else if (lengthSq(preferred) > radius * radius) result = glm::normalize(preferred) * radius;
  else result = preferred;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (det(lines[i].direction, lines[i].point - result) > 0) {
      const glm::vec2 before = result;
      if (!solveOnLine(lines, i, radius, preferred, directional, result)) {
        result = before;
        return i;
      }
    }
  }
  return lines.size();
}

// When every constraint cannot hold at once: the velocity that breaks the worst of them least.
void leastViolation(const std::vector<HalfPlane>& lines, std::size_t begin, float radius, glm::vec2& result,
                    std::vector<HalfPlane>& projected) {
  float distance = 0;
  for (std::size_t i = begin; i < lines.size(); ++i) {
    if (det(lines[i].direction, lines[i].point - result) <= distance) continue;
    projected.clear();
    for (std::size_t j = 0; j < i; ++j) {
      HalfPlane p;
      const float d = det(lines[i].direction, lines[j].direction);
      if (std::abs(d) <= kEpsilon) {
        if (glm::dot(lines[i].direction, lines[j].direction) > 0) continue;
        p.point = 0.5f * (lines[i].point + lines[j].point);
      } else {
        p.point = lines[i].point + lines[i].direction * (det(lines[j].direction, lines[i].point - lines[j].point) / d);
      }
      p.direction = glm::normalize(lines[j].direction - lines[i].direction);
      projected.push_back(p);
    }
    const glm::vec2 before = result;
    if (solvePlanes(projected, radius, {-lines[i].direction.y, lines[i].direction.x}, true, result) < projected.size())
      result = before;
    distance = det(lines[i].direction, lines[i].point - result);
  }
}

}  // namespace

void AvoidanceSimulation::buildIndex() {
  cellSize_ = 1e-3f;
  for (const AvoidanceAgent2D& a : agents) cellSize_ = std::max(cellSize_, a.neighbourDistance);
  std::uint32_t size = 16;
  while (size < agents.size() * 2) size <<= 1;
  cellMask_ = size - 1;
  cellStart_.assign(size + 1, 0);
  cellOf_.resize(agents.size());
  order_.resize(agents.size());
  const auto cell = [&](glm::vec2 p) {
    const auto cx = static_cast<std::int64_t>(std::floor(p.x / cellSize_));
    const auto cy = static_cast<std::int64_t>(std::floor(p.y / cellSize_));
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(cx) * 73856093u) ^ (static_cast<std::uint64_t>(cy) * 19349663u)) &
           cellMask_;
  };
  for (std::size_t i = 0; i < agents.size(); ++i) {
    cellOf_[i] = cell(agents[i].position);
    ++cellStart_[cellOf_[i] + 1];
  }
  for (std::uint32_t c = 0; c < size; ++c) cellStart_[c + 1] += cellStart_[c];
  cursor_.assign(cellStart_.begin(), cellStart_.end() - 1);
  for (std::size_t i = 0; i < agents.size(); ++i) order_[cursor_[cellOf_[i]]++] = static_cast<std::uint32_t>(i);
}

void AvoidanceSimulation::neighboursOf(std::size_t i) {
  near_.clear();
  const AvoidanceAgent2D& a = agents[i];
  const float range2 = a.neighbourDistance * a.neighbourDistance;
  const auto maxN = static_cast<std::size_t>(std::max(a.maxNeighbours, 0));
  if (!maxN) return;
  const auto cx = static_cast<std::int64_t>(std::floor(a.position.x / cellSize_));
  const auto cy = static_cast<std::int64_t>(std::floor(a.position.y / cellSize_));
  std::uint32_t visited[9];
  int visitedCount = 0;
  for (std::int64_t y = cy - 1; y <= cy + 1; ++y)
    for (std::int64_t x = cx - 1; x <= cx + 1; ++x) {
      const std::uint32_t c =
          static_cast<std::uint32_t>((static_cast<std::uint64_t>(x) * 73856093u) ^ (static_cast<std::uint64_t>(y) * 19349663u)) & cellMask_;
      // Two cells may hash alike; each bucket is read once.
      if (std::find(visited, visited + visitedCount, c) != visited + visitedCount) continue;
      visited[visitedCount++] = c;
      for (std::uint32_t k = cellStart_[c]; k < cellStart_[c + 1]; ++k) {
        const std::uint32_t j = order_[k];
        if (j == i) continue;
        const float d2 = lengthSq(agents[j].position - a.position);
        if (d2 >= range2) continue;
        if (near_.size() == maxN && d2 >= near_.back().first) continue;
        auto at = std::upper_bound(near_.begin(), near_.end(), d2, [](float v, const auto& e) { return v < e.first; });
        near_.insert(at, {d2, j});
        if (near_.size() > maxN) near_.pop_back();
      }
    }
}

glm::vec2 AvoidanceSimulation::solve(std::size_t i, float dt) {
  const AvoidanceAgent2D& a = agents[i];
  neighboursOf(i);
  for (const auto& [d2, j] : near_) neighbours_.push_back(j);
  first_.push_back(static_cast<std::uint32_t>(neighbours_.size()));
  std::vector<HalfPlane>& lines = lines_;
  lines.clear();
  const float invHorizon = 1.0f / std::max(a.timeHorizon, kEpsilon);
  for (const auto& [d2, j] : near_) {
    const AvoidanceAgent2D& b = agents[j];
    const glm::vec2 relPos = b.position - a.position;
    const glm::vec2 relVel = a.velocity - b.velocity;
    const float r = a.radius + b.radius, r2 = r * r;
    glm::vec2 u, direction;
    if (d2 > r2) {
      // Apart now: the velocity obstacle is a cone truncated by the circle reached in `timeHorizon`.
      const glm::vec2 w = relVel - invHorizon * relPos;
      const float w2 = lengthSq(w);
      const float along = glm::dot(w, relPos);
      if (along < 0 && along * along > r2 * w2) {
        const float wLen = std::sqrt(w2);
        const glm::vec2 unitW = w / wLen;
        direction = {unitW.y, -unitW.x};
        u = (r * invHorizon - wLen) * unitW;
      } else {
        const float leg = std::sqrt(d2 - r2);
        if (det(relPos, w) > 0) {
          direction = glm::vec2(relPos.x * leg - relPos.y * r, relPos.x * r + relPos.y * leg) / d2;
        } else {
          direction = -glm::vec2(relPos.x * leg + relPos.y * r, -relPos.x * r + relPos.y * leg) / d2;
        }
        u = glm::dot(relVel, direction) * direction - relVel;
      }
    } else {
      // Overlapping: get apart within this step.
      const float invStep = 1.0f / std::max(dt, kEpsilon);
      const glm::vec2 w = relVel - invStep * relPos;
      const float wLen = std::sqrt(lengthSq(w));
      const glm::vec2 unitW = wLen > 0 ? w / wLen : glm::vec2(1, 0);
      direction = {unitW.y, -unitW.x};
      u = (r * invStep - wLen) * unitW;
    }
    // Each takes half the change; a locked neighbour takes none.
    const float share = b.locked ? 1.0f : 0.5f;
    lines.push_back({a.velocity + share * u, direction});
  }
  // Everyone leans a little to the right of where they want to go, so that walkers meeting head on
  // (or a whole symmetric crowd) turn the same way instead of waiting on each other for ever.
  constexpr float kLean = 0.05f;  // radians, about 3 degrees
  static const float c = std::cos(kLean), s = std::sin(kLean);
  const glm::vec2 p = a.preferredVelocity;
  const glm::vec2 preferred{c * p.x + s * p.y, -s * p.x + c * p.y};
  glm::vec2 result;
  const std::size_t met = solvePlanes(lines, a.maxSpeed, preferred, false, result);
  if (met < lines.size()) {
    leastViolation(lines, met, a.maxSpeed, result, projected_);
  }
  return result;
}

void AvoidanceSimulation::separate(float dt) {
  // A few relaxation sweeps: each pair the step would bring closer than their radii is pushed apart
  // along the line between them, each taking half (a locked agent none). Sweeps repeat because one
  // push can start another overlap in a tight crowd.
  constexpr int kSweeps = 16;
  // Pairs are kept a skin of 2 % of their radii apart, so that what the sweeps leave over stays
  // clear of an overlap.
  constexpr float kSkin = 1.02f;
  for (int sweep = 0; sweep < kSweeps; ++sweep) {
    bool moved = false;
    for (std::size_t i = 0; i < agents.size(); ++i) {
      const AvoidanceAgent2D& a = agents[i];
      for (std::uint32_t k = first_[i]; k < first_[i + 1]; ++k) {
        const std::uint32_t j = neighbours_[k];
        const AvoidanceAgent2D& b = agents[j];
        if (a.locked && b.locked) continue;
        const glm::vec2 d = (a.position + next_[i] * dt) - (b.position + next_[j] * dt);
        const float r = (a.radius + b.radius) * kSkin;
        const float dist2 = lengthSq(d);
        if (dist2 >= r * r) continue;
        const float dist = std::sqrt(dist2);
        const glm::vec2 n = dist > kEpsilon ? d / dist : glm::vec2(1, 0);
        const glm::vec2 push = n * ((r - dist) / dt);
        const float sa = a.locked ? 0.0f : (b.locked ? 1.0f : 0.5f);
        next_[i] += push * sa;
        next_[j] -= push * (1.0f - sa);
        moved = true;
      }
    }
    if (!moved) break;
  }
}

void AvoidanceSimulation::computeVelocities(float dt) {
  buildIndex();
  next_.resize(agents.size());
  neighbours_.clear();
  first_.assign(1, 0);
  for (std::size_t i = 0; i < agents.size(); ++i) {
    if (agents[i].locked) {
      next_[i] = glm::vec2(0);
      neighboursOf(i);
      for (const auto& [d2, j] : near_) neighbours_.push_back(j);
      first_.push_back(static_cast<std::uint32_t>(neighbours_.size()));
    } else {
      next_[i] = solve(i, dt);
    }
  }
  if (dt > 0) separate(dt);
  for (std::size_t i = 0; i < agents.size(); ++i) agents[i].velocity = next_[i];
}

void AvoidanceSimulation::step(float dt) {
  computeVelocities(dt);
  for (AvoidanceAgent2D& a : agents) a.position += a.velocity * dt;
}

}  // namespace engine::path
