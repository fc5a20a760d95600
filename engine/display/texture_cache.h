// The renderer's copies of engine textures: made on first use in the target's pixel format (so a
// blit converts nothing), one per flip that is drawn, and dropped once their texture is gone.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

struct SDL_Renderer;
struct SDL_Texture;

namespace engine {

class Texture;

class TextureCache {
 public:
  TextureCache() = default;
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // Forgets every copy and makes new ones for `renderer` from now on.
  void reset(SDL_Renderer* renderer);

  // The copy of `texture`, mirrored left-right and/or top-bottom; null when SDL cannot make it.
  SDL_Texture* get(const Texture& texture, bool flipX = false, bool flipY = false);
  // Whether every pixel of `texture` is opaque (drawn fully opaque, it is copied rather than blended).
  bool opaque(const Texture& texture);
  // The missing-texture pattern: magenta and black squares.
  SDL_Texture* placeholder();

  // Drops the copies of textures that no longer exist (call now and then).
  void sweep();
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    const Texture* texture = nullptr;
    std::array<SDL_Texture*, 4> copies{};
    bool opaque = false;
  };
  Entry& entry(const Texture& texture);
  SDL_Texture* make(const Texture& texture, bool flipX, bool flipY);
  void clear();

  SDL_Renderer* renderer_ = nullptr;
  std::unordered_map<std::uint64_t, Entry> entries_;
  SDL_Texture* placeholder_ = nullptr;
  // The last texture asked for: runs of quads from one sheet skip the table.
  std::uint64_t lastKey_ = 0;
  Entry* last_ = nullptr;
};

}  // namespace engine
