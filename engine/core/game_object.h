// Scene objects, their components and behaviours, and the transform hierarchy.
//
// Ownership: a scene owns its root objects, a transform owns its children's objects, an object owns its
// components. Everything else holds `Ref`s, which read as missing once the target is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/object.h"
#include "engine/core/type_registry.h"

namespace engine {

class GameObject;
class Transform;
class Scene;
class World;

// Something attached to a scene object. Plain components have no hooks; behaviours do.
class Component : public Object {
 public:
  GameObject* gameObject() const { return gameObject_; }
  Transform* transform() const;
  static void bind(TypeRegistry::Builder<Component>& c);

 protected:
  friend class GameObject;
  friend class World;
  // Called once the component knows its object, before any hook.
  virtual void attached() {}
  // Hooks run by the engine; plain components ignore them.
  virtual void runAwake() {}
  virtual void activeChanged(bool /*nowActive*/) {}
  virtual void runDestroy() {}

 private:
  GameObject* gameObject_ = nullptr;
};

// A component with an enabled flag and the engine's hooks, run in this order:
// Awake (inside AddComponent when the object is active, else at its first activation), OnEnable,
// Start (before its first Update), Update, LateUpdate each frame, OnDisable, OnDestroy.
class Behaviour : public Component {
 public:
  ~Behaviour() override;

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // Enabled and on an object active in the hierarchy.
  bool isActiveAndEnabled() const;
  // Creation sequence: per-frame hooks run in this order.
  std::uint64_t creationOrder() const { return order_; }
  static void bind(TypeRegistry::Builder<Behaviour>& c);

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationFocus(bool /*focused*/) {}
  virtual void OnApplicationQuit() {}

 protected:
  // A behaviour that overrides Update or LateUpdate says so here, so idle behaviours cost no frame time.
  enum Hooks : std::uint8_t { NoFrameHooks = 0, UpdateHook = 1, LateUpdateHook = 2 };
  explicit Behaviour(std::uint8_t hooks = UpdateHook | LateUpdateHook);

 private:
  friend class World;
  void runAwake() override;
  void activeChanged(bool nowActive) override;
  void runDestroy() override;
  void enter();  // becomes active and enabled
  void leave();  // stops being active and enabled

  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool running_ = false;  // OnEnable ran and OnDisable has not
  bool destroyed_ = false;
  std::uint8_t hooks_;
  std::uint64_t order_;
  std::int64_t frameSlot_[2] = {-1, -1};  // positions in the world's update and late-update lists
};

class GameObject : public Object {
 public:
  // Makes an object at the root of the world's active scene (or under `parent`).
  static GameObject* create(std::string name = "GameObject", GameObject* parent = nullptr);
  // An object in no scene (inactive, no hooks run) for loaders to fill before placing it.
  static std::unique_ptr<GameObject> createDetached(std::string name = "GameObject");
  // Puts a detached object under `parent` or at the end of the active scene's roots; hooks of newly
  // active components run now.
  static GameObject* place(std::unique_ptr<GameObject> object, GameObject* parent = nullptr);
  ~GameObject() override;

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void setTag(std::string tag) { tag_ = std::move(tag); }
  int layer() const { return layer_; }
  void setLayer(int layer) { layer_ = layer; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  Transform* transform() const { return transform_; }
  Scene* scene() const { return scene_; }

  // Attaches a new component; for an active object its Awake and OnEnable run before this returns.
  template <class T>
  T* AddComponent() {
    auto c = std::make_unique<T>();
    c->setType(registry().find<T>());
    return static_cast<T*>(attach(std::move(c)));
  }
  Component* AddComponent(const TypeInfo& type);
  Component* attach(std::unique_ptr<Component> component);

  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyRequested()) return t;
    return nullptr;
  }
  Component* GetComponent(const TypeInfo& type) const;
  Component* GetComponent(std::string_view typeName) const;
  std::vector<Component*> GetComponents(const TypeInfo& type) const;
  // Searches this object and its descendants, depth first; inactive ones only when asked.
  Component* GetComponentInChildren(const TypeInfo& type, bool includeInactive = false) const;
  std::vector<Component*> GetComponentsInChildren(const TypeInfo& type, bool includeInactive = false) const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (const TypeInfo* t = registry().find<T>()) return static_cast<T*>(GetComponentInChildren(*t, includeInactive));
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // The first active object with this name ("a/b" paths search below a root named a), or null.
  static GameObject* Find(std::string_view name);
  static GameObject* FindWithTag(std::string_view tag);
  static std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);

  static void bind(TypeRegistry::Builder<GameObject>& c);

 private:
  friend class Transform;
  friend class Scene;
  friend class World;
  GameObject();
  void updateActiveInHierarchy(bool parentActive);
  void setSceneRecursive(Scene* scene);

  std::string name_ = "GameObject";
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = false;
  Transform* transform_ = nullptr;
  Scene* scene_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
};

// Position, rotation and scale relative to the parent, and the ordered children.
class Transform : public Component {
 public:
  Transform* parent() const { return parent_; }
  // Keeps the world placement unless `worldPositionStays` is false. Refuses cycles.
  void SetParent(Transform* parent, bool worldPositionStays = true);

  std::size_t childCount() const { return children_.size(); }
  Transform* GetChild(std::size_t index) const;
  // A descendant by "a/b/c" path, or null.
  Transform* Find(std::string_view path) const;
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();
  Transform* root() const;
  bool IsChildOf(const Transform* ancestor) const;

  glm::vec3 localPosition() const { return localPosition_; }
  void setLocalPosition(glm::vec3 p) { localPosition_ = p; }
  glm::quat localRotation() const { return localRotation_; }
  void setLocalRotation(glm::quat q) { localRotation_ = glm::normalize(q); }
  glm::vec3 localScale() const { return localScale_; }
  void setLocalScale(glm::vec3 s) { localScale_ = s; }
  // Euler angles in degrees, applied Z, then X, then Y (the engine convention).
  glm::vec3 localEulerAngles() const;
  void setLocalEulerAngles(glm::vec3 degrees);

  glm::vec3 position() const;
  void setPosition(glm::vec3 p);
  glm::quat rotation() const;
  void setRotation(glm::quat q);
  glm::vec3 eulerAngles() const;
  void setEulerAngles(glm::vec3 degrees);
  glm::vec3 lossyScale() const;

  glm::mat4 localToWorldMatrix() const;
  glm::mat4 worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }
  glm::vec3 TransformPoint(glm::vec3 p) const;
  glm::vec3 InverseTransformPoint(glm::vec3 p) const;
  void Translate(glm::vec3 delta) { localPosition_ += delta; }

  static glm::quat eulerToQuat(glm::vec3 degrees);
  static glm::vec3 quatToEuler(glm::quat q);
  static void bind(TypeRegistry::Builder<Transform>& c);

 private:
  friend class GameObject;
  friend class Scene;
  friend class World;
  glm::mat4 localMatrix() const;
  // Moves the child's ownership out of this transform's list.
  std::unique_ptr<GameObject> release(GameObject* child);

  Transform* parent_ = nullptr;
  std::vector<std::unique_ptr<GameObject>> children_;
  glm::vec3 localPosition_{0.0f};
  glm::quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 localScale_{1.0f};
};

// Destroys an object or component at the end of the frame (after `delay` seconds of game time when
// given). Destroying an object destroys its descendants.
void Destroy(Object* object, float delay = 0.0f);
// Destroys now: hooks run and the object is gone before this returns.
void DestroyImmediate(Object* object);
// Keeps a root object (and its descendants) across scene loads.
void DontDestroyOnLoad(GameObject* object);

}  // namespace engine
