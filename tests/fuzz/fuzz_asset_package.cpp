// Feeds arbitrary bytes to the asset package reader: it must refuse them with an AssetPackageError or
// load them, and every asset of a package it accepts must decode or be refused the same way, never
// crash. The same bytes also go to the manifest parser, which refuses with a ContentError.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/content/asset_package.h"
#include "engine/content/content_error.h"
#include "engine/core/log.h"
#include "engine/engine_types.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    engine::log::setEnabled(false);
    engine::registerEngineTypes();
    engine::registerAssetPackageTypes();
    return true;
  }();
  (void)ready;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    engine::AssetPackage* p = engine::AssetPackage::LoadFromMemory(bytes, "fuzz.pkg");
    for (const auto& e : p->entries()) {
      try {
        if (auto* m = dynamic_cast<engine::AssetManifest*>(p->LoadAsset(e.name)))
          for (const std::string& name : m->GetAllAssetBundles()) m->GetAllDependencies(name);
      } catch (const engine::AssetPackageError&) {
      }
    }
    p->Unload(true);
  } catch (const engine::AssetPackageError&) {
  }
  try {
    engine::AssetManifest::parse(bytes, "fuzz.json");
  } catch (const engine::ContentError&) {
  }
  return 0;
}
