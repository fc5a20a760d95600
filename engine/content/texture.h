// A picture held whole in memory: RGBA8 pixels, rows from the top. Sprites show parts of it, and the
// drawing back end keeps one copy of its own per texture. Textures do not change once made, so that
// copy never goes stale. Make them on the main thread (their handle lives in the object table).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/type_registry.h"

namespace engine {

class Texture : public Object, public std::enable_shared_from_this<Texture> {
  struct Token {};

 public:
  // Null (logged) when `pixels` is not width * height * 4 bytes or a size is not above 0.
  static std::shared_ptr<Texture> create(std::string name, int width, int height, std::vector<std::uint8_t> pixels);
  Texture(Token, std::string name, int width, int height, std::vector<std::uint8_t> pixels);

  const std::string& name() const { return name_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }

  static void bind(TypeRegistry::Builder<Texture>& c);

 private:
  std::string name_;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace engine
