// Turns a frame's draw list into pixels on a PixelTarget with SDL's software renderer: fills, quads
// (axis-aligned ones as plain blits, others as two textured triangles) and text, each clipped.
#pragma once

#include <cstdint>

#include "engine/display/pixel_target.h"
#include "engine/display/text_engine.h"
#include "engine/display/texture_cache.h"
#include "engine/render/draw_list.h"

namespace engine {

class FrameRenderer {
 public:
  // Throws std::runtime_error when the fonts cannot be opened.
  explicit FrameRenderer(PixelTarget& target);

  // Draws `frame` onto the target (which is resized to the frame's size first).
  void draw(const DrawList& frame);

  PixelTarget& target() { return target_; }
  TextureCache& textures() { return textures_; }
  TextEngine& text() { return text_; }

 private:
  void setClip(const DrawList& frame, int clip);
  void quad(const DrawCommand& c);
  void text(const DrawCommand& c);

  PixelTarget& target_;
  TextureCache textures_;
  TextEngine text_;
  std::uint64_t generation_ = 0;
  std::uint64_t frames_ = 0;
  int clip_ = -2;
};

}  // namespace engine
