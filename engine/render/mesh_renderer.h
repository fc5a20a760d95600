// Renderers of meshes: plain meshes (MeshRenderer), meshes that bones deform (SkinnedMeshRenderer,
// the town's character models), and sprites drawn on a deformed mesh (SkinnedSpriteRenderer, the
// board's animated pieces). Meshes are named, as content gives them; this host draws their bounds as a
// quad in the material's main texture and tint.
#pragma once

#include <string>
#include <vector>

#include "engine/core/bounds2d.h"
#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/render/renderer.h"

namespace engine {

class MeshRenderer : public Renderer {
 public:
  std::string mesh;
  void draw(RenderContext& context) const override;
  static void bind(TypeRegistry::Builder<MeshRenderer>& c);
};

class SkinnedMeshRenderer : public Renderer {
 public:
  std::string mesh;
  void draw(RenderContext& context) const override;
  static void bind(TypeRegistry::Builder<SkinnedMeshRenderer>& c);
};

// Not a Renderer: it keeps its own sorting order, which sorting offsets move apart from the
// renderers'. It shows `spriteMesh` (the sprite's name) tinted by `color` over `size`, sorted with
// the renderers.
class SkinnedSpriteRenderer : public Behaviour {
 public:
  SkinnedSpriteRenderer() : Behaviour(NoFrameHooks) {}
  ~SkinnedSpriteRenderer() override;
  std::string spriteMesh;
  Color color{1, 1, 1, 1};
  std::string sortingLayerName = "Default";
  int sortingOrder = 0;
  // World units around the object's position, scaled by its world scale.
  glm::vec2 size{1, 1};
  Bounds2D bounds() const;
  // The sprite its name finds (looked for again when packages change), or null.
  const Sprite* currentSprite() const { return lookup_.find(spriteMesh); }
  void draw(RenderContext& context) const;

  // Every enabled one on an active object, in the order they were enabled.
  static const std::vector<SkinnedSpriteRenderer*>& all() { return live_; }
  void OnEnable() override;
  void OnDisable() override;
  static void bind(TypeRegistry::Builder<SkinnedSpriteRenderer>& c);

 private:
  SpriteLookup lookup_;
  static inline std::vector<SkinnedSpriteRenderer*> live_;
};

}  // namespace engine
