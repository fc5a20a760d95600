// Things a camera draws: a renderer with world-space bounds that adds its quads to the frame, and the
// record of which renderers a camera drew each frame (the visibility pass, which runs every frame
// whether or not anything turns the frame into pixels).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/bounds2d.h"
#include "engine/core/game_object.h"
#include "engine/core/value.h"
#include "engine/render/material.h"
#include "engine/render/sprite_library.h"
#include "engine/ui/ui.h"

namespace engine {

class RenderContext;
class World;

// `size` world units around the transform's position, scaled by its world scale.
Bounds2D boundsAround(const Transform* t, glm::vec2 size);

// Implemented by components that want to know when a camera is about to draw their object.
class IRenderListener {
 public:
  virtual ~IRenderListener() = default;
  virtual void OnWillRenderObject() = 0;
};

// Base of drawable components: `size` world units around the object's position, scaled by its
// world scale, make its bounds. Cameras draw renderers back to front by sorting layer, then sorting
// order, then depth (larger z first), with the materials (one per sub-mesh; slots may be empty).
class Renderer : public Behaviour {
 public:
  Renderer() : Behaviour(NoFrameHooks) {}
  ~Renderer() override;

  glm::vec2 size{1, 1};
  std::string sortingLayerName = "Default";
  int sortingOrder = 0;

  virtual Bounds2D bounds() const;
  // Adds what it shows to the frame being drawn; a plain renderer shows nothing.
  virtual void draw(RenderContext& context) const;

  // The materials as they are, shared with whatever else shows them.
  const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return materials_; }
  void setSharedMaterials(std::vector<std::shared_ptr<Material>> materials);
  // The first of them, or null.
  Material* sharedMaterial() const { return materials_.empty() ? nullptr : materials_.front().get(); }
  void setSharedMaterial(std::shared_ptr<Material> material);
  // This renderer's own copies: a shared material is copied (as "<name> (Instance)") the first time
  // it is asked for here, so changing it changes only this renderer. Empty slots stay empty.
  const std::vector<std::shared_ptr<Material>>& materials();
  Material* material();
  // Assigning puts the given materials on as they are (they are not copied).
  void setMaterials(std::vector<std::shared_ptr<Material>> materials) { setSharedMaterials(std::move(materials)); }
  void setMaterial(std::shared_ptr<Material> material) { setSharedMaterial(std::move(material)); }

  // What drawing takes from the first material: its tint (white without one) and its main texture
  // (a picture given to it, or the sprite its texture name finds; null for none).
  Color materialTint() const;
  const Sprite* materialSprite() const;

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
  bool isOwn(const Material* m) const;
  void makeOwn(std::shared_ptr<Material>& slot);
  std::vector<std::shared_ptr<Material>> materials_;
  // The copies made for this renderer, so one that is put back is not copied again.
  std::vector<std::weak_ptr<Material>> copies_;
  SpriteLookup mainTexture_;
  static inline std::vector<Renderer*> live_;
};

// The sorting layers in draw order: the "sorting_layers" setting unless code sets others (an empty
// list goes back to the setting), "Default" always among them; a drawer sorts renderers by the place
// of their layer's name here, names it does not know counting as "Default".
struct SortingLayers {
  static void set(std::vector<std::string> namesInDrawOrder);
  static const std::vector<std::string>& names();
  static int value(std::string_view name);
};

// A renderer showing a sprite in its colour times its material's tint. Simple draws the sprite at its
// own size (its pixels over its pixels per unit) around its pivot; Sliced draws it nine-sliced over
// `size`. Flips mirror it across the object's origin.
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
  SpriteLookup lookup_;
};

}  // namespace engine
