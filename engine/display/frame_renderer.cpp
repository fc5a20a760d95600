/*
 * Executes a draw list in order on the target's software renderer. draw first fits the target to
 * the frame and hands a new SDL renderer to the texture and text caches, then sets the clip for
 * each command and runs it as a fill, quad or text. Nothing here clears the target, so pixels that
 * no command covers keep their old contents. Texture tint, blend mode and clip are state that SDL
 * keeps between calls, so each path sets what it depends on. The caches are swept only after the
 * frame's drawing is flushed.
 */
#include "engine/display/frame_renderer.h"

#include <algorithm>
#include <cmath>

#include <SDL2/SDL.h>

namespace engine {

namespace {

// Clamping comes first so the result fits a byte; 0.5 gives 127.5, which rounds to 128.
Uint8 channel(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

SDL_Color toSdl(const Color& c) { return SDL_Color{channel(c.r), channel(c.g), channel(c.b), channel(c.a)}; }

// Colour and alpha on a texture; SDL keeps its fastest blits for textures left at white and opaque.
void modulate(SDL_Texture* t, const SDL_Color& c) {
  SDL_SetTextureColorMod(t, c.r, c.g, c.b);
  SDL_SetTextureAlphaMod(t, c.a);
}

bool same(float a, float b) { return std::fabs(a - b) < 0.01f; }

// Textures are kept for this many frames after their object goes, and labels after they were last drawn.
constexpr std::uint64_t kSweepEvery = 120;

}  // namespace

FrameRenderer::FrameRenderer(PixelTarget& target) : target_(target) {}

// Skips the SDL call while consecutive commands share a clip. An index outside frame.clips, such
// as -1, turns clipping off.
void FrameRenderer::setClip(const DrawList& frame, int clip) {
  if (clip == clip_) return;
  clip_ = clip;
  if (clip < 0 || static_cast<std::size_t>(clip) >= frame.clips.size()) {
    SDL_RenderSetClipRect(target_.renderer(), nullptr);
    return;
  }
  const Rect& r = frame.clips[static_cast<std::size_t>(clip)];
  // Both edges are rounded and the size is taken from them, so clips that share an edge also share
  // the pixel boundary.
  const int x0 = static_cast<int>(std::lround(r.x)), y0 = static_cast<int>(std::lround(r.y));
  const int x1 = static_cast<int>(std::lround(r.x + r.width)), y1 = static_cast<int>(std::lround(r.y + r.height));
  // SDL reads an empty clip rectangle as "no clipping"; one pixel outside the target clips all away.
  const SDL_Rect rect = x1 > x0 && y1 > y0 ? SDL_Rect{x0, y0, x1 - x0, y1 - y0} : SDL_Rect{-2, -2, 1, 1};
  SDL_RenderSetClipRect(target_.renderer(), &rect);
}

void FrameRenderer::draw(const DrawList& frame) {
  target_.resize(frame.size);
  // Textures belong to one SDL renderer, so a new one needs fresh caches. generation_ starts at 0
  // and a finished target is at least at 1, so the first draw also comes through here and gives
  // the caches their renderer.
  if (generation_ != target_.generation()) {
    generation_ = target_.generation();
    textures_.reset(target_.renderer());
    text_.reset(target_.renderer());
  }
  // SDL still has the last frame's clip set, and the same index may now mean another rectangle; -2
  // makes the first command set it again.
  clip_ = -2;
  SDL_Renderer* r = target_.renderer();
  for (const DrawCommand& c : frame.commands) {
    setClip(frame, c.clip);
    switch (c.kind) {
      case DrawCommand::Kind::Fill: {
        const SDL_Color col = toSdl(c.color);
        // Fills replace what is below, alpha included, instead of blending with it.
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(r, col.r, col.g, col.b, col.a);
        const int x0 = static_cast<int>(std::lround(c.rect.x)), y0 = static_cast<int>(std::lround(c.rect.y));
        // The width comes from rounded edges: x 10.4 and width 10.4 give 10 to 21, so 11 pixels.
        // Rounding the width alone would give 10 and leave a gap before a neighbour starting at
        // 20.8.
        const SDL_Rect rect{x0, y0, static_cast<int>(std::lround(c.rect.x + c.rect.width)) - x0,
                            static_cast<int>(std::lround(c.rect.y + c.rect.height)) - y0};
        SDL_RenderFillRect(r, &rect);
        break;
      }
      case DrawCommand::Kind::Quad: quad(c); break;
      case DrawCommand::Kind::Text: text(c); break;
    }
  }
  // SDL may queue drawing commands; the flush gets them into the surface before its memory is read
  // directly.
  SDL_RenderFlush(r);
  // A label last drawn in frame 5 loses its used mark at frame 120 and is erased at frame 240, so
  // it outlives its last drawing by one to two intervals.
  if (++frames_ % kSweepEvery == 0) {
    textures_.sweep();
    text_.sweep();
  }
}

// Corners run round the quad from the source's top left: 0 top left, 1 top right, 2 bottom right,
// 3 bottom left. Upright rectangles, mirrored ones included, become fills or blits; a quarter turn
// fails the edge test and goes to the triangles.
void FrameRenderer::quad(const DrawCommand& c) {
  SDL_Renderer* r = target_.renderer();
  const auto& p = c.corners;
  const SDL_Color col = toSdl(c.color);
  const bool axisAligned = same(p[0].y, p[1].y) && same(p[2].y, p[3].y) && same(p[0].x, p[3].x) && same(p[1].x, p[2].x);
  if (axisAligned) {
    // Corner 0 lying right of corner 1, or below corner 3, means the picture is mirrored on that
    // axis.
    const bool flipX = p[0].x > p[1].x, flipY = p[0].y > p[3].y;
    // Whole pixels: a rectangle of the source's own size then blits unscaled, SDL's fastest path.
    const int x0 = static_cast<int>(std::lround(std::min(p[0].x, p[1].x)));
    const int x1 = static_cast<int>(std::lround(std::max(p[0].x, p[1].x)));
    const int y0 = static_cast<int>(std::lround(std::min(p[0].y, p[3].y)));
    const int y1 = static_cast<int>(std::lround(std::max(p[0].y, p[3].y)));
    if (x1 <= x0 || y1 <= y0) return;
    SDL_Rect dst{x0, y0, x1 - x0, y1 - y0};
    if (!c.placeholder && !c.texture) {
      SDL_SetRenderDrawBlendMode(r, col.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
      SDL_SetRenderDrawColor(r, col.r, col.g, col.b, col.a);
      SDL_RenderFillRect(r, &dst);
      return;
    }
    SDL_Texture* texture = nullptr;
    SDL_Rect src{};
    bool opaque = false;
    if (c.placeholder) {
      texture = textures_.placeholder();
      src = SDL_Rect{0, 0, 8, 8};
      opaque = true;
    } else {
      // A mirrored copy of the texture, and the source mirrored to match: no per-frame flipping.
      texture = textures_.get(*c.texture, flipX, flipY);
      opaque = textures_.opaque(*c.texture);
      float sx = c.source.x, sy = c.source.y;
      // In a mirrored copy the source starts as far from the left as it used to end from the
      // right: x 0 and width 16 in a 64 wide texture becomes x 48.
      if (flipX) sx = static_cast<float>(c.texture->width()) - sx - c.source.width;
      if (flipY) sy = static_cast<float>(c.texture->height()) - sy - c.source.height;
      src = SDL_Rect{static_cast<int>(std::lround(sx)), static_cast<int>(std::lround(sy)),
                     static_cast<int>(std::lround(c.source.width)), static_cast<int>(std::lround(c.source.height))};
    }
    if (!texture || src.w <= 0 || src.h <= 0) return;
    const glm::ivec2 size = target_.size();
    if ((src.w != dst.w || src.h != dst.h) && (dst.x < 0 || dst.y < 0 || dst.x + dst.w > size.x || dst.y + dst.h > size.y)) {
      // SDL scales a rectangle that crosses the target's edge through a temporary surface; cut it to
      // the target first, the source in proportion.
      const int cx0 = std::max(dst.x, 0), cy0 = std::max(dst.y, 0);
      const int cx1 = std::min(dst.x + dst.w, size.x), cy1 = std::min(dst.y + dst.h, size.y);
      if (cx1 <= cx0 || cy1 <= cy0) return;
      // Source pixels per target pixel. A 16 wide source drawn 32 wide at x -8 has kx 0.5; losing
      // 8 target pixels on the left moves the source start to 4, leaving 12 source pixels for 24
      // on screen.
      const double kx = static_cast<double>(src.w) / dst.w, ky = static_cast<double>(src.h) / dst.h;
      const int sx0 = src.x + static_cast<int>(std::lround((cx0 - dst.x) * kx));
      const int sy0 = src.y + static_cast<int>(std::lround((cy0 - dst.y) * ky));
      const int sx1 = src.x + static_cast<int>(std::lround((cx1 - dst.x) * kx));
      const int sy1 = src.y + static_cast<int>(std::lround((cy1 - dst.y) * ky));
      // Under strong enlargement both source edges can round to the same pixel, so at least one is
      // kept.
      src = SDL_Rect{sx0, sy0, std::max(1, sx1 - sx0), std::max(1, sy1 - sy0)};
      dst = SDL_Rect{cx0, cy0, cx1 - cx0, cy1 - cy0};
    }
    modulate(texture, col);
    // Opaque pictures drawn opaque are copied: no blending to do.
    SDL_SetTextureBlendMode(texture, opaque && col.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_RenderCopy(r, texture, &src, &dst);
    return;
  }
  // Rotated or skewed: two triangles.
  SDL_Texture* texture = nullptr;
  SDL_FRect source{c.source.x, c.source.y, c.source.width, c.source.height};
  float tw = 1, th = 1;
  if (c.placeholder) {
    texture = textures_.placeholder();
    source = SDL_FRect{0, 0, 8, 8};
    tw = th = 8;
  } else if (c.texture) {
    // No mirrored copy is asked for here, as the order of the corners already mirrors the picture.
    texture = textures_.get(*c.texture);
    tw = static_cast<float>(c.texture->width());
    th = static_cast<float>(c.texture->height());
  }
  // SDL_RenderGeometry takes texture coordinates as fractions of the texture's size, so source
  // pixels are divided by it.
  const float u0 = source.x / tw, v0 = source.y / th, u1 = (source.x + source.w) / tw, v1 = (source.y + source.h) / th;
  const SDL_Vertex v[4] = {{{p[0].x, p[0].y}, col, {u0, v0}},
                           {{p[1].x, p[1].y}, col, {u1, v0}},
                           {{p[2].x, p[2].y}, col, {u1, v1}},
                           {{p[3].x, p[3].y}, col, {u0, v1}}};
  static const int kIndices[6] = {0, 1, 2, 0, 2, 3};
  if (texture) {
    // The vertices carry the colour here. A tint left on this texture by an earlier blit would be
    // multiplied in as well, so it is set back to white.
    modulate(texture, SDL_Color{255, 255, 255, 255});
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  } else {
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
  }
  SDL_RenderGeometry(r, texture, v, 4, kIndices, 6);
}

// Glyph positions are relative to the box and glyph pictures are white, so moving or recolouring a
// text needs no new layout.
void FrameRenderer::text(const DrawCommand& c) {
  const auto& glyphs = text_.layout(c.text, glm::vec2(c.rect.width, c.rect.height));
  const SDL_Color col = toSdl(c.color);
  SDL_Renderer* r = target_.renderer();
  const int x = static_cast<int>(std::lround(c.rect.x)), y = static_cast<int>(std::lround(c.rect.y));
  for (const TextEngine::Placed& g : glyphs) {
    modulate(g.glyph->texture, col);
    const SDL_Rect dst{x + static_cast<int>(g.x), y + static_cast<int>(g.y), g.glyph->width, g.glyph->height};
    SDL_RenderCopy(r, g.glyph->texture, nullptr, &dst);
  }
}

}  // namespace engine
