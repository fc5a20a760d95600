// Pictures of the editor's items, loaded from the built-in resources by path. A path may name a
// picture or a template; a template gives the picture of its first image or sprite renderer and its
// rotation. Pictures are loaded once per path.
#pragma once

#include <memory>
#include <string>

#include <glm/gtc/quaternion.hpp>

#include "engine/ui/ui.h"

namespace lc {

struct LoadedSprite {
  std::shared_ptr<engine::Sprite> sprite;
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// The picture at `path`, or no sprite when nothing there is a picture.
LoadedSprite loadSprite(const std::string& path);
// Forgets the pictures loaded so far (a new content folder, tests).
void forgetLoadedSprites();

}  // namespace lc
