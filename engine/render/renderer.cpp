#include "engine/render/renderer.h"

#include <algorithm>

#include "engine/content/asset_package.h"
#include "engine/core/world.h"
#include "engine/render/render_context.h"
#include "engine/render/sprite_library.h"

namespace engine {

namespace {

// The world box of a local rectangle (y up) carried through the object's transform.
Bounds2D worldBox(const Transform* t, Rect local) {
  const glm::mat4 m = t ? t->localToWorldMatrix() : glm::mat4(1.0f);
  const glm::vec2 corners[4] = {{local.x, local.y},
                                {local.x + local.width, local.y},
                                {local.x, local.y + local.height},
                                {local.x + local.width, local.y + local.height}};
  Bounds2D b{glm::vec2(m * glm::vec4(corners[0], 0, 1)), glm::vec2(m * glm::vec4(corners[0], 0, 1))};
  for (const glm::vec2& c : corners) {
    const glm::vec2 w(m * glm::vec4(c, 0, 1));
    b.min = glm::min(b.min, w);
    b.max = glm::max(b.max, w);
  }
  return b;
}

}  // namespace

Renderer::~Renderer() { std::erase(live_, this); }

Bounds2D Renderer::bounds() const {
  const Transform* t = transform();
  const glm::vec3 p = t ? t->position() : glm::vec3(0);
  const glm::vec3 s = t ? t->lossyScale() : glm::vec3(1);
  const glm::vec2 half = glm::abs(glm::vec2(size.x * s.x, size.y * s.y)) * 0.5f;
  return {glm::vec2(p) - half, glm::vec2(p) + half};
}

void Renderer::draw(RenderContext&) const {}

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
  c.field("sortingLayerName", &Renderer::sortingLayerName);
  c.property("isVisible", &Renderer::isVisible);
}

// ---- SpriteRenderer ----

const Sprite* SpriteRenderer::currentSprite() const {
  if (sprite.empty()) {
    resolved_.reset();
    resolvedName_.clear();
    return nullptr;
  }
  // A name that found nothing is looked for again once the loaded packages change.
  const std::uint64_t generation = AssetPackage::generation();
  if (resolvedName_ != sprite || (!resolved_ && lookedAt_ != generation)) {
    resolvedName_ = sprite;
    lookedAt_ = generation;
    resolved_ = findSprite(sprite);
  }
  return resolved_.get();
}

void SpriteRenderer::setSprite(std::shared_ptr<Sprite> s) {
  sprite = s ? s->name() : std::string();
  resolvedName_ = sprite;
  resolved_ = std::move(s);
}

// The sprite's own rectangle around its pivot, or `size` around it when sliced or unresolved.
static Rect localRect(const SpriteRenderer& r, const Sprite* s) {
  glm::vec2 extent = r.size;
  glm::vec2 pivot{0.5f};
  if (s) {
    pivot = s->pivot();
    if (r.drawMode == SpriteRenderer::Simple) extent = glm::vec2(s->rect().width, s->rect().height) / s->pixelsPerUnit();
  }
  Rect rect{-pivot.x * extent.x, -pivot.y * extent.y, extent.x, extent.y};
  if (r.flipX) rect.x = -rect.x - rect.width;
  if (r.flipY) rect.y = -rect.y - rect.height;
  return rect;
}

Bounds2D SpriteRenderer::bounds() const { return worldBox(transform(), localRect(*this, currentSprite())); }

void SpriteRenderer::draw(RenderContext& context) const {
  const Sprite* s = currentSprite();
  const Rect dest = localRect(*this, s);
  if (!s) {
    if (sprite.empty()) return;
    reportMissingSprite(sprite);
    context.placeholder(dest);
    return;
  }
  if (drawMode == Sliced && s->border() != glm::vec4(0.0f)) {
    std::array<SlicePart, 9> parts;
    // Slices are laid out unflipped and mirrored part by part.
    Rect plain = dest;
    if (flipX) plain.x = -plain.x - plain.width;
    if (flipY) plain.y = -plain.y - plain.height;
    const int n = nineSlice(s->rect(), s->border(), plain, 1.0f / s->pixelsPerUnit(), parts);
    for (int i = 0; i < n; ++i) {
      Rect d = parts[static_cast<std::size_t>(i)].dest;
      if (flipX) d.x = -d.x - d.width;
      if (flipY) d.y = -d.y - d.height;
      context.quad(s->texture(), parts[static_cast<std::size_t>(i)].source, d, color, flipX, flipY);
    }
    return;
  }
  context.quad(s->texture(), s->rect(), dest, color, flipX, flipY);
}

void SpriteRenderer::bind(TypeRegistry::Builder<SpriteRenderer>& c) {
  c.base<Renderer>().script();
  c.field("sprite", &SpriteRenderer::sprite);
  c.field("color", &SpriteRenderer::color);
  c.field("flipX", &SpriteRenderer::flipX);
  c.field("flipY", &SpriteRenderer::flipY);
  c.field("drawMode", &SpriteRenderer::drawMode);
}

}  // namespace engine
