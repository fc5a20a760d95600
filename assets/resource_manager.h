// The asset-package manager ("ResourceManager"): finds package files in the data folder by the naming
// rule, loads their dependencies through the manifest, keeps the loaded packages in a table by the
// name they were found under, keeps two resident packages across a full unload, and releases memory
// when the scripts ask through named events. Main thread; every load is synchronous.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/content/asset_package.h"
#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "frame/base.h"
#include "frame/memory.h"

namespace assets {

class ResourceManager : public frame::Manager {
 public:
  // The package table's key comparison allows lookups by view, so a repeated request costs one hash.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using Table = std::unordered_map<std::string, engine::Ref<engine::AssetPackage>, NameHash, std::equal_to<>>;

  // Active variant names; empty, and no operation changes it.
  std::vector<std::string> m_Variants;
  // The manifest in use, or none.
  engine::Ref<engine::AssetManifest> manifest;
  // Name found under -> package; an unloaded package's entry reads as no package.
  Table bundles;
  // The resident packages, in loading order.
  std::vector<std::string> abNameArr{"pvr2_abresources", "gameuimaintest"};
  // <data>/activity/<Android|iOS>, set by Initialize.
  std::string manifestPath;

  ResourceManager();
  ~ResourceManager() override;
  void Awake() override;
  void OnDestroy() override;

  // Empties the table, fixes the manifest path, loads the manifest and registers the event listeners.
  void Initialize();
  // The asset of package `packageName` (lower-cased, naming rule), untyped, or null.
  engine::Object* LoadAsset(const std::string& packageName, const std::string& assetName);
  // The typed load: single-package mode when <data>/pvr2_abresources exists, else the naming rule;
  // without a package the built-in resource "abResources/<asset>". Null when absent or of another class.
  engine::Object* LoadAsset(const std::string& packageName, const std::string& assetName, const engine::TypeInfo& type);
  template <class T>
  T* LoadAssetTyped(const std::string& packageName, const std::string& assetName) {
    const engine::TypeInfo* t = engine::registry().find<T>();
    return t ? static_cast<T*>(LoadAsset(packageName, assetName, *t)) : nullptr;
  }
  // Typed loads of each name; `func` (if any) is called once with the array of those found.
  void LoadPrefab(const std::string& packageName, const std::vector<std::string>& assetNames, engine::CallablePtr func);
  // Accepted and without effect: the callback is never called.
  void LoadTextAsset(const std::string& packageName, const std::string& assetName, engine::CallablePtr func);
  // The naming rule. Throws AssetPackageError when a file found is no readable package. A repeated
  // request under a name that ends in "panel" is one table lookup, inline and without a copy.
  engine::AssetPackage* LoadAssetBundle(std::string_view name) {
    if (name.ends_with("panel"))
      if (auto it = bundles.find(name); it != bundles.end()) return it->second.get();
    return findOrLoadBundle(name);
  }
  // Empties the table; unloads nothing.
  void UnloadAssetBundles();
  // Reloads the manifest from manifestPath: false (manifest kept) when the file is missing. Throws
  // AssetPackageError when the file is no package or holds no manifest.
  bool RefreshManifest();

  // The steps behind the operations and events.
  void LoadDependencies(const std::string& name);
  std::string RemapVariantName(const std::string& name) const;
  void LoadResidentPackages();
  void UnloadAllExceptResident();
  void ReleaseMemory();

  static void bind(engine::TypeRegistry::Builder<ResourceManager>& c);

 private:
  engine::AssetPackage* findOrLoadBundle(std::string_view name);
  engine::AssetPackage* loadPackageFile(const std::string& tableName);
  void dispatchLoaded(const std::string& name, engine::AssetPackage* package);
  void onResidentEvent(const engine::ValueList&);
  void onUnloadAllEvent(const engine::ValueList&);
  void onCollectEvent(const engine::ValueList&);
  void removeListeners();

  engine::Ref<engine::AssetPackage> manifestPackage_;
  // Packages whose dependencies are being loaded: a dependency cycle stops at them.
  std::unordered_set<std::string> loading_;
  bool listening_ = false;
  std::vector<frame::MemoryHooks::Registration> memoryHooks_;
};

}  // namespace assets
