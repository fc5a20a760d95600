// 2D colliders, boxes and circles in the x–y plane: what lies under a point (picking) and, for
// triggers, which colliders touch (trigger_contacts.h reports that once a frame).
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/bounds2d.h"
#include "engine/core/game_object.h"

namespace engine {

namespace physics2d {
class ContactWorld;
}

// A collider's footprint in the world. A box is a parallelogram: its centre and two half-axes carry
// the object's rotation and scale (a rectangle unless a parent scales unevenly under a rotation). A
// circle is a centre and a radius. A footprint without area, or with a placement that is not finite,
// is None: it touches nothing and contains no point.
struct WorldShape2D {
  enum class Kind : std::uint8_t { None, Box, Circle };
  Kind kind = Kind::None;
  glm::vec2 centre{0};
  glm::vec2 halfX{0}, halfY{0};  // box half-axes
  float radius = 0;              // circle
  bool axisAligned = false;      // a box whose edges run along x and y: its bounds are the box

  Bounds2D bounds() const;
  // Edges and rims count as inside.
  bool contains(glm::vec2 p) const;
  bool overlaps(const WorldShape2D& other) const;
};

class Collider2D : public Behaviour {
 public:
  Collider2D() : Behaviour(NoFrameHooks) {}
  ~Collider2D() override;

  glm::vec2 offset{0};
  // Triggers report contacts; a pair of colliders contacts when at least one of them is a trigger.
  bool isTrigger = false;

  // Where it lies now, from its object's transform.
  virtual WorldShape2D worldShape() const = 0;
  Bounds2D bounds() const { return worldShape().bounds(); }
  // Whether the world point lies inside.
  bool OverlapPoint(glm::vec2 worldPoint) const { return worldShape().contains(worldPoint); }
  // Whether the two touched in the most recent triggers phase.
  bool IsTouching(const Collider2D* other) const;

  static void bind(TypeRegistry::Builder<Collider2D>& c);
  void OnEnable() override;
  void OnDisable() override;

  // Every enabled collider on an active object, in the order they were enabled.
  static const std::vector<Collider2D*>& all() { return live_; }
  // Counts the changes of that list, so that whoever keeps something made from it knows when to look
  // again.
  static std::uint64_t generation() { return generation_; }

 protected:
  // The object's world placement in the x–y plane: where local (x, y) lands is
  // origin + axisX * x + axisY * y. `scale` is the length of each axis in three dimensions.
  struct Placement {
    glm::vec2 origin{0}, axisX{1, 0}, axisY{0, 1};
    glm::vec2 scale{1, 1};
  };
  Placement placement() const;

 private:
  friend class physics2d::ContactWorld;
  physics2d::ContactWorld* contacts_ = nullptr;
  std::uint32_t slot_ = 0;
  static inline std::vector<Collider2D*> live_;
  static inline std::uint64_t generation_ = 0;
};

class BoxCollider2D : public Collider2D {
 public:
  glm::vec2 size{1, 1};
  WorldShape2D worldShape() const override;
  static void bind(TypeRegistry::Builder<BoxCollider2D>& c);
};

class CircleCollider2D : public Collider2D {
 public:
  float radius = 0.5f;
  // The radius grows with the larger of the object's x and y scale.
  WorldShape2D worldShape() const override;
  static void bind(TypeRegistry::Builder<CircleCollider2D>& c);
};

namespace physics2d {
// The collider under a world point whose object is nearest the viewer (smallest z; later-enabled
// wins a tie), limited to the layers in `layerMask`; null when none.
Collider2D* OverlapPoint(glm::vec2 worldPoint, int layerMask = -1);
// Every enabled collider on an active object whose object's layer is in `layerMask`, in the order
// they were enabled (path grids scan them for obstacles with worldShape()).
std::vector<Collider2D*> CollidersInLayers(int layerMask = -1);
inline unsigned layerBit(int layer) { return 1u << (static_cast<unsigned>(layer) & 31u); }
}  // namespace physics2d

}  // namespace engine
