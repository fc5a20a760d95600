// Asset packages: one zip file holding an index of named, typed assets, created from bytes held whole in
// memory. Assets are decoded on first request and kept by their package; the engine keeps the loaded
// packages by name, unloads them with or without the objects loaded from them, and releases assets
// nothing holds any more. Main thread only. The file layout is in docs/formats.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/type_registry.h"

namespace engine {

// What an asset is; decides the decoder that turns its bytes into an object.
enum class AssetKind {
  Template, Text, AudioClip, Sprite, Texture, AnimationClip, Timeline, Manifest, Material, Binary, SpriteSheet
};
// "template", "text", "audio", "sprite", "texture", "animation", "timeline", "manifest", "material",
// "binary", "spritesheet".
std::string_view assetKindName(AssetKind kind);
std::optional<AssetKind> parseAssetKind(std::string_view name);
// The kind a file extension (with the dot, any case) says, or nothing when it says none.
std::optional<AssetKind> assetKindForExtension(std::string_view extension);

// A package or asset that cannot be read: `what()` names the package and the problem.
class AssetPackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stored form of one asset, handed to a decoder.
struct AssetSource {
  std::string name;    // the asset's name
  AssetKind kind = AssetKind::Binary;
  std::string bytes;   // its whole content
  std::string origin;  // "<package or file>:<entry>", for messages
};

// A decoded asset: `object` is what callers get; `owner` keeps it (and whatever it hangs on) alive.
struct DecodedAsset {
  std::shared_ptr<Object> owner;
  Object* object = nullptr;
};

// Turns stored bytes into objects, one decoder per kind. Templates, texts and manifests have theirs;
// the other kinds load as RawAsset until their subsystem sets a decoder. A decoder throws
// (AssetPackageError or ContentError) for bytes it cannot read.
class AssetDecoders {
 public:
  using Decoder = std::function<DecodedAsset(const AssetSource&)>;
  // Replaces the decoder of a kind; an empty function restores the built-in one.
  static void set(AssetKind kind, Decoder decoder);
  static DecodedAsset decode(const AssetSource& source);
};

// A text asset: the bytes as stored, readable as text.
class TextAsset : public Object {
 public:
  std::string name;
  std::string bytes;
  const std::string& text() const { return bytes; }
  static void bind(TypeRegistry::Builder<TextAsset>& c);
};

// An asset of a kind without a decoder yet: its name, kind and bytes.
class RawAsset : public Object {
 public:
  std::string name;
  AssetKind kind = AssetKind::Binary;
  std::string bytes;
  static void bind(TypeRegistry::Builder<RawAsset>& c);
};

// The manifest of a set of packages: the dependencies of each package and the names that carry a
// variant suffix ("base.hd").
class AssetManifest : public Object {
 public:
  // The asset name under which a manifest package holds its manifest.
  static constexpr std::string_view StandardName = "AssetBundleManifest";

  // Parses the manifest JSON; throws ContentError naming `origin`.
  static std::unique_ptr<AssetManifest> parse(std::string_view json, const std::string& origin);

  // Every package `name` needs, directly or through others; a package's own dependencies come before
  // it, each name once, and cycles end where they close.
  std::vector<std::string> GetAllDependencies(std::string_view name) const;
  std::vector<std::string> GetDirectDependencies(std::string_view name) const;
  std::vector<std::string> GetAllAssetBundles() const;
  std::vector<std::string> GetAllAssetBundlesWithVariant() const { return variants_; }
  static void bind(TypeRegistry::Builder<AssetManifest>& c);

 private:
  std::vector<std::string> order_;
  std::unordered_map<std::string, std::vector<std::string>> deps_;
  std::vector<std::string> variants_;
};

// One loaded package. The engine owns it from loading to unloading; everyone else holds a Ref, which
// reads as missing once it is unloaded.
class AssetPackage : public Object {
 public:
  struct Entry {
    std::string name;   // asset name
    AssetKind kind = AssetKind::Binary;
    std::string path;   // the zip entry
    std::int64_t zipIndex = -1;
  };

  // Creates a package from the bytes of a package file; `source` names it in errors (the file path).
  // Throws AssetPackageError for bytes that are no package, an index that is malformed or names a
  // missing entry, and changes nothing then. When a package of the same name is loaded already, that
  // one is answered (logged) and the bytes are dropped.
  static AssetPackage* LoadFromMemory(std::string bytes, std::string_view source);
  // Reads the whole file into memory, then LoadFromMemory.
  static AssetPackage* LoadFromFile(const std::filesystem::path& path);
  // Background forms: `done` is called exactly once, on a later frame, with the package or null
  // (an error is logged).
  static void LoadFromMemoryAsync(std::string bytes, std::string source, std::function<void(AssetPackage*)> done);
  static void LoadFromFileAsync(std::filesystem::path path, std::function<void(AssetPackage*)> done);

  // The loaded packages, in load order.
  static std::vector<AssetPackage*> GetAllLoadedAssetBundles();
  // The loaded package named exactly `name`, or null.
  static AssetPackage* findLoaded(std::string_view name);
  // Unloads every package.
  static void UnloadAllAssetBundles(bool unloadAllObjects);
  // Changes whenever a package is loaded or unloaded, so a failed lookup knows when to look again.
  static std::uint64_t generation() { return generation_; }
  // Destroys the assets of unloaded packages that nothing else holds; returns how many went.
  static std::size_t UnloadUnusedAssets();

  const std::string& name() const { return name_; }
  const std::vector<Entry>& entries() const { return entries_; }
  // By asset name, then by entry path; exact first, then ignoring case.
  const Entry* find(std::string_view assetName) const;
  bool Contains(std::string_view assetName) const { return find(assetName) != nullptr; }
  std::vector<std::string> GetAllAssetNames() const;
  // The stored bytes of an entry; throws AssetPackageError when the zip cannot produce them.
  std::string readEntry(const Entry& entry) const;

  // The asset (decoded once, then the same object), or null when absent. With a type, null as well
  // when the asset is not of that class. Throws AssetPackageError when its bytes cannot be decoded.
  Object* LoadAsset(std::string_view assetName);
  Object* LoadAsset(std::string_view assetName, const TypeInfo& type);
  template <class T>
  T* LoadAsset(std::string_view assetName) {
    const TypeInfo* t = registry().find<T>();
    return t ? static_cast<T*>(LoadAsset(assetName, *t)) : nullptr;
  }
  // Later frame, exactly once; null when the package has gone meanwhile or the asset is absent.
  static void LoadAssetAsync(Ref<AssetPackage> package, std::string assetName, const TypeInfo* type,
                             std::function<void(Object*)> done);

  // Unloads this package: with `unloadAllLoadedObjects` its decoded assets are destroyed now, else
  // they stay until nothing holds them and UnloadUnusedAssets runs. The package is gone on return.
  void Unload(bool unloadAllLoadedObjects);

  ~AssetPackage() override;
  static void bind(TypeRegistry::Builder<AssetPackage>& c);

 private:
  AssetPackage();
  static inline std::uint64_t generation_ = 0;
  struct Zip;
  std::string name_;
  std::string bytes_;
  std::unique_ptr<Zip> zip_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> byName_, byFolded_;
  std::unordered_map<std::size_t, DecodedAsset> decoded_;
};

// What the package builder takes: one asset's name, kind, entry path and bytes.
struct AssetInput {
  std::string name;
  AssetKind kind = AssetKind::Binary;
  std::string path;
  std::string bytes;
};
// Writes a package file; throws AssetPackageError for duplicate names or paths, or a write failure.
void writeAssetPackage(const std::filesystem::path& file, const std::string& packageName,
                       const std::vector<AssetInput>& assets);

// Destroys `owner`'s object for good: handles to it read as missing even while something still holds
// the memory.
void destroyAsset(DecodedAsset& asset);

// Registers the asset classes (packages, texts, raw assets, manifests) with the type registry.
void registerAssetPackageTypes();

}  // namespace engine
