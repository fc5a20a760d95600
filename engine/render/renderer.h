// Things a camera draws: a renderer with world-space bounds, and the record of which renderers a
// camera drew each frame. There is no rasteriser on this host: "drawing" is the visibility pass that
// runs at the end of every frame, so components can ask whether their object was seen.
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

namespace engine {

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
// world scale, make its bounds. A drawer sorts by sorting layer, then order, and draws with the
// materials (one per sub-mesh; slots may be empty).
class Renderer : public Behaviour {
 public:
  Renderer() : Behaviour(NoFrameHooks) {}
  ~Renderer() override;

  glm::vec2 size{1, 1};
  std::string sortingLayerName = "Default";
  int sortingOrder = 0;

  virtual Bounds2D bounds() const;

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
  static inline std::vector<Renderer*> live_;
};

// The sorting layers in draw order ("Default" unless a game sets others); a drawer sorts renderers by
// the place of their layer's name here, names it does not know counting as "Default".
struct SortingLayers {
  static void set(std::vector<std::string> namesInDrawOrder);
  static const std::vector<std::string>& names();
  static int value(std::string_view name);
};

// A renderer showing a sprite (by name; pixels are not drawn here) in a colour.
class SpriteRenderer : public Renderer {
 public:
  std::string sprite;
  Color color{1, 1, 1, 1};
  static void bind(TypeRegistry::Builder<SpriteRenderer>& c);
};

}  // namespace engine
