// Things a camera draws: a renderer with world-space bounds that adds its quads to the frame, and the
// record of which renderers a camera drew each frame (the visibility pass, which runs every frame
// whether or not anything turns the frame into pixels).
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/value.h"
#include "engine/ui/ui.h"

namespace engine {

class RenderContext;
class World;

// An axis-aligned box in world units (x–y plane; z is depth).
struct Bounds2D {
  glm::vec2 min{0};
  glm::vec2 max{0};
  bool intersects(const Bounds2D& o) const {
    return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y;
  }
  bool contains(glm::vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};

// Implemented by components that want to know when a camera is about to draw their object.
class IRenderListener {
 public:
  virtual ~IRenderListener() = default;
  virtual void OnWillRenderObject() = 0;
};

// Base of drawable components: `size` world units around the object's position, scaled by its
// world scale, make its bounds. Cameras draw renderers back to front by sorting layer, then sorting
// order, then depth (larger z first).
class Renderer : public Behaviour {
 public:
  Renderer() : Behaviour(NoFrameHooks) {}
  ~Renderer() override;

  glm::vec2 size{1, 1};
  int sortingOrder = 0;
  std::string sortingLayerName = "Default";

  virtual Bounds2D bounds() const;
  // Adds what it shows to the frame being drawn; a plain renderer shows nothing.
  virtual void draw(RenderContext& context) const;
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

// A renderer showing a sprite in a colour. Simple draws the sprite at its own size (its pixels over
// its pixels per unit) around its pivot; Sliced draws it nine-sliced over `size`. Flips mirror it
// across the object's origin.
class SpriteRenderer : public Renderer {
 public:
  enum DrawMode : int { Simple = 0, Sliced = 1 };

  // The sprite's name: looked up through the sprite library when it changes (see findSprite).
  std::string sprite;
  Color color{1, 1, 1, 1};
  bool flipX = false;
  bool flipY = false;
  int drawMode = Simple;

  // The sprite it shows now: the one set directly, or the one its name finds; null when the name finds
  // none (it is looked for again when a package loads).
  const Sprite* currentSprite() const;
  // Shows `sprite` and takes its name.
  void setSprite(std::shared_ptr<Sprite> sprite);

  Bounds2D bounds() const override;
  void draw(RenderContext& context) const override;
  static void bind(TypeRegistry::Builder<SpriteRenderer>& c);

 private:
  mutable std::shared_ptr<Sprite> resolved_;
  mutable std::string resolvedName_;
  mutable std::uint64_t lookedAt_ = 0;
};

}  // namespace engine
