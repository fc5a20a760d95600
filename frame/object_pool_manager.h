// Named pools of reusable scene objects and of plain objects, filed as "ObjectPoolManager". Idle scene
// objects wait, inactive, under one pool root object below the manager's object.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "frame/base.h"

namespace frame {

class ObjectPoolManager : public Manager {
 public:
  // Copies of one template object. At most `maxSize` idle copies are kept; more are destroyed.
  class GameObjectPool {
   public:
    GameObjectPool(std::string name, engine::GameObject* prefab, int maxSize, engine::GameObject* root);
    const std::string& name() const { return name_; }
    // An idle copy, or a new one; returned active, still under the pool root.
    engine::GameObject* NextAvailableObject();
    // Deactivates the copy and keeps it for reuse (or destroys it when the pool is full).
    void ReturnObjectToPool(engine::GameObject* object);
    std::size_t idleCount();

   private:
    std::string name_;
    engine::Ref<engine::GameObject> prefab_;
    int maxSize_;
    engine::Ref<engine::GameObject> root_;
    std::vector<engine::Ref<engine::GameObject>> idle_;
  };

  // Reusable plain objects of type T, with optional actions run when one is taken and when it returns.
  template <class T>
  class ObjectPoolOf;

  // Makes a pool of copies of `prefab` with `initSize` idle copies made now; an existing pool of that
  // name is returned as it is.
  GameObjectPool* CreatePool(const std::string& poolName, int initSize, int maxSize, engine::GameObject* prefab);
  GameObjectPool* GetPool(std::string_view poolName);
  // A copy from the named pool, or null when there is no such pool.
  engine::GameObject* Get(std::string_view poolName);
  void Release(std::string_view poolName, engine::GameObject* object);

  template <class T>
  ObjectPoolOf<T>* CreatePool(const std::string& poolName, std::function<void(T&)> onGet = {},
                              std::function<void(T&)> onRelease = {});
  template <class T>
  ObjectPoolOf<T>* GetPool(std::string_view poolName);
  template <class T>
  std::unique_ptr<T> Get(std::string_view poolName);
  template <class T>
  void Release(std::string_view poolName, std::unique_ptr<T> object);

  // The object idle copies wait under (made on first use).
  engine::GameObject* poolRoot();

 private:
  struct PlainPool {
    virtual ~PlainPool() = default;
  };
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };

  engine::Ref<engine::GameObject> root_;
  std::unordered_map<std::string, std::unique_ptr<GameObjectPool>, NameHash, std::equal_to<>> objectPools_;
  std::unordered_map<std::string, std::unique_ptr<PlainPool>, NameHash, std::equal_to<>> plainPools_;
};

template <class T>
class ObjectPoolManager::ObjectPoolOf : public ObjectPoolManager::PlainPool {
 public:
  ObjectPoolOf(std::function<void(T&)> onGet, std::function<void(T&)> onRelease)
      : onGet_(std::move(onGet)), onRelease_(std::move(onRelease)) {}

  std::unique_ptr<T> Get() {
    std::unique_ptr<T> item;
    if (idle_.empty()) {
      item = std::make_unique<T>();
      ++countAll_;
    } else {
      item = std::move(idle_.back());
      idle_.pop_back();
    }
    if (onGet_) onGet_(*item);
    return item;
  }
  void Release(std::unique_ptr<T> item) {
    if (!item) return;
    if (onRelease_) onRelease_(*item);
    idle_.push_back(std::move(item));
  }
  std::size_t countAll() const { return countAll_; }
  std::size_t countInactive() const { return idle_.size(); }

 private:
  std::function<void(T&)> onGet_, onRelease_;
  std::vector<std::unique_ptr<T>> idle_;
  std::size_t countAll_ = 0;
};

template <class T>
ObjectPoolManager::ObjectPoolOf<T>* ObjectPoolManager::CreatePool(const std::string& poolName,
                                                                  std::function<void(T&)> onGet,
                                                                  std::function<void(T&)> onRelease) {
  if (auto* existing = GetPool<T>(poolName)) return existing;
  auto pool = std::make_unique<ObjectPoolOf<T>>(std::move(onGet), std::move(onRelease));
  auto* raw = pool.get();
  plainPools_[poolName] = std::move(pool);
  return raw;
}

template <class T>
ObjectPoolManager::ObjectPoolOf<T>* ObjectPoolManager::GetPool(std::string_view poolName) {
  auto it = plainPools_.find(poolName);
  return it == plainPools_.end() ? nullptr : dynamic_cast<ObjectPoolOf<T>*>(it->second.get());
}

template <class T>
std::unique_ptr<T> ObjectPoolManager::Get(std::string_view poolName) {
  auto* pool = GetPool<T>(poolName);
  return pool ? pool->Get() : nullptr;
}

template <class T>
void ObjectPoolManager::Release(std::string_view poolName, std::unique_ptr<T> object) {
  if (auto* pool = GetPool<T>(poolName)) pool->Release(std::move(object));
}

}  // namespace frame
