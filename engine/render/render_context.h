// How a renderer adds itself to the frame being drawn: quads given in its object's space, which the
// context carries through the object's transform and the camera into target pixels.
#pragma once

#include <array>

#include <glm/glm.hpp>

#include "engine/render/draw_list.h"

namespace engine {

class Camera;
class Sprite;

// Nine parts of a sliced rectangle: each source rectangle (texture pixels, from the top-left) and its
// destination (y up, in the destination's units). Parts of no size are left out.
struct SlicePart {
  Rect source;
  Rect dest;
};
// Slices `source` with `border` (left, bottom, right, top pixels) over `dest`, where one source pixel
// is `unitsPerPixel` destination units; borders that do not fit shrink evenly. Returns the part count.
int nineSlice(Rect source, glm::vec4 border, Rect dest, float unitsPerPixel, std::array<SlicePart, 9>& out);

class RenderContext {
 public:
  // Draws for `camera` on a target of `targetSize` pixels, clipped to `clip` (an index of the list).
  RenderContext(DrawList& list, const Camera& camera, glm::vec2 targetSize, int clip);

  // Sets the object space of the quads that follow (its local-to-world matrix).
  void setObject(const glm::mat4& localToWorld);

  // `source` of `texture` over the local rectangle `dest` (y up); corners swap for flips. No texture
  // draws a solid colour.
  void quad(const Texture* texture, Rect source, Rect dest, Color color, bool flipX = false, bool flipY = false);
  // The missing-texture pattern over the local rectangle `dest`.
  void placeholder(Rect dest);

  DrawList& list() { return list_; }

 private:
  glm::vec2 toTarget(glm::vec2 local) const;

  DrawList& list_;
  int clip_;
  // World to target pixels: x' = a.x * x + b.x, y' = a.y * y + b.y.
  glm::vec2 scale_{1};
  glm::vec2 offset_{0};
  glm::mat4 object_{1};
};

}  // namespace engine
