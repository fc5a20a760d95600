// Things a camera draws: a renderer with world-space bounds, and the record of which renderers a
// camera drew each frame. There is no rasteriser on this host: "drawing" is the visibility pass that
// runs at the end of every frame, so components can ask whether their object was seen.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/bounds2d.h"
#include "engine/core/game_object.h"
#include "engine/core/value.h"

namespace engine {

class World;

// Implemented by components that want to know when a camera is about to draw their object.
class IRenderListener {
 public:
  virtual ~IRenderListener() = default;
  virtual void OnWillRenderObject() = 0;
};

// Base of drawable components: `size` world units around the object's position, scaled by its
// world scale, make its bounds.
class Renderer : public Behaviour {
 public:
  Renderer() : Behaviour(NoFrameHooks) {}
  ~Renderer() override;

  glm::vec2 size{1, 1};
  int sortingOrder = 0;

  Bounds2D bounds() const;
  // True when a camera drew it in the most recent visibility pass.
  bool isVisible() const { return visible_; }
  // Game time of the last pass that drew it (-1: never).
  double lastDrawnTime() const { return drawnAt_; }

  // Every enabled renderer on an active object, in the order they were enabled.
  static const std::vector<Renderer*>& all() { return live_; }

  static void bind(TypeRegistry::Builder<Renderer>& c);

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class Camera;
  bool visible_ = false;
  double drawnAt_ = -1;
  static inline std::vector<Renderer*> live_;
};

// A renderer showing a sprite (by name; pixels are not drawn here) in a colour.
class SpriteRenderer : public Renderer {
 public:
  std::string sprite;
  Color color{1, 1, 1, 1};
  static void bind(TypeRegistry::Builder<SpriteRenderer>& c);
};

}  // namespace engine
