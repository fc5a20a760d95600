/*
 * Answers lookups in the class and enum registry, creates instances, checks values against
 * declared types and words signatures for errors. Member searches climb the base chain from the
 * class itself. Type checks on objects go through the same registry, so a class must be registered
 * before its objects can match.
 */
#include "engine/core/type_registry.h"

#include <fmt/format.h>

namespace engine {

TypeRegistry& registry() {
  static TypeRegistry instance;
  return instance;
}

const FieldInfo* TypeInfo::findField(std::string_view field) const {
  // The first match wins, so a derived field hides a base field of the same name.
  for (const TypeInfo* t = this; t; t = t->base)
    for (const FieldInfo& f : t->fields)
      if (f.name == field) return &f;
  return nullptr;
}

std::vector<const MethodInfo*> TypeInfo::findMethods(std::string_view method) const {
  std::vector<const MethodInfo*> out;
  for (const TypeInfo* t = this; t; t = t->base)
    for (const MethodInfo& m : t->methods)
      if (m.name == method) out.push_back(&m);
  return out;
}

EnumInfo& TypeRegistry::addEnum(std::string name, std::vector<std::pair<std::string, std::int64_t>> values) {
  // A repeated name keeps the first registration and ignores the new values.
  if (auto it = enumsByName_.find(name); it != enumsByName_.end()) return *it->second;
  auto info = std::make_unique<EnumInfo>(EnumInfo{name, std::move(values)});
  // Taken before the pointer moves into the map; the heap object stays put, so the reference and
  // the enumOrder_ entry remain valid.
  EnumInfo& ref = *info;
  enumOrder_.push_back(info.get());
  enumsByName_[std::move(name)] = std::move(info);
  return ref;
}

const TypeInfo* TypeRegistry::find(std::string_view name) const {
  auto it = byName_.find(std::string(name));
  return it == byName_.end() ? nullptr : it->second.get();
}

const TypeInfo* TypeRegistry::find(std::type_index type) const {
  auto it = byType_.find(type);
  return it == byType_.end() ? nullptr : it->second;
}

const EnumInfo* TypeRegistry::findEnum(std::string_view name) const {
  auto it = enumsByName_.find(std::string(name));
  return it == enumsByName_.end() ? nullptr : it->second.get();
}

std::unique_ptr<Object> TypeRegistry::create(const TypeInfo& type) const {
  if (!type.factory) return nullptr;
  auto o = type.factory();
  // valueAccepts reads this type later; an object without one fails any check for a specific
  // class.
  o->setType(&type);
  return o;
}

bool valueAccepts(const TypeRef& t, const Value& v) {
  if (t.any) return true;
  // Nil is settled here, so the cases below see only real values.
  if (v.isNil()) return t.optional;
  switch (t.kind) {
    case ValueKind::Int:
    case ValueKind::Number: return v.isNumber();
    case ValueKind::Vector2:
    // Either vector size passes for the other.
    case ValueKind::Vector3: return v.kind() == ValueKind::Vector2 || v.kind() == ValueKind::Vector3;
    case ValueKind::Object: {
      if (v.kind() != ValueKind::Object) return false;
      if (t.objectType == typeid(void)) return true;
      const Object* o = ObjectTable::find(v.asObject());
      // A destroyed object is passed on as missing; the member decides what that means.
      if (!o) return true;
      const TypeInfo* want = registry().find(t.objectType);
      // An unregistered expected class also refuses the value.
      return want && o->type() && o->type()->isA(*want);
    }
    default: return v.kind() == t.kind;
  }
}

std::string typeRefName(const TypeRef& t) {
  if (t.any) return "any";
  if (t.kind == ValueKind::Object && t.objectType != typeid(void)) {
    if (const TypeInfo* info = registry().find(t.objectType)) return info->name;
  }
  return std::string(kindName(t.kind));
}

std::string signature(const TypeInfo& type, const MethodInfo& method) {
  // Raw methods declare no params, so an empty list would wrongly suggest they take no arguments.
  if (method.raw) return fmt::format("{}.{}(...)", type.name, method.name);
  std::string params;
  for (const TypeRef& p : method.params) {
    if (!params.empty()) params += ", ";
    params += typeRefName(p);
  }
  return fmt::format("{}.{}({})", type.name, method.name, params);
}

}  // namespace engine
