/*
 * Keeps a scene's root objects in an ordered list that owns them: adopt takes ownership, release
 * hands it back, and the other lookups give out raw pointers or positions.
 */
#include "engine/core/scene.h"

#include <algorithm>

#include "engine/core/game_object.h"

namespace engine {

Scene::Scene(std::string name) : name_(std::move(name)) {}

Scene::~Scene() = default;

std::vector<GameObject*> Scene::rootObjects() const {
  std::vector<GameObject*> out;
  out.reserve(roots_.size());
  for (const auto& r : roots_) out.push_back(r.get());
  return out;
}

void Scene::adopt(std::unique_ptr<GameObject> object, int index) {
  object->transform()->parent_ = nullptr;
  // An index outside the list, -1 or the current size included, appends.
  if (index < 0 || index >= static_cast<int>(roots_.size()))
    roots_.push_back(std::move(object));
  else
    roots_.insert(roots_.begin() + index, std::move(object));
}

std::unique_ptr<GameObject> Scene::release(GameObject* object) {
  // From the back: unloading takes the last root each time, which makes this constant.
  auto it = std::find_if(roots_.rbegin(), roots_.rend(), [&](const auto& r) { return r.get() == object; });
  if (it == roots_.rend()) return nullptr;
  auto owned = std::move(*it);
  // A reverse iterator's base() points one past its element, so it is stepped once to erase the
  // emptied slot.
  roots_.erase(std::next(it).base());
  return owned;
}

int Scene::indexOf(const GameObject* object) const {
  for (std::size_t i = 0; i < roots_.size(); ++i)
    if (roots_[i].get() == object) return static_cast<int>(i);
  return -1;
}

}  // namespace engine
