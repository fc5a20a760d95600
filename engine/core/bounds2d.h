// An axis-aligned box in the x–y plane, in world units: what renderers, colliders and cameras
// compare to decide what meets what.
#pragma once

#include <glm/glm.hpp>

namespace engine {

struct Bounds2D {
  glm::vec2 min{0};
  glm::vec2 max{0};
  bool intersects(const Bounds2D& o) const {
    return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y;
  }
  bool contains(glm::vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
  glm::vec2 centre() const { return (min + max) * 0.5f; }
  glm::vec2 size() const { return max - min; }
};

}  // namespace engine
