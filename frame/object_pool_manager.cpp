/*
 * Keeps named pools of scene objects copied from a template, so that returned copies are
 * deactivated and reused. CreatePool registers a pool under its name, and Get and Release look it
 * up and forward to it. A pool tracks only its idle copies; one that is handed out belongs to the
 * caller until it comes back. Idle copies are held by reference, so their destruction elsewhere is
 * noticed.
 */
#include "frame/object_pool_manager.h"

#include "engine/content/scene_loader.h"
#include "engine/core/log.h"

namespace frame {

ObjectPoolManager::GameObjectPool::GameObjectPool(std::string name, engine::GameObject* prefab, int maxSize,
                                                  engine::GameObject* root)
    : name_(std::move(name)), prefab_(prefab), maxSize_(maxSize), root_(root) {}

// Takes the most recently returned copy first and instantiates only when no live idle copy is
// left. The number handed out has no limit.
engine::GameObject* ObjectPoolManager::GameObjectPool::NextAvailableObject() {
  while (!idle_.empty()) {
    engine::GameObject* go = idle_.back().get();
    idle_.pop_back();
    // A copy destroyed while idle is skipped.
    if (go && !go->destroyRequested()) {
      go->SetActive(true);
      return go;
    }
  }
  engine::GameObject* prefab = prefab_.get();
  if (!prefab) {
    engine::log::warn("object pool {}: its template object is gone", name_);
    return nullptr;
  }
  engine::GameObject* copy = engine::Instantiate(prefab, root_.get());
  copy->setName(prefab->name());
  copy->SetActive(true);
  return copy;
}

void ObjectPoolManager::GameObjectPool::ReturnObjectToPool(engine::GameObject* object) {
  if (!object) return;
  // maxSize_ caps idle copies only: with a cap of 3 and 3 idle, a fourth return is destroyed.
  // idleCount drops dead entries first, so they take up no room.
  if (static_cast<int>(idleCount()) >= maxSize_) {
    engine::Destroy(object);
    return;
  }
  object->SetActive(false);
  if (engine::GameObject* root = root_.get()) object->transform()->SetParent(root->transform(), false);
  idle_.emplace_back(object);
}

std::size_t ObjectPoolManager::GameObjectPool::idleCount() {
  std::erase_if(idle_, [](const engine::Ref<engine::GameObject>& r) { return !r || r->destroyRequested(); });
  return idle_.size();
}

engine::GameObject* ObjectPoolManager::poolRoot() {
  // The root is made on first use, and again if the earlier one has gone.
  if (engine::GameObject* root = root_.get()) return root;
  engine::GameObject* root = engine::GameObject::create("ObjectPool", gameObject());
  root_ = root;
  return root;
}

ObjectPoolManager::GameObjectPool* ObjectPoolManager::CreatePool(const std::string& poolName, int initSize,
                                                                 int maxSize, engine::GameObject* prefab) {
  // A name already in use returns its existing pool, and the new sizes and template are ignored.
  if (auto* existing = GetPool(poolName)) return existing;
  if (!prefab) {
    engine::log::warn("CreatePool {}: no template object", poolName);
    return nullptr;
  }
  auto pool = std::make_unique<GameObjectPool>(poolName, prefab, maxSize, poolRoot());
  std::vector<engine::GameObject*> made;
  // All copies are taken before any is returned; returning each at once would hand the same one
  // out again. With initSize 5 and maxSize 3, three stay idle and two are destroyed.
  for (int i = 0; i < initSize; ++i) made.push_back(pool->NextAvailableObject());
  for (engine::GameObject* go : made) pool->ReturnObjectToPool(go);
  auto* raw = pool.get();
  objectPools_[poolName] = std::move(pool);
  return raw;
}

ObjectPoolManager::GameObjectPool* ObjectPoolManager::GetPool(std::string_view poolName) {
  auto it = objectPools_.find(poolName);
  return it == objectPools_.end() ? nullptr : it->second.get();
}

engine::GameObject* ObjectPoolManager::Get(std::string_view poolName) {
  GameObjectPool* pool = GetPool(poolName);
  // An unknown name gives null without a log entry, unlike Release, which warns and leaves the
  // object untouched.
  return pool ? pool->NextAvailableObject() : nullptr;
}

void ObjectPoolManager::Release(std::string_view poolName, engine::GameObject* object) {
  if (GameObjectPool* pool = GetPool(poolName))
    pool->ReturnObjectToPool(object);
  else
    engine::log::warn("Release: no object pool named {}", poolName);
}

}  // namespace frame
