/*
 * Runs the object tree: a game object owns its components and, through its transform, its
 * children, while a scene owns the roots. Activity flows down from place, SetActive and SetParent
 * through updateActiveInHierarchy to each component's activeChanged, where behaviours wake and
 * enter or leave the world's frame lists. World placement is worked out from local values up the
 * parent chain on every call. Searches walk the current world's scenes, and destruction requests
 * are handed to that world.
 */
#define GLM_ENABLE_EXPERIMENTAL
#include "engine/core/game_object.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/euler_angles.hpp>

#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"

namespace engine {

namespace {
// Each behaviour takes the next number when constructed, so order_ rises with creation.
std::uint64_t nextCreationOrder = 1;

// The walk starts at t itself, so a transform counts as its own ancestor. SetParent relies on this
// to refuse an object as its own parent, and IsChildOf answers true for the transform itself.
bool isAncestor(const Transform* ancestor, const Transform* t) {
  for (; t; t = t->parent())
    if (t == ancestor) return true;
  return false;
}
}  // namespace

// ---- Component ----

Transform* Component::transform() const { return gameObject_ ? gameObject_->transform() : nullptr; }

// ---- Behaviour ----

Behaviour::Behaviour(std::uint8_t hooks) : hooks_(hooks), order_(nextCreationOrder++) {}

// The frame lists are handed a plain pointer, so it is taken out here even if leave() never ran. A
// behaviour may also die when no world is current.
Behaviour::~Behaviour() {
  if (World* w = World::currentOrNull()) w->removeFromFrameLists(this);
}

bool Behaviour::isActiveAndEnabled() const {
  return enabled_ && gameObject() && gameObject()->activeInHierarchy() && !destroyed_;
}

void Behaviour::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Before Awake, or while the object is inactive, only the flag changes; runAwake or
  // activeChanged reads it later and enters then.
  if (destroyed_ || !gameObject() || !gameObject()->activeInHierarchy() || !awoken_) return;
  if (enabled)
    enter();
  else
    leave();
}

void Behaviour::runAwake() {
  if (awoken_ || destroyed_) return;
  // Set before the hook, so an activation from inside Awake cannot run it twice. Such an
  // activation may already have called enter(), which is why running_ is tested below.
  awoken_ = true;
  Awake();
  // Awake may have deactivated the object or disabled this behaviour.
  if (enabled_ && !running_ && !destroyed_ && gameObject()->activeInHierarchy()) enter();
}

void Behaviour::activeChanged(bool nowActive) {
  if (destroyed_) return;
  if (nowActive) {
    if (!awoken_) {
      runAwake();
      return;
    }
    if (enabled_ && !running_) enter();
  } else if (running_) {
    leave();
  }
}

void Behaviour::enter() {
  // Set before OnEnable, so if that hook deactivates the object, activeChanged sees a running
  // behaviour and takes it off the lists again.
  running_ = true;
  World& w = World::current();
  w.addToFrameLists(this, hooks_);
  if (!started_) w.queueStart(this);
  OnEnable();
}

void Behaviour::leave() {
  // Cleared before OnDisable, so a hook that deactivates the object does not cause a second
  // leave().
  running_ = false;
  World::current().removeFromFrameLists(this);
  // A failing hook is logged: the behaviour is out of the frame either way.
  try {
    OnDisable();
  } catch (const std::exception& e) {
    log::error("OnDisable of {} failed: {}", type() ? type()->name : std::string("a component"), e.what());
  }
}

void Behaviour::runDestroy() {
  if (destroyed_) return;
  if (running_) leave();
  // Set after leave(), so OnDisable comes before OnDestroy, and before OnDestroy, so switching the
  // object from that hook has no effect on this behaviour. One that never woke gets no OnDestroy.
  destroyed_ = true;
  // A failing hook is logged: the destruction goes on, so nothing is left half destroyed.
  if (awoken_) {
    try {
      OnDestroy();
    } catch (const std::exception& e) {
      log::error("OnDestroy of {} failed: {}", type() ? type()->name : std::string("a component"), e.what());
    }
  }
}

// ---- GameObject ----

GameObject::GameObject() {
  setType(registry().find<GameObject>());
  // The transform takes slot 0 of the components, and AddComponent refuses to make another.
  auto t = std::make_unique<Transform>();
  t->setType(registry().find<Transform>());
  transform_ = t.get();
  t->gameObject_ = this;
  components_.push_back(std::move(t));
}

// Components are popped from the back down to the transform in slot 0, which is still there while
// the others are destroyed.
GameObject::~GameObject() {
  // Children go first so nothing below this object outlives it.
  if (transform_) {
    while (!transform_->children_.empty()) transform_->children_.pop_back();
  }
  while (components_.size() > 1) components_.pop_back();
}

// Without a scene the object is not active in the hierarchy, so components and children can be
// added without waking until place() runs.
std::unique_ptr<GameObject> GameObject::createDetached(std::string name) {
  std::unique_ptr<GameObject> go(new GameObject());
  go->name_ = std::move(name);
  return go;
}

GameObject* GameObject::create(std::string name, GameObject* parent) {
  return place(createDetached(std::move(name)), parent);
}

// Ownership moves to the parent's child list or the active scene. Links and scene are set before
// activation, because updateActiveInHierarchy keeps an object without a scene inactive and Awake
// hooks run inside it.
GameObject* GameObject::place(std::unique_ptr<GameObject> object, GameObject* parent) {
  GameObject* go = object.get();
  if (parent) {
    Transform* p = parent->transform();
    go->transform_->parent_ = p;
    p->children_.push_back(std::move(object));
    go->setSceneRecursive(parent->scene_);
    go->updateActiveInHierarchy(parent->activeInHierarchy_);
  } else {
    Scene& scene = World::current().activeScene();
    scene.adopt(std::move(object));
    go->setSceneRecursive(&scene);
    go->updateActiveInHierarchy(true);
  }
  return go;
}

void GameObject::setSceneRecursive(Scene* scene) {
  scene_ = scene;
  for (auto& child : transform_->children_) child->setSceneRecursive(scene);
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  Transform* p = transform_->parent_;
  // A root in a scene counts as having an active parent. For a detached object only activeSelf_
  // changes, and place() applies it later.
  bool parentActive = p ? p->gameObject()->activeInHierarchy_ : scene_ != nullptr;
  updateActiveInHierarchy(parentActive);
}

void GameObject::updateActiveInHierarchy(bool parentActive) {
  bool now = parentActive && activeSelf_ && scene_ != nullptr;
  // An unchanged state ends the walk, since everything below depends on it. If a parent is
  // switched off above a child that was already off, the child's subtree is not visited.
  if (now == activeInHierarchy_) return;
  // Set before the walk: a component added by a hook is woken by attach(), and when the loop
  // reaches it, activeChanged finds it already running.
  activeInHierarchy_ = now;
  // Hooks may add components or children: walk by index over what exists now.
  for (std::size_t i = 0; i < components_.size(); ++i) {
    Component* c = components_[i].get();
    if (!c->destroyRequested()) c->activeChanged(now);
    // A hook may have switched this object again; the newer call has done the rest.
    if (activeInHierarchy_ != now) return;
  }
  for (std::size_t i = 0; i < transform_->children_.size(); ++i) {
    transform_->children_[i]->updateActiveInHierarchy(now);
    if (activeInHierarchy_ != now) return;
  }
}

Component* GameObject::attach(std::unique_ptr<Component> component) {
  Component* c = component.get();
  c->gameObject_ = this;
  components_.push_back(std::move(component));
  c->attached();
  if (activeInHierarchy_) c->activeChanged(true);
  return c;
}

Component* GameObject::AddComponent(const TypeInfo& type) {
  if (!type.isComponent || !type.factory || type.cppType == typeid(Transform)) return nullptr;
  std::unique_ptr<Object> o = registry().create(type);
  // The isComponent test above is what permits this downcast.
  std::unique_ptr<Component> c(static_cast<Component*>(o.release()));
  return attach(std::move(c));
}

// Derived types match too, and the first in attachment order wins, so asking for Component itself
// finds the transform. Components awaiting destruction are passed over though still in the list.
Component* GameObject::GetComponent(const TypeInfo& type) const {
  for (const auto& c : components_)
    if (!c->destroyRequested() && c->type() && c->type()->isA(type)) return c.get();
  return nullptr;
}

Component* GameObject::GetComponent(std::string_view typeName) const {
  const TypeInfo* t = registry().find(typeName);
  return t ? GetComponent(*t) : nullptr;
}

std::vector<Component*> GameObject::GetComponents(const TypeInfo& type) const {
  std::vector<Component*> out;
  for (const auto& c : components_)
    if (!c->destroyRequested() && c->type() && c->type()->isA(type)) out.push_back(c.get());
  return out;
}

Component* GameObject::GetComponentInChildren(const TypeInfo& type, bool includeInactive) const {
  // Nothing below an inactive object is active, so the whole branch can be dropped.
  if (!includeInactive && !activeInHierarchy_) return nullptr;
  if (Component* c = GetComponent(type)) return c;
  for (const auto& child : transform_->children_)
    if (Component* c = child->GetComponentInChildren(type, includeInactive)) return c;
  return nullptr;
}

std::vector<Component*> GameObject::GetComponentsInChildren(const TypeInfo& type, bool includeInactive) const {
  std::vector<Component*> out;
  std::vector<const GameObject*> stack{this};
  // Depth first, children in order.
  while (!stack.empty()) {
    const GameObject* go = stack.back();
    stack.pop_back();
    if (!includeInactive && !go->activeInHierarchy_) continue;
    for (Component* c : go->GetComponents(type)) out.push_back(c);
    const auto& kids = go->transform_->children_;
    // Pushed in reverse so the first child is popped next: for children A and B, all of A's
    // subtree comes before B.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(it->get());
  }
  return out;
}

namespace {
GameObject* findIn(GameObject* go, std::string_view name) {
  if (!go->activeInHierarchy()) return nullptr;
  if (go->name() == name) return go;
  Transform* t = go->transform();
  for (std::size_t i = 0; i < t->childCount(); ++i)
    if (GameObject* found = findIn(t->GetChild(i)->gameObject(), name)) return found;
  return nullptr;
}

template <class F>
void forEachActive(GameObject* go, F&& f) {
  if (!go->activeInHierarchy()) return;
  f(go);
  Transform* t = go->transform();
  for (std::size_t i = 0; i < t->childCount(); ++i) forEachActive(t->GetChild(i)->gameObject(), f);
}
}  // namespace

GameObject* GameObject::Find(std::string_view name) {
  World* w = World::currentOrNull();
  if (!w || name.empty()) return nullptr;
  // A slash makes the name a path from a scene root: "A/B/C" needs a root A and follows B/C below
  // it, and "/A" matches only a root. Without a slash the name may sit at any depth.
  if (auto slash = name.find('/'); slash != std::string_view::npos) {
    std::string_view head = name.substr(0, slash);
    bool fromRoot = slash == 0;
    if (fromRoot) {
      name.remove_prefix(1);
      slash = name.find('/');
      head = name.substr(0, slash);
    }
    std::string_view rest = slash == std::string_view::npos ? std::string_view{} : name.substr(slash + 1);
    for (Scene* s : w->scenes())
      for (std::size_t i = 0; i < s->rootCount(); ++i) {
        GameObject* root = s->root(i);
        if (root->name() != head || !root->activeInHierarchy()) continue;
        if (rest.empty()) return root;
        // A root lacking the rest of the path does not end the search, as another root may have
        // the same name.
        Transform* t = root->transform()->Find(rest);
        if (t && t->gameObject()->activeInHierarchy()) return t->gameObject();
      }
    return nullptr;
  }
  for (Scene* s : w->scenes())
    for (std::size_t i = 0; i < s->rootCount(); ++i)
      if (GameObject* found = findIn(s->root(i), name)) return found;
  return nullptr;
}

GameObject* GameObject::FindWithTag(std::string_view tag) {
  auto all = FindGameObjectsWithTag(tag);
  return all.empty() ? nullptr : all.front();
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view tag) {
  std::vector<GameObject*> out;
  World* w = World::currentOrNull();
  if (!w) return out;
  for (Scene* s : w->scenes())
    for (GameObject* root : s->rootObjects())
      forEachActive(root, [&](GameObject* go) {
        if (go->tag() == tag) out.push_back(go);
      });
  return out;
}

// ---- Transform ----

Transform* Transform::GetChild(std::size_t index) const {
  return index < children_.size() ? children_[index]->transform() : nullptr;
}

// Follows one child name per part, inactive children included, and takes the first match without
// going back: if two children are called A, "A/B" looks only in the first. An empty path answers
// with this transform.
Transform* Transform::Find(std::string_view path) const {
  const Transform* t = this;
  while (!path.empty() && t) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const Transform* next = nullptr;
    for (const auto& child : t->children_)
      if (child->name() == part) {
        next = child->transform();
        break;
      }
    t = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<Transform*>(t);
}

int Transform::GetSiblingIndex() const {
  GameObject* go = gameObject();
  if (parent_) {
    const auto& kids = parent_->children_;
    for (std::size_t i = 0; i < kids.size(); ++i)
      if (kids[i].get() == go) return static_cast<int>(i);
    return 0;
  }
  return go->scene() ? go->scene()->indexOf(go) : 0;
}

void Transform::SetSiblingIndex(int index) {
  GameObject* go = gameObject();
  if (parent_) {
    auto owned = parent_->release(go);
    auto& kids = parent_->children_;
    // Clamped after the release, when the list is one shorter: with A, B, C, moving A to index 2
    // gives B, C, A.
    index = std::clamp(index, 0, static_cast<int>(kids.size()));
    kids.insert(kids.begin() + index, std::move(owned));
  } else if (Scene* s = go->scene()) {
    auto owned = s->release(go);
    s->adopt(std::move(owned), index);
  }
}

void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

Transform* Transform::root() const {
  const Transform* t = this;
  while (t->parent_) t = t->parent_;
  return const_cast<Transform*>(t);
}

bool Transform::IsChildOf(const Transform* ancestor) const { return isAncestor(ancestor, this); }

std::unique_ptr<GameObject> Transform::release(GameObject* child) {
  // From the back, as for scene roots: destroying children last-first stays linear.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if (it->get() == child) {
      auto owned = std::move(*it);
      // A reverse iterator's base() is one element further on, so std::next steps back to the
      // child itself.
      children_.erase(std::next(it).base());
      return owned;
    }
  return nullptr;
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
  if (newParent == parent_) return;
  GameObject* go = gameObject();
  if (newParent && isAncestor(this, newParent)) {
    log::warn("SetParent: {} cannot become a child of its own descendant {}", go->name(), newParent->gameObject()->name());
    return;
  }
  // Read before the links change; afterwards these would be computed through the new parent.
  const glm::vec3 worldPos = position();
  const glm::quat worldRot = rotation();
  const glm::vec3 worldScale = lossyScale();

  // Holds the object between its old and new owner, so leaving the old list does not destroy it.
  std::unique_ptr<GameObject> owned;
  Scene* oldScene = go->scene();
  if (parent_)
    owned = parent_->release(go);
  else if (oldScene)
    owned = oldScene->release(go);
  if (!owned) return;  // a detached object is placed with GameObject::place

  parent_ = newParent;
  Scene* scene;
  if (newParent) {
    newParent->children_.push_back(std::move(owned));
    scene = newParent->gameObject()->scene();
  } else {
    // A child of a detached tree has no scene, so on losing its parent it joins the active one.
    scene = oldScene ? oldScene : &World::current().activeScene();
    scene->adopt(std::move(owned));
  }
  go->setSceneRecursive(scene);

  // Without this the local values stay as they are, and the object moves with its new parent.
  if (worldPositionStays) {
    setPosition(worldPos);
    setRotation(worldRot);
    glm::vec3 parentScale = newParent ? newParent->lossyScale() : glm::vec3(1.0f);
    // A world scale of 6 under a parent scale of 2 gives a local 3. An axis where the parent's
    // scale is 0 takes the world scale, avoiding a division by zero.
    for (int i = 0; i < 3; ++i) localScale_[i] = parentScale[i] != 0.0f ? worldScale[i] / parentScale[i] : worldScale[i];
  }
  // Last, so hooks run by a change of activity see the new parent, scene and placement.
  go->updateActiveInHierarchy(newParent ? newParent->gameObject()->activeInHierarchy() : scene != nullptr);
}

// Scale applies first, then rotation, then translation: unrotated, with scale 2 and position (5,
// 0, 0), the point (1, 0, 0) lands on (7, 0, 0).
glm::mat4 Transform::localMatrix() const {
  glm::mat4 m = glm::translate(glm::mat4(1.0f), localPosition_);
  m *= glm::mat4_cast(localRotation_);
  return glm::scale(m, localScale_);
}

glm::mat4 Transform::localToWorldMatrix() const {
  return parent_ ? parent_->localToWorldMatrix() * localMatrix() : localMatrix();
}

glm::vec3 Transform::position() const {
  return parent_ ? glm::vec3(parent_->localToWorldMatrix() * glm::vec4(localPosition_, 1.0f)) : localPosition_;
}

void Transform::setPosition(glm::vec3 p) {
  localPosition_ = parent_ ? glm::vec3(parent_->worldToLocalMatrix() * glm::vec4(p, 1.0f)) : p;
}

glm::quat Transform::rotation() const { return parent_ ? parent_->rotation() * localRotation_ : localRotation_; }

void Transform::setRotation(glm::quat q) {
  // World rotation is parent times local, so the parent's inverse goes on the left. Normalizing
  // keeps rounding errors from building up.
  localRotation_ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * q : q);
}

// Multiplies axis by axis; rotations between the levels do not enter into it.
glm::vec3 Transform::lossyScale() const { return parent_ ? parent_->lossyScale() * localScale_ : localScale_; }

glm::vec3 Transform::TransformPoint(glm::vec3 p) const {
  return glm::vec3(localToWorldMatrix() * glm::vec4(p, 1.0f));
}

glm::vec3 Transform::InverseTransformPoint(glm::vec3 p) const {
  return glm::vec3(worldToLocalMatrix() * glm::vec4(p, 1.0f));
}

glm::quat Transform::eulerToQuat(glm::vec3 d) {
  glm::vec3 r = glm::radians(d);
  // Turns about z first, then x, then y. quatToEuler must extract in the same order for angles to
  // survive a round trip.
  return glm::normalize(glm::quat_cast(glm::eulerAngleYXZ(r.y, r.x, r.z)));
}

glm::vec3 Transform::quatToEuler(glm::quat q) {
  float yaw = 0, pitch = 0, roll = 0;
  glm::extractEulerAngleYXZ(glm::mat4_cast(glm::normalize(q)), yaw, pitch, roll);
  glm::vec3 d = glm::degrees(glm::vec3(pitch, yaw, roll));
  // Angles read back in 0..360, as content and scripts expect.
  for (int i = 0; i < 3; ++i) {
    // fmod keeps the sign, so -90 stays -90 and becomes 270 on the next line. A tiny negative such
    // as -0.00001 would end up just under 360, so values that close to either end become 0.
    d[i] = std::fmod(d[i], 360.0f);
    if (d[i] < 0) d[i] += 360.0f;
    if (std::abs(d[i] - 360.0f) < 1e-4f || std::abs(d[i]) < 1e-4f) d[i] = 0.0f;
  }
  return d;
}

glm::vec3 Transform::localEulerAngles() const { return quatToEuler(localRotation_); }
void Transform::setLocalEulerAngles(glm::vec3 degrees) { localRotation_ = eulerToQuat(degrees); }
glm::vec3 Transform::eulerAngles() const { return quatToEuler(rotation()); }
void Transform::setEulerAngles(glm::vec3 degrees) { setRotation(eulerToQuat(degrees)); }

// ---- destruction ----

void Destroy(Object* object, float delay) {
  // Null is ignored before the current world is asked for, here and in the two functions below.
  if (!object) return;
  World::current().scheduleDestroy(object, delay);
}

void DestroyImmediate(Object* object) {
  if (!object) return;
  World::current().destroyNow(object);
}

void DontDestroyOnLoad(GameObject* object) {
  if (object) World::current().keepAcrossLoads(object);
}

}  // namespace engine
