#include "engine/render/mesh_renderer.h"

#include <algorithm>

namespace engine {

void MeshRenderer::bind(TypeRegistry::Builder<MeshRenderer>& c) {
  c.base<Renderer>().script();
  c.field("mesh", &MeshRenderer::mesh);
}

void SkinnedMeshRenderer::bind(TypeRegistry::Builder<SkinnedMeshRenderer>& c) {
  c.base<Renderer>().script();
  c.field("mesh", &SkinnedMeshRenderer::mesh);
}

SkinnedSpriteRenderer::~SkinnedSpriteRenderer() { std::erase(live_, this); }

Bounds2D SkinnedSpriteRenderer::bounds() const { return boundsAround(transform(), size); }

void SkinnedSpriteRenderer::OnEnable() {
  if (std::find(live_.begin(), live_.end(), this) == live_.end()) live_.push_back(this);
}

void SkinnedSpriteRenderer::OnDisable() { std::erase(live_, this); }

void SkinnedSpriteRenderer::bind(TypeRegistry::Builder<SkinnedSpriteRenderer>& c) {
  c.base<Behaviour>().script();
  c.field("spriteMesh", &SkinnedSpriteRenderer::spriteMesh);
  c.field("color", &SkinnedSpriteRenderer::color);
  c.field("sortingLayerName", &SkinnedSpriteRenderer::sortingLayerName);
  c.field("sortingOrder", &SkinnedSpriteRenderer::sortingOrder);
  c.field("size", &SkinnedSpriteRenderer::size);
}

}  // namespace engine
