/*
 * Keeps animation clips on components, either one loaded from a resource path or a list searched
 * by name. Both share ownership of their clips, and scripts can read them but cannot replace them
 * through the properties for the clip and the list.
 */
#include "town/clip_behaviour.h"

#include "engine/content/builtin_resources.h"
#include "engine/core/log.h"

namespace town {

void ClipBehaviour::setClipPath(std::string path) {
  path_ = std::move(path);
  // Dropped before loading, so an empty path or a failed load leaves no clip instead of the
  // previous one.
  _clip.reset();
  if (path_.empty()) return;
  if (auto* c = engine::BuiltinResources::Load<engine::AnimationClip>(path_)) _clip = c->shared_from_this();
  else engine::log::warn("ClipBehaviour: no clip at {}", path_);
}

void ClipBehaviour::bind(engine::TypeRegistry::Builder<ClipBehaviour>& c) {
  c.base<engine::Component>().script();
  c.property("_clip", &ClipBehaviour::clipPath, &ClipBehaviour::setClipPath, engine::Serialized);
  // Scripts read the clip; writing it is accepted and changes nothing.
  c.property("clip", &ClipBehaviour::clip, [](ClipBehaviour*, std::shared_ptr<engine::AnimationClip>) {});
}

void ClipList::addClip(const std::shared_ptr<engine::AnimationClip>& clip) {
  if (!clip) return;
  std::shared_ptr<engine::AnimationClip>* firstEmpty = nullptr;
  // The whole list is searched before a gap is filled: with {null, "run"}, adding another "run"
  // must change nothing.
  for (auto& entry : _list) {
    if (!entry) {
      if (!firstEmpty) firstEmpty = &entry;
      continue;
    }
    if (entry->name == clip->name) return;
  }
  if (firstEmpty) *firstEmpty = clip;
  else _list.push_back(clip);
}

engine::AnimationClip* ClipList::getClip(const std::string& name) const {
  for (const auto& entry : _list)
    if (entry && entry->name == name) return entry.get();
  return nullptr;
}

void ClipList::bind(engine::TypeRegistry::Builder<ClipList>& c) {
  c.base<engine::Component>();
  c.method("addClip", &ClipList::addClip);
  c.method("getClip", &ClipList::getClip);
  // Reading hands out a copy of the list, and writing is ignored.
  c.property("allList", [](const ClipList* l) { return l->_list; },
             [](ClipList*, std::vector<std::shared_ptr<engine::AnimationClip>>) {});
}

}  // namespace town
