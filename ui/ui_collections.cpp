/*
 * Implements two lookup components: sprites by name, and components by index with an optional type
 * check. An unknown sprite name gives null, whereas a bad index, an unknown class name or a wrong
 * type throws.
 */
#include "ui/ui_collections.h"

#include <fmt/format.h>

namespace ui {

namespace {
// Names in content resolve as an Image's sprite name does.
std::shared_ptr<engine::Sprite> spriteNamed(const std::string& name) {
  // A temporary Image does the lookup; the returned shared pointer keeps the sprite alive after it
  // is gone.
  engine::Image probe;
  probe.setSpriteName(name);
  return probe.sprite();
}
}  // namespace

engine::Sprite* SpriteCollection::Get(const std::string& name) const {
  // Skips empty slots, and the first match wins when names repeat. The list still owns the
  // returned sprite.
  for (const auto& s : _list)
    if (s && s->name() == name) return s.get();
  return nullptr;
}

void SpriteCollection::bind(engine::TypeRegistry::Builder<SpriteCollection>& c) {
  c.base<engine::Component>();
  c.property(
      "_list",
      [](const SpriteCollection* s) {
        engine::ValueList out;
        // An empty slot is written as an empty value, so positions survive.
        for (const auto& sprite : s->_list) out.push_back(sprite ? engine::Value(sprite->id()) : engine::Value());
        return out;
      },
      [](SpriteCollection* s, const engine::ValueList& list) {
        s->_list.clear();
        for (const engine::Value& v : list) {
          // Takes a name or a sprite; whatever is neither becomes an empty slot, so the list keeps
          // the input's length and order.
          if (v.kind() == engine::ValueKind::String) {
            s->_list.push_back(spriteNamed(v.asString()));
          } else if (auto* sprite = engine::ValueTraits<engine::Sprite*>::from(v)) {
            s->_list.push_back(sprite->shared_from_this());
          } else {
            s->_list.push_back(nullptr);
          }
        }
      },
      engine::Serialized);
  c.method("Get", &SpriteCollection::Get);
}

engine::Component* UIComponentCollection::Get(int index) const {
  // Negative numbers are ruled out before the cast to an unsigned type. With 3 components, 0 to 2
  // pass, while -1 and 3 throw.
  if (index < 0 || static_cast<std::size_t>(index) >= components.size())
    throw std::out_of_range(fmt::format("index {} is outside the {} components", index, components.size()));
  return components[static_cast<std::size_t>(index)].get();
}

engine::Component* UIComponentCollection::Get(int index, const std::string& typeName) const {
  engine::Component* c = Get(index);
  // An empty slot returns null before the type name is even looked up.
  if (!c) return nullptr;
  const engine::TypeInfo* want = engine::registry().find(typeName);
  if (!want) throw std::invalid_argument("no class named " + typeName);
  // Asks isA instead of comparing names; a component without type information is refused.
  if (!c->type() || !c->type()->isA(*want))
    throw std::logic_error(fmt::format("component {} is a {}, not a {}", index,
                                       c->type() ? c->type()->name : std::string("component"), typeName));
  return c;
}

void UIComponentCollection::bind(engine::TypeRegistry::Builder<UIComponentCollection>& c) {
  c.base<engine::Component>().script();
  c.field("components", &UIComponentCollection::components);
  c.method("Get", static_cast<engine::Component* (UIComponentCollection::*)(int) const>(&UIComponentCollection::Get));
  c.method("Get", static_cast<engine::Component* (UIComponentCollection::*)(int, const std::string&) const>(
                      &UIComponentCollection::Get));
}

}  // namespace ui
