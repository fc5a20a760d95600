/*
 * Tracks enabled renderers, manages their materials, orders sorting layers and draws sprites. A
 * sprite's name is resolved to a picture, localRect places it around its pivot, and both bounds
 * and draw use that rectangle so they agree. Materials stay shared until material() or materials()
 * is called, which swaps in copies belonging to that renderer. The layer list is one global state,
 * filled from the settings on demand unless code has set it.
 */
#include "engine/render/renderer.h"

#include <algorithm>

#include "engine/content/asset_package.h"
#include "engine/content/builtin_resources.h"
#include "engine/content/content_error.h"
#include "engine/content/settings.h"
#include "engine/core/world.h"
#include "engine/render/render_context.h"
#include "engine/render/sprite_library.h"

namespace engine {

namespace {

ValueList toList(const std::vector<std::shared_ptr<Material>>& materials) {
  ValueList out;
  out.reserve(materials.size());
  for (const auto& m : materials) out.push_back(ValueTraits<std::shared_ptr<Material>>::to(m));
  return out;
}

// Content and scripts name a material by handle, by the built-in resource path of its ".mat" file,
// or give it inline as a map shaped like the file; nil leaves the slot empty.
std::vector<std::shared_ptr<Material>> fromList(const ValueList& list) {
  // Built aside, so an entry that throws leaves the renderer's current materials as they were.
  std::vector<std::shared_ptr<Material>> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Value& v = list[i];
    // Put into error messages so that content authors can find the failing slot, such as
    // "materials[2]".
    const std::string where = "materials[" + std::to_string(i) + "]";
    switch (v.kind()) {
      // Adds a null slot instead of skipping it, so later materials keep their index.
      case ValueKind::Nil: out.emplace_back(); break;
      case ValueKind::String: {
        Material* m = BuiltinResources::Load<Material>(v.asString());
        if (!m) throw BindingError(where + ": no material \"" + v.asString() + "\" among the built-in resources");
        // Shares ownership with the existing owner; wrapping the raw pointer in a new shared_ptr
        // would delete the material twice.
        out.push_back(m->shared_from_this());
        break;
      }
      case ValueKind::Map:
        try {
          out.push_back(Material::fromValue(v, where));
        } catch (const ContentError& e) {
          // Rethrown as BindingError, so a bad inline map fails with the same type as an unknown
          // name.
          throw BindingError(e.what());
        }
        break;
      default: out.push_back(ValueTraits<std::shared_ptr<Material>>::from(v));
    }
  }
  return out;
}

// The layers in draw order: the "sorting_layers" setting (read again when the settings change),
// unless code set them.
struct Layers {
  std::vector<std::string> names{"Default"};
  bool setByCode = false;
  // All ones marks the settings as not read yet, which makes the first lookup load them.
  std::uint64_t generation = ~std::uint64_t{0};
};
Layers& layers() {
  static Layers l;
  return l;
}
std::vector<std::string> withDefault(std::vector<std::string> names) {
  // {"Board", "UI"} becomes {"Default", "Board", "UI"}, while a list that already names Default
  // keeps its position. SortingLayers::value relies on the entry being there.
  if (std::find(names.begin(), names.end(), "Default") == names.end()) names.insert(names.begin(), "Default");
  return names;
}
// The returned reference is to the shared list, which a settings change or SortingLayers::set can
// replace later, so it should not be kept.
const std::vector<std::string>& layerNames() {
  Layers& l = layers();
  if (!l.setByCode && l.generation != Settings::generation()) {
    l.generation = Settings::generation();
    l.names = withDefault(Settings::current().sortingLayers());
  }
  return l.names;
}

// The world box of a local rectangle (y up) carried through the object's transform.
Bounds2D worldBox(const Transform* t, Rect local) {
  const glm::mat4 m = t ? t->localToWorldMatrix() : glm::mat4(1.0f);
  const glm::vec2 corners[4] = {{local.x, local.y},
                                {local.x + local.width, local.y},
                                {local.x, local.y + local.height},
                                {local.x + local.width, local.y + local.height}};
  // Starts from a real corner, since starting from zero would stretch the box to the world origin.
  // All four corners are needed because rotation can make any of them the extreme: a 2 by 1
  // rectangle turned 90 degrees gives a box 1 wide and 2 high.
  Bounds2D b{glm::vec2(m * glm::vec4(corners[0], 0, 1)), glm::vec2(m * glm::vec4(corners[0], 0, 1))};
  for (const glm::vec2& c : corners) {
    const glm::vec2 w(m * glm::vec4(c, 0, 1));
    b.min = glm::min(b.min, w);
    b.max = glm::max(b.max, w);
  }
  return b;
}

}  // namespace

// Covers destruction without a prior OnDisable, which would otherwise leave a dangling pointer in
// `live_`.
Renderer::~Renderer() { std::erase(live_, this); }

// Rotation is ignored. The absolute value handles mirrored objects: size (2, 1) at scale (-3, 1)
// gives half extents (3, 0.5).
Bounds2D boundsAround(const Transform* t, glm::vec2 size) {
  const glm::vec3 p = t ? t->position() : glm::vec3(0);
  const glm::vec3 s = t ? t->lossyScale() : glm::vec3(1);
  const glm::vec2 half = glm::abs(glm::vec2(size.x * s.x, size.y * s.y)) * 0.5f;
  return {glm::vec2(p) - half, glm::vec2(p) + half};
}

Bounds2D Renderer::bounds() const { return boundsAround(transform(), size); }

void Renderer::draw(RenderContext&) const {}

Color Renderer::materialTint() const {
  const Material* m = sharedMaterial();
  // White leaves colours unchanged when multiplied, so callers need no special case for a missing
  // material.
  return m ? m->tint() : Color{1, 1, 1, 1};
}

const Sprite* Renderer::materialSprite() const {
  const Material* m = sharedMaterial();
  if (!m) return nullptr;
  // Read in place: a copy of the name every frame would allocate.
  for (const Material::Property& p : m->properties())
    if (p.name == "_MainTex" && p.kind == Material::Kind::Texture) return p.sprite ? p.sprite.get() : mainTexture_.find(p.texture);
  return nullptr;
}

void Renderer::OnEnable() {
  // The search keeps a repeated call from listing the renderer twice.
  if (std::find(live_.begin(), live_.end(), this) == live_.end()) live_.push_back(this);
}

void Renderer::OnDisable() {
  std::erase(live_, this);
  visible_ = false;
}

// An expired entry locks to null and would match a null `m`; makeOwn rules null out before asking.
bool Renderer::isOwn(const Material* m) const {
  for (const auto& w : copies_)
    if (w.lock().get() == m) return true;
  return false;
}

void Renderer::makeOwn(std::shared_ptr<Material>& slot) {
  // A slot is copied once. Later calls return the same copy, so changes made through it persist.
  if (!slot || isOwn(slot.get())) return;
  slot = slot->clone(slot->name + " (Instance)");
  // Dropping dead entries at each copy keeps the list from growing as materials are replaced. The
  // entries are weak, so the slot alone decides how long a copy lives.
  std::erase_if(copies_, [](const std::weak_ptr<Material>& w) { return w.expired(); });
  copies_.push_back(slot);
}

void Renderer::setSharedMaterials(std::vector<std::shared_ptr<Material>> materials) { materials_ = std::move(materials); }

void Renderer::setSharedMaterial(std::shared_ptr<Material> material) {
  // Creates the first slot when there is none; the other slots are left alone.
  if (materials_.empty()) materials_.emplace_back();
  materials_.front() = std::move(material);
}

// Reading has a side effect: every filled slot becomes this renderer's own copy. Use
// sharedMaterials() to look without copying.
const std::vector<std::shared_ptr<Material>>& Renderer::materials() {
  for (auto& m : materials_) makeOwn(m);
  return materials_;
}

// Copies only the first slot. The result is null when there is no slot or it is empty, and the
// slot keeps ownership.
Material* Renderer::material() {
  if (materials_.empty()) return nullptr;
  makeOwn(materials_.front());
  return materials_.front().get();
}

void Renderer::bind(TypeRegistry::Builder<Renderer>& c) {
  c.base<Behaviour>().script();
  c.field("size", &Renderer::size);
  c.field("sortingLayerName", &Renderer::sortingLayerName);
  c.field("sortingOrder", &Renderer::sortingOrder);
  c.property("isVisible", &Renderer::isVisible);
  c.property("sharedMaterials", [](const Renderer* r) { return toList(r->sharedMaterials()); },
             [](Renderer* r, const ValueList& list) { r->setSharedMaterials(fromList(list)); }, Serialized | Script);
  // The cast is needed because reading this property can make copies.
  c.property("materials", [](const Renderer* r) { return toList(const_cast<Renderer*>(r)->materials()); },
             [](Renderer* r, const ValueList& list) { r->setMaterials(fromList(list)); });
  c.property("sharedMaterial", [](const Renderer* r) { return r->sharedMaterial(); },
             [](Renderer* r, Material* m) { r->setSharedMaterial(m ? m->shared_from_this() : nullptr); });
  c.property("material", [](const Renderer* r) { return const_cast<Renderer*>(r)->material(); },
             [](Renderer* r, Material* m) { r->setMaterial(m ? m->shared_from_this() : nullptr); });
  c.property("bounds", [](const Renderer* r) {
    const Bounds2D b = r->bounds();
    // Converts corners to origin and size: (1, 2) to (4, 6) becomes x 1, y 2, width 3, height 4.
    return Rect{b.min.x, b.min.y, b.max.x - b.min.x, b.max.y - b.min.y};
  });
}

void SortingLayers::set(std::vector<std::string> namesInDrawOrder) {
  Layers& l = layers();
  // An empty list hands control back to the settings, and resetting the generation forces them to
  // be read at the next lookup.
  l.setByCode = !namesInDrawOrder.empty();
  l.generation = ~std::uint64_t{0};
  if (l.setByCode) l.names = withDefault(std::move(namesInDrawOrder));
}

const std::vector<std::string>& SortingLayers::names() { return layerNames(); }

int SortingLayers::value(std::string_view name) {
  const auto& names = layerNames();
  auto it = std::find(names.begin(), names.end(), name);
  // Unknown names sort as Default. With {"Default", "Board"}, "Board" gives 1 and "Fog" gives 0.
  if (it == names.end()) it = std::find(names.begin(), names.end(), "Default");
  return static_cast<int>(it - names.begin());
}

// ---- SpriteRenderer ----

const Sprite* SpriteRenderer::currentSprite() const { return lookup_.find(sprite); }

void SpriteRenderer::setSprite(std::shared_ptr<Sprite> s) {
  // The name is taken before `s` is moved from on the next line.
  sprite = s ? s->name() : std::string();
  lookup_.set(std::move(s));
}

// The sprite's own rectangle around its pivot, or `size` around it when sliced or unresolved.
static Rect localRect(const SpriteRenderer& r, const Sprite* s) {
  glm::vec2 extent = r.size;
  glm::vec2 pivot{0.5f};
  if (s) {
    pivot = s->pivot();
    // Pixels become world units: 64 by 32 pixels at 100 per unit is 0.64 by 0.32.
    if (r.drawMode == SpriteRenderer::Simple) extent = glm::vec2(s->rect().width, s->rect().height) / s->pixelsPerUnit();
  }
  Rect rect{-pivot.x * extent.x, -pivot.y * extent.y, extent.x, extent.y};
  // Mirrors about the pivot, not the rectangle's centre: x = -0.5 with width 2 becomes -1.5.
  if (r.flipX) rect.x = -rect.x - rect.width;
  if (r.flipY) rect.y = -rect.y - rect.height;
  return rect;
}

Bounds2D SpriteRenderer::bounds() const { return worldBox(transform(), localRect(*this, currentSprite())); }

void SpriteRenderer::draw(RenderContext& context) const {
  const Sprite* s = currentSprite();
  const Color tint = materialTint();
  const Color color{this->color.r * tint.r, this->color.g * tint.g, this->color.b * tint.b, this->color.a * tint.a};
  const Rect dest = localRect(*this, s);
  if (!s) {
    // An empty name means nothing to show; a name that finds no sprite is reported and drawn as a
    // placeholder.
    if (sprite.empty()) return;
    reportMissingSprite(sprite);
    context.placeholder(dest);
    return;
  }
  if (drawMode == Sliced && s->border() != glm::vec4(0.0f)) {
    std::array<SlicePart, 9> parts;
    // Slices are laid out unflipped and mirrored part by part.
    Rect plain = dest;
    // The mirroring formula is its own inverse, so applying it again recovers the unflipped
    // rectangle.
    if (flipX) plain.x = -plain.x - plain.width;
    if (flipY) plain.y = -plain.y - plain.height;
    const int n = nineSlice(s->rect(), s->border(), plain, 1.0f / s->pixelsPerUnit(), parts);
    for (int i = 0; i < n; ++i) {
      Rect d = parts[static_cast<std::size_t>(i)].dest;
      // This moves the part to its mirrored place, while the flip flags passed to quad mirror the
      // picture inside it. Both are needed for the border to look right.
      if (flipX) d.x = -d.x - d.width;
      if (flipY) d.y = -d.y - d.height;
      context.quad(s->texture(), parts[static_cast<std::size_t>(i)].source, d, color, flipX, flipY);
    }
    return;
  }
  // Also reached in Sliced mode when the sprite has no border; it is then stretched over `size`.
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
