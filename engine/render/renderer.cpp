#include "engine/render/renderer.h"

#include <algorithm>

namespace engine {

Renderer::~Renderer() { std::erase(live_, this); }

Bounds2D Renderer::bounds() const {
  const Transform* t = transform();
  const glm::vec3 p = t ? t->position() : glm::vec3(0);
  const glm::vec3 s = t ? t->lossyScale() : glm::vec3(1);
  const glm::vec2 half = glm::abs(glm::vec2(size.x * s.x, size.y * s.y)) * 0.5f;
  return {glm::vec2(p) - half, glm::vec2(p) + half};
}

void Renderer::OnEnable() {
  if (std::find(live_.begin(), live_.end(), this) == live_.end()) live_.push_back(this);
}

void Renderer::OnDisable() {
  std::erase(live_, this);
  visible_ = false;
}

void Renderer::bind(TypeRegistry::Builder<Renderer>& c) {
  c.base<Behaviour>().script();
  c.field("size", &Renderer::size);
  c.field("sortingOrder", &Renderer::sortingOrder);
  c.property("isVisible", &Renderer::isVisible);
}

void SpriteRenderer::bind(TypeRegistry::Builder<SpriteRenderer>& c) {
  c.base<Renderer>().script();
  c.field("sprite", &SpriteRenderer::sprite);
  c.field("color", &SpriteRenderer::color);
}

}  // namespace engine
