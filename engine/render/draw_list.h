// What one frame draws, in order: the list a back end turns into pixels. It is built from the world
// after the late update (see FrameDrawer) and holds pointers into the world's objects, so it is good
// only until the frame goes on. Target pixels have their origin at the top-left corner, y down.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/content/texture.h"
#include "engine/core/object_id.h"
#include "engine/core/value.h"

namespace engine {

class Sprite;

// A run of text to lay out and draw in a box.
struct TextRun {
  std::string_view text;  // UTF-8; bytes that are no UTF-8 are left out
  int fontSize = 14;      // pixels
  int fontStyle = 0;      // Text::FontStyle
  int alignment = 0;      // Text::Alignment
  bool wrap = true;       // break lines to fit the box's width
  bool truncate = true;   // drop lines that do not fit above the box's bottom
  float lineSpacing = 1;
  // The label it belongs to, so its laid-out glyphs can be kept from frame to frame (0: none).
  std::uint64_t owner = 0;
};

struct DrawCommand {
  enum class Kind : std::uint8_t {
    Fill,  // `rect` in `color`, replacing what is there (a camera's clear)
    Quad,  // `source` of `texture` onto `corners`, blended; no texture: a solid `color`
    Text,  // `text` in `rect`
  };
  Kind kind = Kind::Quad;
  // Quad: draw the missing-texture pattern instead of `texture`.
  bool placeholder = false;
  const Texture* texture = nullptr;
  // Quad: texture pixels, from the texture's top-left corner.
  Rect source;
  // Quad: where the source's top-left, top-right, bottom-right and bottom-left corners go.
  std::array<glm::vec2, 4> corners{};
  // Multiplies the texture (alpha included).
  Color color{1, 1, 1, 1};
  // Fill, Text: the box.
  Rect rect;
  TextRun text;
  // Index into DrawList::clips; -1 draws on the whole target.
  int clip = -1;
};

struct DrawList {
  glm::ivec2 size{0};
  std::vector<DrawCommand> commands;
  std::vector<Rect> clips;

  // Empties the list and keeps its storage, so a warm frame allocates nothing.
  void clear(glm::ivec2 newSize) {
    size = newSize;
    commands.clear();
    clips.clear();
  }
  // The clip index of `rect`, cut to the target.
  int addClip(Rect rect);
  // A quad: `source` of `texture` (none: a solid colour) onto `corners` (source top-left, top-right,
  // bottom-right, bottom-left).
  DrawCommand& addQuad(const Texture* texture, Rect source, const std::array<glm::vec2, 4>& corners, Color color, int clip);
};

// The axis-aligned box that `corners` span (target pixels).
Rect cornersBounds(const std::array<glm::vec2, 4>& corners);
// The overlap of two rectangles; a zero-size rectangle when they do not meet.
Rect intersect(const Rect& a, const Rect& b);

}  // namespace engine
