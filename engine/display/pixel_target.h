// A pixel buffer that frames are drawn into: an SDL surface (32-bit ARGB) with SDL's software
// renderer on it. The headless output writes it as PNG; the window copies it onto its screen, so
// both show the same pixels.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

struct SDL_Renderer;
struct SDL_Surface;

namespace engine {

class PixelTarget {
 public:
  // Throws std::runtime_error when SDL cannot make the buffer.
  explicit PixelTarget(glm::ivec2 size);
  ~PixelTarget();
  PixelTarget(const PixelTarget&) = delete;
  PixelTarget& operator=(const PixelTarget&) = delete;

  // A new buffer of another size; what the renderer held (its textures) is gone with the old one,
  // so `generation` changes.
  void resize(glm::ivec2 size);
  glm::ivec2 size() const { return size_; }
  std::uint64_t generation() const { return generation_; }

  SDL_Renderer* renderer() const { return renderer_; }
  SDL_Surface* surface() const { return surface_; }

  // The pixels as RGBA8, rows from the top, into `rgba` (resized to fit); alpha is 255, frames being
  // opaque.
  void readRgba(std::vector<std::uint8_t>& rgba) const;

 private:
  void make(glm::ivec2 size);
  void free();

  glm::ivec2 size_{0};
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::uint64_t generation_ = 0;
};

}  // namespace engine
