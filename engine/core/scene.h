// A loaded scene: its ordered root objects. The world holds the active scene and the scene of objects
// kept across loads.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace engine {

class GameObject;

class Scene {
 public:
  explicit Scene(std::string name);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const std::string& name() const { return name_; }
  std::vector<GameObject*> rootObjects() const;
  std::size_t rootCount() const { return roots_.size(); }
  // The last root object, or null; what an unload destroys first.
  GameObject* lastRoot() const { return roots_.empty() ? nullptr : roots_.back().get(); }
  // The root at `index` (below rootCount()), for walks that must not copy the list.
  GameObject* root(std::size_t index) const { return roots_[index].get(); }

 private:
  friend class GameObject;
  friend class Transform;
  friend class World;
  void adopt(std::unique_ptr<GameObject> object, int index = -1);
  std::unique_ptr<GameObject> release(GameObject* object);
  int indexOf(const GameObject* object) const;

  std::string name_;
  std::vector<std::unique_ptr<GameObject>> roots_;
};

}  // namespace engine
