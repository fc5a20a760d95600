// Where sprite names in content lead. A name is looked for among the built-in resources (a picture at
// that path), then among the sprites of the loaded asset packages; a name "SHEET/SPRITE" also finds
// the sprite SPRITE of the sprite sheet SHEET, in the resources or in a package. The library also
// decodes pictures (PNG, JPEG) into sprites and textures, and sheets, wherever assets are read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/ui/ui.h"

namespace engine {

// The sprite a name finds, or null. Pictures that cannot be read are refused with their name in the
// log (once per name).
std::shared_ptr<Sprite> findSprite(std::string_view name);

// Logs once per name that `name` found nothing and a placeholder is drawn in its place.
void reportMissingSprite(std::string_view name);

// A sprite that content names, kept by a component that draws it: looked up when the name changes,
// and again once the loaded packages change while the name finds nothing.
class SpriteLookup {
 public:
  const Sprite* find(const std::string& name) const;
  // Answers `sprite` for its own name from now on.
  void set(std::shared_ptr<Sprite> sprite);

 private:
  mutable std::shared_ptr<Sprite> sprite_;
  mutable std::string name_;
  mutable std::uint64_t lookedAt_ = 0;
};

// Installs the picture and sheet decoders and makes findSprite the UI's sprite source (idempotent).
void installSpriteLibrary();

}  // namespace engine
