// Scene-assigned lists for scripts and views: sprites looked up by name, and components by index.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/ui/ui.h"

namespace ui {

class SpriteCollection : public engine::Component {
 public:
  // Content names the sprites (resolved through the engine's sprite source) or hands them over.
  std::vector<std::shared_ptr<engine::Sprite>> _list;

  // The first sprite named `name`, or nothing.
  engine::Sprite* Get(const std::string& name) const;
  const std::vector<std::shared_ptr<engine::Sprite>>& GetAll() const { return _list; }

  static void bind(engine::TypeRegistry::Builder<SpriteCollection>& c);
};

class UIComponentCollection : public engine::Component {
 public:
  std::vector<engine::Ref<engine::Component>> components;

  // The component at `index` (nothing for an empty slot or a destroyed component); an index outside
  // the list is an error (std::out_of_range, a script error for scripts).
  engine::Component* Get(int index) const;
  // The same as the class registered as `typeName`; a component of another class is an error.
  engine::Component* Get(int index, const std::string& typeName) const;
  template <class T>
  T* Get(int index) const {
    engine::Component* c = Get(index);
    if (!c) return nullptr;
    T* typed = dynamic_cast<T*>(c);
    if (!typed) throw std::logic_error("UIComponentCollection: component " + std::to_string(index) + " is not a " + typeid(T).name());
    return typed;
  }

  static void bind(engine::TypeRegistry::Builder<UIComponentCollection>& c);
};

}  // namespace ui
