#include "frame/object_collection.h"

#include <fmt/format.h>

#include "engine/core/log.h"

namespace frame {

engine::Object* ObjectCollection::Get(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= objects.size()) {
    engine::log::warn("ObjectCollection: index {} is outside the {} objects of {}", index, objects.size(),
                      gameObject() ? gameObject()->name() : std::string("a detached collection"));
    return nullptr;
  }
  return objects[static_cast<std::size_t>(index)].get();
}

void ObjectCollection::wrongType(int index, const engine::Object* found, const std::type_info& wanted) const {
  throw std::logic_error(fmt::format("ObjectCollection: object {} is a {}, not a {}", index,
                                     found->type() ? found->type()->name : std::string("object"), wanted.name()));
}

void ObjectCollection::bind(engine::TypeRegistry::Builder<ObjectCollection>& c) {
  c.base<engine::Component>().script();
  c.field("objects", &ObjectCollection::objects);
  // Only references and empty slots are objects: content that puts a number or a text in the list is
  // refused by the loader rather than read as an empty slot.
  engine::FieldInfo& field = c.info().fields.back();
  field.set = [plain = field.set](engine::Object* self, const engine::Value& v) {
    if (v.kind() != engine::ValueKind::List) return false;
    for (const engine::Value& e : v.asList())
      if (!e.isNil() && e.kind() != engine::ValueKind::Object) return false;
    return plain(self, v);
  };
  c.method("Get", static_cast<engine::Object* (ObjectCollection::*)(int) const>(&ObjectCollection::Get));
}

}  // namespace frame
