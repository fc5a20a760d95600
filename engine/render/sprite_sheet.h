// A sprite sheet: named rectangles of one picture, each with its pivot and nine-slice border, read
// from a ".sheet" file (kind "spritesheet"; docs/render.md has the format). The sheet names its
// picture; the sprite library cuts the sprites once it has found it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/ui/ui.h"

namespace engine {

class SpriteSheet : public Object {
 public:
  struct Entry {
    std::string name;
    Rect rect;                  // pixels from the picture's top-left corner
    glm::vec2 pivot{0.5f};      // a fraction of the rectangle from its bottom-left corner
    glm::vec4 border{0.0f};     // left, bottom, right, top insets in pixels
  };

  // Reads the sheet's JSON; throws ContentError naming `origin` and the place.
  static std::unique_ptr<SpriteSheet> parse(std::string_view json, const std::string& origin);

  // The picture's name: an asset of the same package, or a resource path beside the sheet.
  const std::string& image() const { return image_; }
  float pixelsPerUnit() const { return pixelsPerUnit_; }
  const std::vector<Entry>& entries() const { return entries_; }
  const std::string& origin() const { return origin_; }

  // The sprite named `name` cut from `texture`; each is made once and then shared. Null when no entry
  // has that name or its rectangle does not fit the texture (logged).
  std::shared_ptr<Sprite> sprite(std::string_view name, const std::shared_ptr<const Texture>& texture);

  static void bind(TypeRegistry::Builder<SpriteSheet>& c);

 private:
  std::string image_;
  float pixelsPerUnit_ = 100;
  std::vector<Entry> entries_;
  std::string origin_;
  const Texture* cutFrom_ = nullptr;
  std::vector<std::shared_ptr<Sprite>> cut_;
};

}  // namespace engine
