/*
 * Checks a pixel buffer against its stated size before making a texture from it, and gives the
 * type registry the name and size but not the pixels.
 */
#include "engine/content/texture.h"

#include "engine/core/log.h"

namespace engine {

std::shared_ptr<Texture> Texture::create(std::string name, int width, int height, std::vector<std::uint8_t> pixels) {
  // Both factors are widened before multiplying so a large size cannot overflow int; a 2 x 3
  // picture needs exactly 24 bytes.
  if (width <= 0 || height <= 0 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u) {
    log::error("texture \"{}\": {} bytes do not make {} x {} RGBA pixels", name, pixels.size(), width, height);
    return nullptr;
  }
  return std::make_shared<Texture>(Token{}, std::move(name), width, height, std::move(pixels));
}

Texture::Texture(Token, std::string name, int width, int height, std::vector<std::uint8_t> pixels)
    : name_(std::move(name)), width_(width), height_(height), pixels_(std::move(pixels)) {
  setType(registry().find<Texture>());
}

void Texture::bind(TypeRegistry::Builder<Texture>& c) {
  c.base<Object>().script();
  c.property("name", &Texture::name);
  c.property("width", &Texture::width);
  c.property("height", &Texture::height);
}

}  // namespace engine
