// Holders of animation clips inside loadable objects: one clip (ClipBehaviour), or a list of clips
// with unique names (ClipList).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/animation/animation_clip.h"
#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"

namespace town {

class ClipBehaviour : public engine::Component {
 public:
  // Saved as the built-in resource path of a clip file.
  std::string clipPath() const { return path_; }
  void setClipPath(std::string path);
  const std::shared_ptr<engine::AnimationClip>& clip() const { return _clip; }
  void setClip(std::shared_ptr<engine::AnimationClip> clip) { _clip = std::move(clip); }
  static void bind(engine::TypeRegistry::Builder<ClipBehaviour>& c);

 private:
  std::string path_;
  std::shared_ptr<engine::AnimationClip> _clip;
};

class ClipList : public engine::Component {
 public:
  // Null entries are empty places that addClip fills first.
  std::vector<std::shared_ptr<engine::AnimationClip>> _list;

  // Ignores a missing clip and one whose name is listed already.
  void addClip(const std::shared_ptr<engine::AnimationClip>& clip);
  engine::AnimationClip* getClip(const std::string& name) const;
  static void bind(engine::TypeRegistry::Builder<ClipList>& c);
};

}  // namespace town
