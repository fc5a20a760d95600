#include "puzzle/editor/sprites.h"

#include <span>
#include <unordered_map>

#include "engine/content/asset_package.h"
#include "engine/content/builtin_resources.h"
#include "engine/content/image_loader.h"
#include "engine/render/renderer.h"

namespace lc {

namespace {

std::unordered_map<std::string, LoadedSprite>& loaded() {
  static std::unordered_map<std::string, LoadedSprite> cache;
  return cache;
}

std::shared_ptr<engine::Sprite> pictureOf(engine::Object* o, const std::string& name) {
  if (auto* s = dynamic_cast<engine::Sprite*>(o)) return s->shared_from_this();
  // Pictures the engine keeps as raw bytes are decoded here.
  if (auto* raw = dynamic_cast<engine::RawAsset*>(o); raw && raw->kind == engine::AssetKind::Sprite) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(raw->bytes.data());
    engine::ImageLoadResult r = engine::decodeImage(std::span<const std::uint8_t>(bytes, raw->bytes.size()));
    if (r.ok) return engine::Sprite::create(name, r.image.width, r.image.height, std::move(r.image.pixels));
  }
  return nullptr;
}

}  // namespace

LoadedSprite loadSprite(const std::string& path) {
  auto& cache = loaded();
  if (auto it = cache.find(path); it != cache.end() && it->second.sprite) return it->second;
  LoadedSprite out;
  engine::Object* o = engine::BuiltinResources::Load(path);
  if (auto* go = dynamic_cast<engine::GameObject*>(o)) {
    out.rotation = go->transform()->localRotation();
    if (auto* image = go->GetComponentInChildren<engine::Image>(true)) out.sprite = image->sprite();
    if (!out.sprite)
      if (auto* r = go->GetComponentInChildren<engine::SpriteRenderer>(true); r && !r->sprite.empty()) {
        // The template names its picture; a picture file of that name beside the resources.
        engine::Object* p = engine::BuiltinResources::Load(r->sprite);
        out.sprite = pictureOf(p, r->sprite);
      }
  } else {
    out.sprite = pictureOf(o, path);
  }
  // A path with a template and a picture of one name: the picture, when the template gave none.
  if (!out.sprite && o) {
    if (const engine::TypeInfo* t = engine::registry().find<engine::RawAsset>())
      out.sprite = pictureOf(engine::BuiltinResources::Load(path, *t), path);
    if (!out.sprite)
      if (const engine::TypeInfo* t = engine::registry().find<engine::Sprite>())
        out.sprite = pictureOf(engine::BuiltinResources::Load(path, *t), path);
  }
  if (out.sprite) cache[path] = out;
  return out;
}

void forgetLoadedSprites() { loaded().clear(); }

}  // namespace lc
