// 2D colliders for picking what lies under a point: boxes and circles in the x–y plane.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"

namespace engine {

class Collider2D : public Behaviour {
 public:
  Collider2D() : Behaviour(NoFrameHooks) {}
  ~Collider2D() override;

  glm::vec2 offset{0};
  bool isTrigger = false;

  // Whether the world point lies inside (the object's rotation and scale apply).
  virtual bool OverlapPoint(glm::vec2 worldPoint) const = 0;

  static void bind(TypeRegistry::Builder<Collider2D>& c);
  void OnEnable() override;
  void OnDisable() override;

  // Every enabled collider on an active object, in the order they were enabled.
  static const std::vector<Collider2D*>& all() { return live_; }
  // Counts the changes of that list, so that whoever keeps something made from it knows when to look
  // again.
  static std::uint64_t generation() { return generation_; }

 private:
  static inline std::vector<Collider2D*> live_;
  static inline std::uint64_t generation_ = 0;
};

class BoxCollider2D : public Collider2D {
 public:
  glm::vec2 size{1, 1};
  bool OverlapPoint(glm::vec2 worldPoint) const override;
  static void bind(TypeRegistry::Builder<BoxCollider2D>& c);
};

class CircleCollider2D : public Collider2D {
 public:
  float radius = 0.5f;
  bool OverlapPoint(glm::vec2 worldPoint) const override;
  static void bind(TypeRegistry::Builder<CircleCollider2D>& c);
};

namespace physics2d {
// The collider under a world point whose object is nearest the viewer (smallest z; later-enabled
// wins a tie), limited to the layers in `layerMask`; null when none.
Collider2D* OverlapPoint(glm::vec2 worldPoint, int layerMask = -1);
}  // namespace physics2d

}  // namespace engine
