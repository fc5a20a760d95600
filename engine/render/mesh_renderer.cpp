/*
 * Draws three kinds of renderer as flat rectangles centred on their origin. The two mesh renderers
 * share drawMesh(), which takes picture and tint from the material, while the skinned sprite
 * renderer uses its current sprite and its own colour. The latter also keeps itself listed in
 * live_ from OnEnable until OnDisable or destruction.
 */
#include "engine/render/mesh_renderer.h"

#include <algorithm>

#include "engine/render/render_context.h"
#include "engine/render/sprite_library.h"

namespace engine {

namespace {

// `size` around the object's origin, in the picture's rectangle (no picture: a plain colour).
void drawQuad(RenderContext& context, glm::vec2 size, const Sprite* picture, Color color) {
  // A size of (4, 2) gives a rectangle from (-2, -1), 4 wide and 2 high.
  const Rect dest{-size.x / 2, -size.y / 2, size.x, size.y};
  if (picture) context.quad(picture->texture(), picture->rect(), dest, color);
  else context.quad(nullptr, Rect{}, dest, color);
}

// A mesh shows only through a material.
void drawMesh(const Renderer& r, RenderContext& context) {
  // The mesh name plays no part in drawing; the size alone sets the shape.
  if (r.sharedMaterial()) drawQuad(context, r.size, r.materialSprite(), r.materialTint());
}

}  // namespace

void MeshRenderer::draw(RenderContext& context) const { drawMesh(*this, context); }

void SkinnedMeshRenderer::draw(RenderContext& context) const { drawMesh(*this, context); }

void SkinnedSpriteRenderer::draw(RenderContext& context) const {
  const Sprite* s = currentSprite();
  if (!s) {
    // An empty name means nothing was asked for, so nothing is drawn; a name without a sprite is
    // reported and shown as a placeholder of the same size.
    if (spriteMesh.empty()) return;
    reportMissingSprite(spriteMesh);
    context.placeholder(Rect{-size.x / 2, -size.y / 2, size.x, size.y});
    return;
  }
  drawQuad(context, size, s, color);
}

void MeshRenderer::bind(TypeRegistry::Builder<MeshRenderer>& c) {
  c.base<Renderer>().script();
  c.field("mesh", &MeshRenderer::mesh);
}

void SkinnedMeshRenderer::bind(TypeRegistry::Builder<SkinnedMeshRenderer>& c) {
  c.base<Renderer>().script();
  c.field("mesh", &SkinnedMeshRenderer::mesh);
}

// Keeps a dangling pointer out of live_; erasing is harmless when OnDisable has already done it.
SkinnedSpriteRenderer::~SkinnedSpriteRenderer() { std::erase(live_, this); }

Bounds2D SkinnedSpriteRenderer::bounds() const { return boundsAround(transform(), size); }

void SkinnedSpriteRenderer::OnEnable() {
  // The search keeps a repeated call from listing the object twice. Enabling again after OnDisable
  // puts it at the end.
  if (std::find(live_.begin(), live_.end(), this) == live_.end()) live_.push_back(this);
}

void SkinnedSpriteRenderer::OnDisable() { std::erase(live_, this); }

void SkinnedSpriteRenderer::bind(TypeRegistry::Builder<SkinnedSpriteRenderer>& c) {
  // Its base is Behaviour and not Renderer, so colour, sorting and size are registered here.
  c.base<Behaviour>().script();
  c.field("spriteMesh", &SkinnedSpriteRenderer::spriteMesh);
  c.field("color", &SkinnedSpriteRenderer::color);
  c.field("sortingLayerName", &SkinnedSpriteRenderer::sortingLayerName);
  c.field("sortingOrder", &SkinnedSpriteRenderer::sortingOrder);
  c.field("size", &SkinnedSpriteRenderer::size);
}

}  // namespace engine
