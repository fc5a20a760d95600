/*
 * Builds draw commands and maps world rectangles to target pixels. DrawList stores quads and clip
 * rectangles, nineSlice() cuts a bordered sprite into parts, and RenderContext appends a
 * renderer's quads through one camera's scale and offset. A context is made for each camera, and
 * setObject() must run before an object's quads because its matrix stays in force until the next
 * call.
 */
#include "engine/render/draw_list.h"

#include <algorithm>

#include "engine/render/camera.h"
#include "engine/render/render_context.h"

namespace engine {

Rect intersect(const Rect& a, const Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that only touch count as apart. Without this, x spans 0..10 and 20..25 would give a
  // width of -10.
  if (x1 <= x0 || y1 <= y0) return Rect{x0, y0, 0, 0};
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

Rect cornersBounds(const std::array<glm::vec2, 4>& c) {
  // Starts from a corner, not from zero, which would pull the origin into the box.
  glm::vec2 lo = c[0], hi = c[0];
  for (const glm::vec2& p : c) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  return Rect{lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

// An empty overlap is still stored, so the index is valid and the caller must check the size.
int DrawList::addClip(Rect rect) {
  clips.push_back(intersect(rect, Rect{0, 0, static_cast<float>(size.x), static_cast<float>(size.y)}));
  return static_cast<int>(clips.size()) - 1;
}

// The reference is good only until the next command is added, as the vector may move its storage.
DrawCommand& DrawList::addQuad(const Texture* texture, Rect source, const std::array<glm::vec2, 4>& corners, Color color,
                               int clip) {
  DrawCommand& c = commands.emplace_back();
  c.kind = DrawCommand::Kind::Quad;
  c.texture = texture;
  c.source = source;
  c.color = color;
  c.clip = clip;
  c.corners = corners;
  return c;
}

int nineSlice(Rect source, glm::vec4 border, Rect dest, float unitsPerPixel, std::array<SlicePart, 9>& out) {
  // Destination widths of the left/right and bottom/top borders; when they do not fit, they shrink
  // in proportion, as a button drawn smaller than its corners does.
  float l = border.x * unitsPerPixel, r = border.z * unitsPerPixel;
  float b = border.y * unitsPerPixel, t = border.w * unitsPerPixel;
  // The second test keeps a zero border sum from being a divisor when the destination width is
  // negative.
  if (l + r > dest.width && l + r > 0) {
    const float k = dest.width / (l + r);
    l *= k;
    r *= k;
  }
  if (b + t > dest.height && b + t > 0) {
    const float k = dest.height / (b + t);
    b *= k;
    t *= k;
  }
  // Columns and rows of the source (x right, y down from its top) and of the destination (y up).
  const float sx[4] = {source.x, source.x + border.x, source.x + source.width - border.z, source.x + source.width};
  // Row 0 is the bottom one, so the source edges run from large y to small to pair with the rising
  // destination edges.
  const float sy[4] = {source.y + source.height, source.y + source.height - border.y, source.y + border.w, source.y};
  const float dx[4] = {dest.x, dest.x + l, dest.x + dest.width - r, dest.x + dest.width};
  const float dy[4] = {dest.y, dest.y + b, dest.y + dest.height - t, dest.y + dest.height};
  int n = 0;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      const Rect s{sx[col], sy[row + 1], sx[col + 1] - sx[col], sy[row] - sy[row + 1]};
      const Rect d{dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]};
      // A 30x30 source with borders of 10, drawn 100x15 at scale 1, shrinks its top and bottom
      // borders to 7.5. The middle row then has no height and six parts remain.
      if (s.width <= 0 || s.height <= 0 || d.width <= 0 || d.height <= 0) continue;
      out[static_cast<std::size_t>(n++)] = SlicePart{s, d};
    }
  return n;
}

RenderContext::RenderContext(DrawList& list, const Camera& camera, glm::vec2 targetSize, int clip)
    : list_(list), clip_(clip) {
  const Bounds2D view = camera.viewBounds();
  const Rect pixels = camera.pixelRect();
  const glm::vec2 extent = view.max - view.min;
  // Screen pixels grow upwards from the bottom; target pixels grow downwards from the top.
  scale_ = {extent.x != 0 ? pixels.width / extent.x : 0.0f, extent.y != 0 ? -pixels.height / extent.y : 0.0f};
  // On an 800x600 target, a full-screen camera of size 5 at the origin has scale (60, -60) and
  // offset (400, 300), so world y 5 lands on pixel row 0.
  offset_ = {pixels.x - view.min.x * scale_.x, targetSize.y - pixels.y - view.min.y * scale_.y};
}

void RenderContext::setObject(const glm::mat4& localToWorld) { object_ = localToWorld; }

glm::vec2 RenderContext::toTarget(glm::vec2 local) const {
  const glm::vec4 world = object_ * glm::vec4(local, 0.0f, 1.0f);
  return glm::vec2(world) * scale_ + offset_;
}

void RenderContext::quad(const Texture* texture, Rect source, Rect dest, Color color, bool flipX, bool flipY) {
  if (color.a <= 0) return;
  float x0 = dest.x, x1 = dest.x + dest.width;
  float y0 = dest.y + dest.height, y1 = dest.y;  // the source's top is the destination's top
  // Flipping swaps where the corners go and leaves the source rectangle as it is.
  if (flipX) std::swap(x0, x1);
  if (flipY) std::swap(y0, y1);
  list_.addQuad(texture, source, {toTarget({x0, y0}), toTarget({x1, y0}), toTarget({x1, y1}), toTarget({x0, y1})}, color,
                clip_);
}

void RenderContext::placeholder(Rect dest) {
  // Opaque white matters: quad() adds nothing at zero alpha, and back() would then mark some
  // earlier command.
  quad(nullptr, Rect{}, dest, Color{1, 1, 1, 1});
  list_.commands.back().placeholder = true;
}

}  // namespace engine
