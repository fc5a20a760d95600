/*
 * Owns an SDL surface and the software renderer that draws into it, replacing both together when
 * the size changes. Drawing goes through the renderer, and readRgba then takes the pixels straight
 * from the surface's memory.
 */
#include "engine/display/pixel_target.h"

#include <stdexcept>
#include <string>

#include <SDL2/SDL.h>

namespace engine {

PixelTarget::PixelTarget(glm::ivec2 size) { make(size); }

PixelTarget::~PixelTarget() { free(); }

void PixelTarget::make(glm::ivec2 size) {
  // Sizes below 1 are raised to 1 on each axis.
  size_ = glm::max(size, glm::ivec2(1));
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, size_.x, size_.y, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface_) throw std::runtime_error(std::string("cannot make a pixel buffer: ") + SDL_GetError());
  renderer_ = SDL_CreateSoftwareRenderer(surface_);
  if (!renderer_) {
    const std::string error = SDL_GetError();
    // A constructor that throws gets no destructor call, so the surface is released here.
    free();
    throw std::runtime_error("cannot make the software renderer: " + error);
  }
  // Counted only once both parts exist, so a finished target never has generation 0.
  ++generation_;
}

void PixelTarget::free() {
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
  renderer_ = nullptr;
  surface_ = nullptr;
}

void PixelTarget::resize(glm::ivec2 size) {
  if (glm::max(size, glm::ivec2(1)) == size_) return;
  free();
  make(size);
}

void PixelTarget::readRgba(std::vector<std::uint8_t>& rgba) const {
  rgba.resize(static_cast<std::size_t>(size_.x) * static_cast<std::size_t>(size_.y) * 4);
  std::uint8_t* out = rgba.data();
  for (int y = 0; y < size_.y; ++y) {
    // Rows are stepped by pitch, which may be larger than width times 4.
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface_->pixels) +
                                                             static_cast<std::ptrdiff_t>(y) * surface_->pitch);
    for (int x = 0; x < size_.x; ++x) {
      // The shifts work on the packed value, so byte order does not matter: 0xFF336699 gives 0x33,
      // 0x66, 0x99.
      const std::uint32_t p = row[x];
      *out++ = static_cast<std::uint8_t>(p >> 16);
      *out++ = static_cast<std::uint8_t>(p >> 8);
      *out++ = static_cast<std::uint8_t>(p);
      // Frames start opaque; what blending leaves in the alpha channel is rounding, not transparency.
      *out++ = 255;
    }
  }
}

}  // namespace engine
