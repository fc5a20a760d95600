/*
 * Turns sprite names into shared sprites and teaches the asset system to decode pictures and
 * sheets. A name goes through findSprite, which tries the built-in resources and then the loaded
 * packages; in both, a name that is no sprite itself is split at its last slash and cut from a
 * sheet. SpriteLookup keeps one result per drawing component, so the search is repeated only when
 * the name or the loaded packages call for it. installSpriteLibrary must run before packages can
 * use these decoders.
 */
#include "engine/render/sprite_library.h"

#include <set>
#include <string>

#include "engine/content/asset_package.h"
#include "engine/content/builtin_resources.h"
#include "engine/content/image_loader.h"
#include "engine/core/log.h"
#include "engine/render/sprite_sheet.h"

namespace engine {

namespace {

// Each name is reported once, so a renderer that asks every frame does not flood the log.
bool firstReport(std::string_view key) {
  // One set serves names, sheet origins and error texts alike. It is allocated and not freed, so
  // it stays usable while other statics are destroyed.
  static auto* reported = new std::set<std::string, std::less<>>;
  if (reported->count(key)) return false;
  reported->emplace(key);
  return true;
}

// Throws rather than returning an empty picture; packageAsset catches exceptions from loading and
// logs them.
DecodedImage decodeOrRefuse(const AssetSource& source) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(source.bytes.data());
  ImageLoadResult r = decodeImage({bytes, source.bytes.size()});
  if (!r.ok) throw AssetPackageError(source.origin + ": " + r.error);
  return std::move(r.image);
}

template <class T>
DecodedAsset owned(std::shared_ptr<T> object) {
  if (!object) throw AssetPackageError("the picture could not be made");
  DecodedAsset d;
  // The raw pointer is taken first, because moving the owner out leaves `object` null.
  d.object = object.get();
  d.owner = std::move(object);
  return d;
}

// A package's asset of type T, or null; a damaged asset is reported with its name.
template <class T>
T* packageAsset(AssetPackage& package, std::string_view name) {
  if (!package.Contains(name)) return nullptr;
  try {
    return package.LoadAsset<T>(name);
  } catch (const std::exception& e) {
    if (firstReport(e.what())) log::error("sprite \"{}\": {}", name, e.what());
    return nullptr;
  }
}

// A sheet's picture may have been loaded as a sprite or as a bare texture; either gives the
// texture to cut from. A null picture fails both casts and gives null.
std::shared_ptr<const Texture> textureOf(Object* picture) {
  if (auto* s = dynamic_cast<Sprite*>(picture); s && s->texture()) return s->texture()->shared_from_this();
  if (auto* t = dynamic_cast<Texture*>(picture)) return t->shared_from_this();
  return nullptr;
}

std::shared_ptr<Sprite> fromResources(std::string_view name) {
  if (auto* s = BuiltinResources::Load<Sprite>(name)) return s->shared_from_this();
  // The last slash splits the name, so "ui/icons/play" means sprite "play" of sheet "ui/icons".
  const std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return nullptr;
  const std::string_view sheetPath = name.substr(0, slash);
  auto* sheet = BuiltinResources::Load<SpriteSheet>(sheetPath);
  if (!sheet) return nullptr;
  // The sheet names its picture relative to its own folder: sheet "ui/icons" with image "icons"
  // leads to "ui/icons". A sheet without a folder uses the image name unchanged.
  const std::size_t folderEnd = sheetPath.rfind('/');
  const std::string image = folderEnd == std::string_view::npos
                                ? sheet->image()
                                : std::string(sheetPath.substr(0, folderEnd + 1)) + sheet->image();
  auto texture = textureOf(BuiltinResources::Load(image));
  if (!texture) {
    // Keyed by the sheet, so asking for several of its sprites logs the missing picture once.
    if (firstReport(sheet->origin())) log::error("sprite sheet {}: its picture \"{}\" is not there", sheet->origin(), image);
    return nullptr;
  }
  return sheet->sprite(name.substr(slash + 1), texture);
}

std::shared_ptr<Sprite> fromPackages(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  // The first package that yields the sprite wins. A package without the sheet, its picture or the
  // entry does not end the search; the next one is tried.
  for (AssetPackage* package : AssetPackage::GetAllLoadedAssetBundles()) {
    if (auto* s = packageAsset<Sprite>(*package, name)) return s->shared_from_this();
    if (slash == std::string_view::npos) continue;
    auto* sheet = packageAsset<SpriteSheet>(*package, name.substr(0, slash));
    if (!sheet) continue;
    Object* picture = packageAsset<Sprite>(*package, sheet->image());
    if (!picture) picture = packageAsset<Texture>(*package, sheet->image());
    auto texture = textureOf(picture);
    if (!texture) {
      if (firstReport(sheet->origin())) log::error("sprite sheet {}: its picture \"{}\" is not in the package", sheet->origin(), sheet->image());
      continue;
    }
    if (auto s = sheet->sprite(name.substr(slash + 1), texture)) return s;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<Sprite> findSprite(std::string_view name) {
  if (name.empty()) return nullptr;
  // Resources come first, so a built-in sprite hides one of the same name in a package.
  if (auto s = fromResources(name)) return s;
  return fromPackages(name);
}

void reportMissingSprite(std::string_view name) {
  if (firstReport(name)) log::warn("sprite \"{}\" not found; drawing a placeholder", name);
}

const Sprite* SpriteLookup::find(const std::string& name) const {
  if (name.empty()) {
    sprite_.reset();
    name_.clear();
    return nullptr;
  }
  const std::uint64_t generation = AssetPackage::generation();
  // A sprite once found is kept while the name stays the same, even if packages change. A name
  // that found nothing is searched again only after the package generation moves, not on each
  // call.
  if (name_ != name || (!sprite_ && lookedAt_ != generation)) {
    name_ = name;
    lookedAt_ = generation;
    sprite_ = findSprite(name);
  }
  return sprite_.get();
}

void SpriteLookup::set(std::shared_ptr<Sprite> sprite) {
  // Taking the sprite's own name makes the next find() with that name return it without a search;
  // the name is read before the pointer is moved away.
  name_ = sprite ? sprite->name() : std::string();
  lookedAt_ = AssetPackage::generation();
  sprite_ = std::move(sprite);
}

void installSpriteLibrary() {
  static bool done = false;
  if (done) return;
  done = true;
  AssetDecoders::set(AssetKind::Sprite, [](const AssetSource& source) {
    DecodedImage image = decodeOrRefuse(source);
    return owned(Sprite::create(source.name, image.width, image.height, std::move(image.pixels)));
  });
  AssetDecoders::set(AssetKind::Texture, [](const AssetSource& source) {
    DecodedImage image = decodeOrRefuse(source);
    return owned(Texture::create(source.name, image.width, image.height, std::move(image.pixels)));
  });
  AssetDecoders::set(AssetKind::SpriteSheet, [](const AssetSource& source) {
    return owned(std::shared_ptr<SpriteSheet>(SpriteSheet::parse(source.bytes, source.origin)));
  });
  ui::setSpriteSource([](std::string_view name) { return findSprite(name); });
}

}  // namespace engine
