/*
 * Describes components, behaviours, game objects and transforms to the type registry, which
 * scripts and saved content go through. Each bind names its base class first, then its properties
 * and methods; a property given no setter is read only. Calls that need a type at run time take
 * its name and answer with object ids. registerCoreTypes adds these classes, and their common
 * base, to the registry once.
 */
#include "engine/core/core_types.h"

#include "engine/core/game_object.h"

namespace engine {

void Component::bind(TypeRegistry::Builder<Component>& c) {
  c.base<Object>().script();
  c.property("gameObject", &Component::gameObject);
  c.property("transform", &Component::transform);
}

void Behaviour::bind(TypeRegistry::Builder<Behaviour>& c) {
  c.base<Component>().script();
  c.property("enabled", &Behaviour::enabled, &Behaviour::setEnabled, Serialized | Script);
  c.property("isActiveAndEnabled", &Behaviour::isActiveAndEnabled);
}

void GameObject::bind(TypeRegistry::Builder<GameObject>& c) {
  c.base<Object>().script();
  c.property("name", &GameObject::name, &GameObject::setName, Serialized | Script);
  c.property("tag", &GameObject::tag, &GameObject::setTag, Serialized | Script);
  c.property("layer", &GameObject::layer, &GameObject::setLayer, Serialized | Script);
  // Saved as "active"; scripts read activeSelf and call SetActive.
  c.property("active", &GameObject::activeSelf, &GameObject::SetActive, Serialized);
  c.property("activeSelf", &GameObject::activeSelf);
  c.property("activeInHierarchy", &GameObject::activeInHierarchy);
  c.property("transform", &GameObject::transform);
  c.method("SetActive", &GameObject::SetActive);
  // Components by type name; scripts may pass the class table instead (the binder turns it into its name).
  c.method("GetComponent", static_cast<Component* (GameObject::*)(std::string_view) const>(&GameObject::GetComponent));
  // Raw because the class to add is known only by the name in the first argument. The new
  // component goes back as its id, not as a pointer.
  c.rawMethod("AddComponent", [](Object* self, std::span<const Value> args) -> ValueList {
    const TypeInfo* type = args.empty() ? nullptr : registry().find(args[0].asString());
    // Covers a missing argument, an unknown name, a class that is no component and one without a
    // factory. The message says nil when there was no argument to describe.
    if (!type || !type->isComponent || !type->factory)
      throw BindingError("AddComponent: not a component class: " + (args.empty() ? std::string("nil") : args[0].describe()));
    return {Value(static_cast<GameObject*>(self)->AddComponent(*type)->id())};
  }, false);
  // The ids are wrapped in a single Value, so the caller receives one list instead of many
  // results. An unknown type name gives an empty list, where AddComponent throws.
  c.rawMethod("GetComponents", [](Object* self, std::span<const Value> args) -> ValueList {
    const TypeInfo* type = args.empty() ? nullptr : registry().find(args[0].asString());
    ValueList found;
    if (type)
      for (Component* component : static_cast<GameObject*>(self)->GetComponents(*type)) found.push_back(Value(component->id()));
    return {Value(std::move(found))};
  }, false);
  // Neither form of New names a parent, so GameObject::create puts the object into the active
  // scene.
  c.staticMethod("New", +[] { return GameObject::create(); });
  c.staticMethod("New", +[](std::string name) { return GameObject::create(std::move(name)); });
  c.staticMethod("Find", +[](std::string name) { return GameObject::Find(name); });
  c.staticMethod("FindWithTag", +[](std::string tag) { return GameObject::FindWithTag(tag); });
  // A delay the script leaves out counts as 0.
  c.staticMethod("Destroy", +[](Object* object, std::optional<double> delay) {
    Destroy(object, static_cast<float>(delay.value_or(0.0)));
  });
  c.staticMethod("DontDestroyOnLoad", +[](GameObject* object) { DontDestroyOnLoad(object); });
}

void Transform::bind(TypeRegistry::Builder<Transform>& c) {
  c.base<Component>().script();
  c.property("localPosition", &Transform::localPosition, &Transform::setLocalPosition, Serialized | Script);
  // Content gives rotations as Euler angles; scripts may use either form.
  c.property("localEulerAngles", &Transform::localEulerAngles, &Transform::setLocalEulerAngles, Serialized | Script);
  c.property("localRotation", &Transform::localRotation, &Transform::setLocalRotation);
  c.property("localScale", &Transform::localScale, &Transform::setLocalScale, Serialized | Script);
  c.property("position", &Transform::position, &Transform::setPosition);
  c.property("rotation", &Transform::rotation, &Transform::setRotation);
  c.property("eulerAngles", &Transform::eulerAngles, &Transform::setEulerAngles);
  // No setter: the value is the product of the scales up the parent chain, and changes through
  // localScale.
  c.property("lossyScale", &Transform::lossyScale);
  // Assigning the parent passes true for worldPositionStays, so the object keeps its place in the
  // world.
  c.property("parent", &Transform::parent, [](Transform* t, Transform* p) { t->SetParent(p, true); });
  c.property("childCount", [](const Transform* t) { return static_cast<int>(t->childCount()); });
  c.method("SetParent", static_cast<void (Transform::*)(Transform*, bool)>(&Transform::SetParent));
  c.method("GetChild", &Transform::GetChild);
  c.method("Find", &Transform::Find);
  c.method("GetSiblingIndex", &Transform::GetSiblingIndex);
  c.method("SetSiblingIndex", &Transform::SetSiblingIndex);
  c.method("SetAsFirstSibling", &Transform::SetAsFirstSibling);
  c.method("SetAsLastSibling", &Transform::SetAsLastSibling);
  c.method("IsChildOf", &Transform::IsChildOf);
  c.method("TransformPoint", &Transform::TransformPoint);
  c.method("InverseTransformPoint", &Transform::InverseTransformPoint);
  c.method("Translate", &Transform::Translate);
}

void registerCoreTypes() {
  // Later calls return here, so the classes are not added a second time.
  static bool done = false;
  if (done) return;
  done = true;
  TypeRegistry& r = registry();
  // Each base is added ahead of the classes that name it in bind, so keep this order when adding a
  // class.
  r.add<Object>("Object");
  r.add<Component>("Component");
  r.add<Behaviour>("Behaviour");
  r.add<GameObject>("GameObject");
  r.add<Transform>("Transform");
}

}  // namespace engine
