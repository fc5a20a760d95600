#include "engine/render/renderer.h"

#include <algorithm>

#include "engine/content/builtin_resources.h"
#include "engine/content/content_error.h"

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
  std::vector<std::shared_ptr<Material>> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Value& v = list[i];
    const std::string where = "materials[" + std::to_string(i) + "]";
    switch (v.kind()) {
      case ValueKind::Nil: out.emplace_back(); break;
      case ValueKind::String: {
        Material* m = BuiltinResources::Load<Material>(v.asString());
        if (!m) throw BindingError(where + ": no material \"" + v.asString() + "\" among the built-in resources");
        out.push_back(m->shared_from_this());
        break;
      }
      case ValueKind::Map:
        try {
          out.push_back(Material::fromValue(v, where));
        } catch (const ContentError& e) {
          throw BindingError(e.what());
        }
        break;
      default: out.push_back(ValueTraits<std::shared_ptr<Material>>::from(v));
    }
  }
  return out;
}

std::vector<std::string>& layerNames() {
  static std::vector<std::string> names{"Default"};
  return names;
}

}  // namespace

Renderer::~Renderer() { std::erase(live_, this); }

Bounds2D boundsAround(const Transform* t, glm::vec2 size) {
  const glm::vec3 p = t ? t->position() : glm::vec3(0);
  const glm::vec3 s = t ? t->lossyScale() : glm::vec3(1);
  const glm::vec2 half = glm::abs(glm::vec2(size.x * s.x, size.y * s.y)) * 0.5f;
  return {glm::vec2(p) - half, glm::vec2(p) + half};
}

Bounds2D Renderer::bounds() const { return boundsAround(transform(), size); }

void Renderer::OnEnable() {
  if (std::find(live_.begin(), live_.end(), this) == live_.end()) live_.push_back(this);
}

void Renderer::OnDisable() {
  std::erase(live_, this);
  visible_ = false;
}

bool Renderer::isOwn(const Material* m) const {
  for (const auto& w : copies_)
    if (w.lock().get() == m) return true;
  return false;
}

void Renderer::makeOwn(std::shared_ptr<Material>& slot) {
  if (!slot || isOwn(slot.get())) return;
  slot = slot->clone(slot->name + " (Instance)");
  std::erase_if(copies_, [](const std::weak_ptr<Material>& w) { return w.expired(); });
  copies_.push_back(slot);
}

void Renderer::setSharedMaterials(std::vector<std::shared_ptr<Material>> materials) { materials_ = std::move(materials); }

void Renderer::setSharedMaterial(std::shared_ptr<Material> material) {
  if (materials_.empty()) materials_.emplace_back();
  materials_.front() = std::move(material);
}

const std::vector<std::shared_ptr<Material>>& Renderer::materials() {
  for (auto& m : materials_) makeOwn(m);
  return materials_;
}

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
  c.property("materials", [](const Renderer* r) { return toList(const_cast<Renderer*>(r)->materials()); },
             [](Renderer* r, const ValueList& list) { r->setMaterials(fromList(list)); });
  c.property("sharedMaterial", [](const Renderer* r) { return r->sharedMaterial(); },
             [](Renderer* r, Material* m) { r->setSharedMaterial(m ? m->shared_from_this() : nullptr); });
  c.property("material", [](const Renderer* r) { return const_cast<Renderer*>(r)->material(); },
             [](Renderer* r, Material* m) { r->setMaterial(m ? m->shared_from_this() : nullptr); });
  c.property("bounds", [](const Renderer* r) {
    const Bounds2D b = r->bounds();
    return Rect{b.min.x, b.min.y, b.max.x - b.min.x, b.max.y - b.min.y};
  });
}

void SortingLayers::set(std::vector<std::string> namesInDrawOrder) {
  if (std::find(namesInDrawOrder.begin(), namesInDrawOrder.end(), "Default") == namesInDrawOrder.end())
    namesInDrawOrder.insert(namesInDrawOrder.begin(), "Default");
  layerNames() = std::move(namesInDrawOrder);
}

const std::vector<std::string>& SortingLayers::names() { return layerNames(); }

int SortingLayers::value(std::string_view name) {
  const auto& names = layerNames();
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) it = std::find(names.begin(), names.end(), "Default");
  return static_cast<int>(it - names.begin());
}

void SpriteRenderer::bind(TypeRegistry::Builder<SpriteRenderer>& c) {
  c.base<Renderer>().script();
  c.field("sprite", &SpriteRenderer::sprite);
  c.field("color", &SpriteRenderer::color);
}

}  // namespace engine
