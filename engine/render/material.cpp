/*
 * Builds materials from JSON-shaped values and keeps their named properties in one list, with
 * typed accessors for C++ and Value-based ones for scripts. Writes go through slot(), which finds,
 * retypes or appends an entry; reads go through find() and fall back to a default when the name is
 * missing or holds another kind. fromValue() fills a new material through the same setters, so a
 * file's "color" and a script's SetColor on "_Color" reach the same entry. A name has one entry
 * whatever its kind, so setting a float under a colour's name replaces the colour.
 */
#include "engine/render/material.h"

#include <cmath>

#include <fmt/format.h>

#include "engine/content/asset_package.h"
#include "engine/content/content_error.h"
#include "engine/ui/ui.h"

namespace engine {

namespace {

// Errors read as origin, place, problem. The place is a path of keys such as "/floats/_Glow", and
// an empty one, the document itself, prints as "/".
[[noreturn]] void fail(const std::string& origin, const std::string& place, const std::string& problem) {
  throw ContentError(fmt::format("{}: {}: {}", origin, place.empty() ? "/" : place, problem));
}

float number(const Value& v, const std::string& origin, const std::string& place) {
  if (!v.isNumber()) fail(origin, place, "expected a number, got " + std::string(kindName(v.kind())));
  const double d = v.asNumber();
  if (!std::isfinite(d)) fail(origin, place, "expected a finite number");
  return static_cast<float>(d);
}

std::string text(const Value& v, const std::string& origin, const std::string& place) {
  if (v.kind() != ValueKind::String) fail(origin, place, "expected a text, got " + std::string(kindName(v.kind())));
  return v.asString();
}

// [x], [x, y], [x, y, z] or [x, y, z, w]; `fill` is what the missing ones read as.
glm::vec4 numbers(const Value& v, std::size_t least, float fill, const std::string& origin, const std::string& place) {
  // The kind is tested first because asList() is meant for lists; the upper bound also keeps the
  // index below within the four components.
  if (v.kind() != ValueKind::List || v.asList().size() < least || v.asList().size() > 4)
    fail(origin, place, least == 3 ? "expected [r, g, b] or [r, g, b, a]" : "expected a list of one to four numbers");
  // The fill goes to w alone, while y and z start at 0. With fill 1 the colour [1, 0.5, 0] becomes
  // (1, 0.5, 0, 1); with fill 0 the vector [2] becomes (2, 0, 0, 0).
  glm::vec4 out(0, 0, 0, fill);
  const ValueList& list = v.asList();
  for (std::size_t i = 0; i < list.size(); ++i) out[static_cast<int>(i)] = number(list[i], origin, place + "/" + std::to_string(i));
  return out;
}

Color toColor(glm::vec4 v) { return {v.x, v.y, v.z, v.w}; }

// Calls f with the name, the value and the entry's own place, so an error inside f points at the
// entry and not at the whole map.
template <class F>
void eachEntry(const Value& v, const std::string& origin, const std::string& place, F&& f) {
  if (v.kind() != ValueKind::Map) fail(origin, place, "expected an object of property names");
  for (const auto& [key, value] : v.asMap()) {
    const std::string name = key.asString();
    if (name.empty()) fail(origin, place, "a property name is empty");
    f(name, value, place + "/" + name);
  }
}

}  // namespace

// clone() and fromValue() get their objects here too, so theirs also carry the registered type.
std::shared_ptr<Material> Material::create(std::string name, std::string shader) {
  auto m = std::make_shared<Material>(Token{});
  m->setType(registry().find<Material>());
  m->name = std::move(name);
  m->shader = std::move(shader);
  return m;
}

std::shared_ptr<Material> Material::clone(std::string newName) const {
  auto m = create(std::move(newName), shader);
  m->renderQueue = renderQueue;
  // Copies the entries, so later writes to either material leave the other alone, but a sprite
  // held by an entry stays shared between both.
  m->properties_ = properties_;
  return m;
}

std::shared_ptr<Material> Material::parse(std::string_view text, const std::string& file, const std::string& defaultName) {
  return fromValue(jsonToGenericValue(parseJsonContent(text, file)), file, defaultName);
}

std::shared_ptr<Material> Material::fromValue(const Value& v, const std::string& origin, const std::string& defaultName) {
  if (v.kind() != ValueKind::Map) fail(origin, "", "a material is an object (\"shader\", \"color\", \"floats\", ...)");
  auto m = create(defaultName);
  // "color" writes the same entry as "_Color" under "colors", and "mainTexture" the same as
  // "_MainTex" under "textures"; when a file has both, the one visited later wins.
  for (const auto& [k, value] : v.asMap()) {
    const std::string key = k.asString();
    const std::string at = "/" + key;
    if (key == "name") {
      m->name = text(value, origin, at);
    } else if (key == "shader") {
      m->shader = text(value, origin, at);
    } else if (key == "renderQueue") {
      // The kind check comes first so that asInt() is reached for integers alone; both ends, -1
      // and 5000, are accepted.
      if (value.kind() != ValueKind::Int || value.asInt() < -1 || value.asInt() > 5000)
        fail(origin, at, "expected an integer from -1 to 5000");
      m->renderQueue = static_cast<int>(value.asInt());
    } else if (key == "color") {
      m->setColor(toColor(numbers(value, 3, 1, origin, at)));
    } else if (key == "mainTexture") {
      m->setMainTexture(text(value, origin, at));
    } else if (key == "floats") {
      eachEntry(value, origin, at, [&](const std::string& n, const Value& e, const std::string& p) { m->SetFloat(n, number(e, origin, p)); });
    } else if (key == "colors") {
      eachEntry(value, origin, at, [&](const std::string& n, const Value& e, const std::string& p) {
        m->SetColor(n, toColor(numbers(e, 3, 1, origin, p)));
      });
    } else if (key == "vectors") {
      eachEntry(value, origin, at, [&](const std::string& n, const Value& e, const std::string& p) { m->SetVector(n, numbers(e, 1, 0, origin, p)); });
    } else if (key == "textures") {
      eachEntry(value, origin, at, [&](const std::string& n, const Value& e, const std::string& p) { m->SetTexture(n, text(e, origin, p)); });
    } else {
      // An unknown key fails the whole load, so a misspelt one is reported instead of silently
      // losing its setting.
      fail(origin, at, "unknown key (known: name, shader, renderQueue, color, mainTexture, floats, colors, vectors, textures)");
    }
  }
  return m;
}

void Material::installDecoder() {
  AssetDecoders::set(AssetKind::Material, [](const AssetSource& source) {
    std::shared_ptr<Material> m = parse(source.bytes, source.origin, source.name);
    DecodedAsset d;
    // The raw pointer must be taken before the next line moves m away, since get() on the
    // moved-from pointer would give null.
    d.object = m.get();
    d.owner = std::move(m);
    return d;
  });
}

// A linear search by exact name. The pointer goes stale when slot() appends an entry, because the
// vector may reallocate.
const Material::Property* Material::find(std::string_view property) const {
  for (const Property& p : properties_)
    if (p.name == property) return &p;
  return nullptr;
}

// Returns the entry for writing, creating it when missing. Use the reference at once: the next
// append may invalidate it.
Material::Property& Material::slot(std::string_view property, Kind kind) {
  for (Property& p : properties_)
    if (p.name == property) {
      // A change of kind replaces the whole entry, so no old number, texture name or sprite
      // survives under the new kind. With the same kind the old contents stay, and the setter must
      // overwrite them.
      if (p.kind != kind) p = Property{p.name, kind};
      return p;
    }
  return properties_.emplace_back(Property{std::string(property), kind});
}

float Material::GetFloat(std::string_view property) const {
  const Property* p = find(property);
  return p && p->kind == Kind::Float ? p->value.x : 0.0f;
}

void Material::SetFloat(std::string_view property, float value) { slot(property, Kind::Float).value = glm::vec4(value, 0, 0, 0); }

Color Material::GetColor(std::string_view property) const {
  const Property* p = find(property);
  return p && p->kind == Kind::Color ? toColor(p->value) : Color{1, 1, 1, 1};
}

void Material::SetColor(std::string_view property, Color value) {
  slot(property, Kind::Color).value = glm::vec4(value.r, value.g, value.b, value.a);
}

glm::vec4 Material::GetVector(std::string_view property) const {
  const Property* p = find(property);
  return p && p->kind == Kind::Vector ? p->value : glm::vec4(0);
}

void Material::SetVector(std::string_view property, glm::vec4 value) { slot(property, Kind::Vector).value = value; }

std::string Material::GetTextureName(std::string_view property) const {
  const Property* p = find(property);
  return p && p->kind == Kind::Texture ? p->texture : std::string();
}

const std::shared_ptr<Sprite>& Material::GetTextureSprite(std::string_view property) const {
  // The function returns a reference, so "no sprite" needs an object that outlives the call.
  static const std::shared_ptr<Sprite> none;
  const Property* p = find(property);
  return p && p->kind == Kind::Texture ? p->sprite : none;
}

void Material::SetTexture(std::string_view property, std::string textureName) {
  Property& p = slot(property, Kind::Texture);
  p.texture = std::move(textureName);
  // slot() keeps the old sprite of a texture entry, and textureValue() prefers a sprite to a name;
  // without this reset the former picture would still be returned.
  p.sprite.reset();
}

void Material::SetTexture(std::string_view property, std::shared_ptr<Sprite> sprite) {
  Property& p = slot(property, Kind::Texture);
  // The name is read before the sprite is moved from. A null sprite leaves an entry with an empty
  // name, for which HasProperty is still true.
  p.texture = sprite ? sprite->name() : std::string();
  p.sprite = std::move(sprite);
}

void Material::CopyPropertiesFromMaterial(Material* other) {
  if (!other || other == this) return;
  shader = other->shader;
  renderQueue = other->renderQueue;
  // Replaces the list and does not merge it: properties that this material alone had are gone
  // afterwards.
  properties_ = other->properties_;
}

Color Material::tint() const {
  Color c = color();
  // Looks the entry up itself because GetFloat reads a missing property as 0, which would make
  // materials without it invisible. With a colour alpha of 0.8 and a value of 0.5 the result is
  // 0.4; the product is not clamped.
  if (const Property* t = find("_Transparency"); t && t->kind == Kind::Float) c.a *= t->value.x;
  return c;
}

Value Material::vectorValue(std::string_view property) const {
  const glm::vec4 v = GetVector(property);
  return Value(ValueMap{{Value("x"), Value(v.x)}, {Value("y"), Value(v.y)}, {Value("z"), Value(v.z)}, {Value("w"), Value(v.w)}});
}

// The property is written at the very end, so input that throws leaves the old value in place.
void Material::setVectorValue(std::string_view property, const Value& v) {
  glm::vec4 out(0);
  switch (v.kind()) {
    case ValueKind::Vector2: out = glm::vec4(v.asVector2(), 0, 0); break;
    case ValueKind::Vector3: out = glm::vec4(v.asVector3(), 0); break;
    case ValueKind::Quaternion: {
      const glm::quat q = v.asQuaternion();
      out = glm::vec4(q.x, q.y, q.z, q.w);
      break;
    }
    case ValueKind::Color: {
      const Color c = v.asColor();
      out = glm::vec4(c.r, c.g, c.b, c.a);
      break;
    }
    case ValueKind::List:
      // numbers() reports bad input as a ContentError with a file place, which means nothing for a
      // script call, so it is turned into a BindingError.
      try {
        out = numbers(v, 1, 0, "SetVector", "");
      } catch (const ContentError&) {
        throw BindingError("SetVector: expected a list of one to four numbers");
      }
      break;
    case ValueKind::Map: {
      const char* names[] = {"x", "y", "z", "w"};
      for (int i = 0; i < 4; ++i)
        if (const Value* f = v.field(names[i])) out[i] = static_cast<float>(f->asNumber());
      break;
    }
    default: throw BindingError("SetVector: expected a vector, a colour, a list of numbers or a table {x, y, z, w}");
  }
  SetVector(property, out);
}

Value Material::textureValue(std::string_view property) const {
  const Property* p = find(property);
  if (!p || p->kind != Kind::Texture) return {};
  // A sprite wins over the name and is handed out by its id; an entry with neither reads as nil,
  // like a missing one.
  if (p->sprite) return Value(p->sprite->id());
  return p->texture.empty() ? Value() : Value(p->texture);
}

void Material::setTextureValue(std::string_view property, const Value& v) {
  if (v.isNil()) {
    // Nil clears the texture but keeps the entry, so the property still exists and reads back as
    // nil.
    SetTexture(property, std::string());
  } else if (v.kind() == ValueKind::String) {
    SetTexture(property, v.asString());
  } else if (Sprite* s = ValueTraits<Sprite*>::from(v)) {
    // The material takes shared ownership, so the sprite lives at least as long as the entry holds
    // it.
    SetTexture(property, s->shared_from_this());
  } else {
    throw BindingError("SetTexture: expected a texture name or a sprite");
  }
}

void Material::bind(TypeRegistry::Builder<Material>& c) {
  c.base<Object>().script();
  c.field("name", &Material::name, Script);
  c.field("shader", &Material::shader, Script);
  c.field("renderQueue", &Material::renderQueue, Script);
  c.property("color", &Material::color, &Material::setColor);
  c.property("mainTexture", &Material::mainTexture, &Material::setMainTexture);
  c.method("HasProperty", &Material::HasProperty);
  c.method("GetFloat", &Material::GetFloat);
  c.method("SetFloat", &Material::SetFloat);
  c.method("GetInt", &Material::GetInt);
  c.method("SetInt", &Material::SetInt);
  c.method("GetColor", &Material::GetColor);
  c.method("SetColor", &Material::SetColor);
  // Scripts get the Value forms of the vector and texture accessors under the plain names.
  // SetTexture is also overloaded in C++, so its bare address would be ambiguous here.
  c.method("GetVector", &Material::vectorValue);
  c.method("SetVector", &Material::setVectorValue);
  c.method("GetTexture", &Material::textureValue);
  c.method("SetTexture", &Material::setTextureValue);
  c.method("CopyPropertiesFromMaterial", &Material::CopyPropertiesFromMaterial);
}

}  // namespace engine
