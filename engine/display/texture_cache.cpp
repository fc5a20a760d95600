/*
 * Turns engine textures into SDL textures on first request and hands the same copy out afterwards.
 * get() and opaque() both go through entry(), which finds or adds the record under the texture's
 * packed object id; get() then has make() fill the slot of the wanted flip. The copies belong to
 * the cache and are destroyed in clear() or sweep(). reset() must supply a renderer before get()
 * or placeholder() can produce anything.
 */
#include "engine/display/texture_cache.h"

#include <cstring>
#include <vector>

#include <SDL2/SDL.h>

#include "engine/content/texture.h"
#include "engine/core/log.h"

namespace engine {

TextureCache::~TextureCache() { clear(); }

void TextureCache::clear() {
  for (auto& [key, e] : entries_)
    for (SDL_Texture* t : e.copies)
      if (t) SDL_DestroyTexture(t);
  entries_.clear();
  if (placeholder_) SDL_DestroyTexture(placeholder_);
  placeholder_ = nullptr;
  // last_ points into entries_, so it has to be dropped together with the entries.
  last_ = nullptr;
  lastKey_ = 0;
}

void TextureCache::reset(SDL_Renderer* renderer) {
  clear();
  renderer_ = renderer;
}

SDL_Texture* TextureCache::make(const Texture& texture, bool flipX, bool flipY) {
  const int w = texture.width(), h = texture.height();
  const std::uint8_t* src = texture.pixels().data();
  std::vector<std::uint8_t> mirrored;
  if (flipX || flipY) {
    mirrored.resize(texture.pixels().size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Each target pixel looks up its mirrored source: in a row 4 wide with flipX, x = 0 reads
        // sx = 3 and x = 3 reads sx = 0.
        const int sx = flipX ? w - 1 - x : x, sy = flipY ? h - 1 - y : y;
        std::memcpy(&mirrored[(static_cast<std::size_t>(y) * w + x) * 4], &src[(static_cast<std::size_t>(sy) * w + sx) * 4], 4);
      }
    src = mirrored.data();
  }
  SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
  if (!t) {
    log::error("texture \"{}\": SDL cannot make its copy: {}", texture.name(), SDL_GetError());
    return nullptr;
  }
  // RGBA bytes in memory are ABGR8888 on this little-endian layout; the copy is the target's format.
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_ABGR8888, src, w * 4, SDL_PIXELFORMAT_ARGB8888, argb.data(), w * 4);
  SDL_UpdateTexture(t, nullptr, argb.data(), w * 4);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  return t;
}

TextureCache::Entry& TextureCache::entry(const Texture& texture) {
  const std::uint64_t key = texture.id().packed();
  if (last_ && lastKey_ == key) return *last_;
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    Entry e{&texture, {}, true};
    const auto& px = texture.pixels();
    // Alpha is the fourth byte of each pixel. The scan stops at the first value below 255, and
    // runs once per entry.
    for (std::size_t i = 3; i < px.size() && e.opaque; i += 4) e.opaque = px[i] == 255;
    it = entries_.emplace(key, e).first;
  }
  // Map elements stay where they are when the table grows, so this pointer holds until an erase.
  last_ = &it->second;
  lastKey_ = key;
  return *last_;
}

SDL_Texture* TextureCache::get(const Texture& texture, bool flipX, bool flipY) {
  Entry& e = entry(texture);
  const std::size_t which = (flipX ? 1u : 0u) | (flipY ? 2u : 0u);
  // Bit 0 is flipX and bit 1 flipY, so both flips give slot 3. A failed make() leaves the slot
  // null, and the next call tries again.
  if (!e.copies[which]) e.copies[which] = make(texture, flipX, flipY);
  return e.copies[which];
}

bool TextureCache::opaque(const Texture& texture) { return entry(texture).opaque; }

SDL_Texture* TextureCache::placeholder() {
  if (placeholder_) return placeholder_;
  constexpr int kSide = 8;
  std::uint32_t pixels[kSide * kSide];
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) pixels[y * kSide + x] = ((x / 2 + y / 2) % 2) ? 0xff000000u : 0xffff00ffu;
  placeholder_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kSide, kSide);
  if (placeholder_) {
    SDL_UpdateTexture(placeholder_, nullptr, pixels, kSide * 4);
    SDL_SetTextureBlendMode(placeholder_, SDL_BLENDMODE_BLEND);
  }
  return placeholder_;
}

void TextureCache::sweep() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    // The id must still lead to the same address; finding nothing or a different object drops the
    // entry.
    if (ObjectTable::find(ObjectId::unpack(it->first)) == it->second.texture) {
      ++it;
      continue;
    }
    for (SDL_Texture* t : it->second.copies)
      if (t) SDL_DestroyTexture(t);
    it = entries_.erase(it);
  }
  last_ = nullptr;
  lastKey_ = 0;
}

}  // namespace engine
