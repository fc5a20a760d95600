// A scene component that hands the objects set up in the scene to scripts by index. `objects` is a
// saved field: a list of references (to scene objects or components) in the scene file.
#pragma once

#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/type_registry.h"

namespace frame {

class ObjectCollection : public engine::Component {
 public:
  std::vector<engine::Ref<engine::Object>> objects;

  // The object at `index`; nothing for an empty slot, a destroyed object or an index outside the list
  // (the last logged).
  engine::Object* Get(int index) const;
  // The same as a T; an object of another class is a programming error (std::logic_error).
  template <class T>
  T* Get(int index) const;

  static void bind(engine::TypeRegistry::Builder<ObjectCollection>& c);

 private:
  [[noreturn]] void wrongType(int index, const engine::Object* found, const std::type_info& wanted) const;
};

template <class T>
T* ObjectCollection::Get(int index) const {
  engine::Object* found = Get(index);
  if (!found) return nullptr;
  T* typed = dynamic_cast<T*>(found);
  if (!typed) wrongType(index, found, typeid(T));
  return typed;
}

}  // namespace frame
