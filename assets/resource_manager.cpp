/*
 * Finds asset packages in the data folder, loads them after the packages they depend on, and
 * returns assets from them. The table `bundles` maps a name relative to that folder to its
 * package, and the manifest supplies dependencies and variants. Initialize must run first to set
 * the manifest path, without which RefreshManifest returns false; it also subscribes to the event
 * bus. Awake connects the manager to the shared memory clean-up steps, and OnDestroy undoes both
 * connections.
 */
#include "assets/resource_manager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <fmt/format.h>

#include "engine/content/builtin_resources.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/app_const.h"
#include "frame/event_manager.h"
#include "frame/lua_helper.h"
#include "frame/util.h"

namespace assets {

namespace {

// While a file of this name exists in the data folder, the typed LoadAsset takes its assets from
// it, whatever package was asked for. Together with kResidentUi it is also spared by
// UnloadAllExceptResident.
constexpr std::string_view kSinglePackage = "pvr2_abresources";
constexpr std::string_view kResidentUi = "gameuimaintest";
constexpr std::string_view kActivity = "activity/";

// The cast to unsigned char is required: std::tolower has undefined behaviour for a negative char,
// which a non-ASCII byte can be.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Names the manifest file as well: Initialize appends the result to "activity/". Without a world,
// or on a platform not tested below, the answer is "iOS".
std::string platformFolder() {
  engine::World* w = engine::World::currentOrNull();
  if (!w) return "iOS";
  const engine::PlatformId p = w->platform().platform;
  // The editor counts as Android on every desktop system.
  return p == engine::PlatformId::Android || p == engine::PlatformId::Editor ? "Android" : "iOS";
}

}  // namespace

ResourceManager::ResourceManager() = default;

ResourceManager::~ResourceManager() {
  manifest = nullptr;
  // A release build keeps the engine log off to the end, also when the game manager that switched it
  // off has gone first and handed the log back.
  if (frame::AppConst::packageType != 0) engine::log::info("~ResourceManager was destroy!");
}

void ResourceManager::Awake() {
  // While the manager lives, the memory clean-ups reach the engine's packages and this table.
  memoryHooks_.push_back(frame::MemoryHooks::add(frame::MemoryStep::UnloadUnusedAssets, [] { engine::UnloadUnusedAssets(); }));
  memoryHooks_.push_back(frame::MemoryHooks::add(frame::MemoryStep::UnloadAssetPackages,
                                                 [] { engine::AssetPackage::UnloadAllAssetBundles(false); }));
  // The hook holds a reference that can turn null instead of a raw pointer, so running it after
  // the manager has gone does nothing.
  engine::Ref<ResourceManager> self(this);
  memoryHooks_.push_back(frame::MemoryHooks::add(frame::MemoryStep::ReleaseAssetPackages, [self] {
    if (ResourceManager* rm = self.get()) rm->UnloadAssetBundles();
  }));
}

void ResourceManager::OnDestroy() {
  removeListeners();
  memoryHooks_.clear();
}

// The flag makes a second call harmless. The event names and member functions must match those in
// Initialize, or a listener would stay behind for a destroyed object.
void ResourceManager::removeListeners() {
  if (!listening_) return;
  listening_ = false;
  if (frame::EventManager* bus = frame::LuaHelper::GetEventManager()) {
    bus->removeListener("addAB_resources_gameuimaintest", frame::ManyParamsAction::member<&ResourceManager::onResidentEvent>(this));
    bus->removeListener("UnloadAllAssetBundles", frame::ManyParamsAction::member<&ResourceManager::onUnloadAllEvent>(this));
    bus->removeListener("GCCollect", frame::ManyParamsAction::member<&ResourceManager::onCollectEvent>(this));
  }
}

void ResourceManager::Initialize() {
  bundles.clear();
  // The parts are joined without adding a separator, so DataPath has to end in one: "/data/" gives
  // "/data/activity/Android".
  manifestPath = frame::Util::DataPath() + std::string(kActivity) + platformFolder();
  // The result is not needed here; a manifest that cannot be read leaves the manager without one.
  try {
    RefreshManifest();
  } catch (const std::exception& e) {
    engine::log::error("ResourceManager: {}", e.what());
  }
  // Subscribing does not depend on the manifest: the events are heard even when reading it failed
  // above.
  if (frame::EventManager* bus = frame::LuaHelper::GetEventManager()) {
    bus->addListener("addAB_resources_gameuimaintest", frame::ManyParamsAction::member<&ResourceManager::onResidentEvent>(this));
    bus->addListener("UnloadAllAssetBundles", frame::ManyParamsAction::member<&ResourceManager::onUnloadAllEvent>(this));
    bus->addListener("GCCollect", frame::ManyParamsAction::member<&ResourceManager::onCollectEvent>(this));
    listening_ = true;
  } else {
    engine::log::warn("ResourceManager: no event bus, so its events are not heard");
  }
}

// False means that there is no path or file, and the current manifest then stays in use. A file
// that is no manifest package throws instead. As the old package is unloaded before the new one is
// read, a failure does not bring it back.
bool ResourceManager::RefreshManifest() {
  if (manifestPath.empty() || !exists(manifestPath)) return false;
  // A refreshed file must be read again, so the package made from the previous one goes first.
  if (engine::AssetPackage* old = manifestPackage_.get()) old->Unload(true);
  engine::AssetPackage* package = engine::AssetPackage::LoadFromFile(manifestPath);
  auto* m = package->LoadAsset<engine::AssetManifest>(engine::AssetManifest::StandardName);
  if (!m) {
    // Copied before the unload, because the error message below still needs the name.
    const std::string name = package->name();
    package->Unload(true);
    throw engine::AssetPackageError(fmt::format("asset package {}: not a manifest package (no {} manifest in package \"{}\")",
                                                manifestPath, engine::AssetManifest::StandardName, name));
  }
  // Both members are set only after the manifest was found, so they refer to the same package.
  manifestPackage_ = package;
  manifest = m;
  return true;
}

// Picks the listed variant of the same base name that stands earliest in m_Variants. With
// m_Variants "hd", "sd" and the packages "ui.sd", "ui.hd", the name "ui.sd" first matches itself
// at index 1, then "ui.hd" at index 0 wins. A name that is not listed with a variant is returned
// unchanged.
std::string ResourceManager::RemapVariantName(const std::string& name) const {
  engine::AssetManifest* m = manifest.get();
  if (!m) return name;
  const std::vector<std::string> withVariant = m->GetAllAssetBundlesWithVariant();
  if (std::find(withVariant.begin(), withVariant.end(), name) == withVariant.end()) return name;
  const std::string base = name.substr(0, name.find('.'));
  // Starts one past the last valid index, so the first usable variant is accepted.
  int bestIndex = static_cast<int>(m_Variants.size());
  int best = -1;
  for (std::size_t i = 0; i < withVariant.size(); ++i) {
    const std::string& candidate = withVariant[i];
    const auto dot = candidate.find('.');
    if (candidate.substr(0, dot) != base) continue;
    const std::string variant = dot == std::string::npos ? std::string() : candidate.substr(dot + 1);
    auto at = std::find(m_Variants.begin(), m_Variants.end(), variant);
    if (at == m_Variants.end()) continue;
    const int index = static_cast<int>(at - m_Variants.begin());
    // The strict comparison keeps the first candidate when two have the same rank.
    if (index < bestIndex) {
      bestIndex = index;
      best = static_cast<int>(i);
    }
  }
  return best < 0 ? name : withVariant[static_cast<std::size_t>(best)];
}

void ResourceManager::LoadDependencies(const std::string& name) {
  // Tries to read the manifest late if there is none yet. Without a file the package simply loads
  // without dependencies, but an exception from RefreshManifest passes to the caller.
  if (!manifest && !RefreshManifest()) return;
  engine::AssetManifest* m = manifest.get();
  if (!m) return;
  std::vector<std::string> deps = m->GetAllDependencies(name);
  if (deps.empty()) return;
  for (std::string& d : deps) d = RemapVariantName(d);
  // A cycle in the manifest would recurse for ever; the package being loaded is not loaded again.
  loading_.insert(name);
  // The name must leave loading_ on both the normal and the failing way out; otherwise later loads
  // would take it for a cycle and skip it.
  try {
    for (const std::string& d : deps) {
      // Applies the same suffix rule as findOrLoadBundle, so that the names compare equal. While
      // "activity/shoppanel" is loading, the dependency "shop" becomes "shoppanel", matches with
      // the prefix added, and is skipped.
      const std::string ruled = d.ends_with("panel") ? d : d + "panel";
      if (loading_.count(ruled) || loading_.count(std::string(kActivity) + ruled)) {
        engine::log::warn("ResourceManager: dependency cycle through {} while loading {}", d, name);
        continue;
      }
      LoadAssetBundle(d);
    }
  } catch (...) {
    loading_.erase(name);
    throw;
  }
  loading_.erase(name);
}

// Does not check for the file; the callers do that first. An existing table entry under the same
// name is replaced.
engine::AssetPackage* ResourceManager::loadPackageFile(const std::string& tableName) {
  engine::AssetPackage* p = engine::AssetPackage::LoadFromFile(frame::Util::DataPath() + tableName);
  bundles[tableName] = p;
  return p;
}

// For "shop", looks for "shoppanel" in the table, then for that file in the data folder, then for
// "activity/shoppanel". Returns null when neither file exists or the data folder is unknown.
engine::AssetPackage* ResourceManager::findOrLoadBundle(std::string_view requested) {
  std::string name(requested);
  if (!name.ends_with("panel")) {
    name += "panel";
    if (auto it = bundles.find(name); it != bundles.end()) return it->second.get();
  }
  const std::string data = frame::Util::DataPath();
  if (data.empty()) return nullptr;
  if (exists(data + name)) return loadPackageFile(name);
  const std::string prefixed = std::string(kActivity) + name;
  if (!exists(data + prefixed)) return nullptr;
  // The table key includes the prefix, as loadPackageFile stores it, so the lookup must use the
  // prefixed name too.
  if (auto it = bundles.find(prefixed); it != bundles.end()) return it->second.get();
  // Dependencies go first, so that they are in place when the package itself is loaded.
  LoadDependencies(prefixed);
  return loadPackageFile(prefixed);
}

// Only the package name is lowered; the asset name is passed on as written. There is no fallback
// to the built-in resources here.
engine::Object* ResourceManager::LoadAsset(const std::string& packageName, const std::string& assetName) {
  engine::AssetPackage* p = LoadAssetBundle(lower(packageName));
  return p ? p->LoadAsset(assetName) : nullptr;
}

engine::Object* ResourceManager::LoadAsset(const std::string& packageName, const std::string& assetName,
                                           const engine::TypeInfo& type) {
  engine::AssetPackage* package = nullptr;
  const std::string data = frame::Util::DataPath();
  const std::string single(kSinglePackage);
  if (!data.empty() && exists(data + single)) {
    if (auto it = bundles.find(single); it != bundles.end()) {
      package = it->second.get();
    } else {
      // Reached only while the table has no entry, so the event below is sent when the package is
      // loaded and not for each asset.
      LoadDependencies(single);
      if (exists(data + single)) {
        package = loadPackageFile(single);
        dispatchLoaded(single, package);
      }
    }
  } else {
    package = LoadAssetBundle(lower(packageName));
  }
  // Once a package is found its answer is final: an asset missing from it gives null and the
  // built-in resources are not tried.
  if (package) return package->LoadAsset(assetName, type);
  return engine::BuiltinResources::Load("abResources/" + assetName, type);
}

// Runs synchronously and calls func once with a single list. Assets that were not found are left
// out, so the list may be shorter than assetNames and its positions need not match; it may also be
// empty.
void ResourceManager::LoadPrefab(const std::string& packageName, const std::vector<std::string>& assetNames,
                                 engine::CallablePtr func) {
  const std::string package = lower(packageName);
  const engine::TypeInfo* any = engine::registry().find<engine::Object>();
  engine::ValueList found;
  for (const std::string& n : assetNames)
    if (engine::Object* o = LoadAsset(package, n, *any)) found.push_back(engine::Value(o->id()));
  if (func) {
    const engine::Value arg(std::move(found));
    func->call(std::span<const engine::Value>(&arg, 1));
  }
}

void ResourceManager::LoadTextAsset(const std::string&, const std::string&, engine::CallablePtr) {}

// Only forgets the entries; it does not call Unload on the packages.
void ResourceManager::UnloadAssetBundles() { bundles.clear(); }

// Sends the name and the package's id, or nil for no package. Without an event bus nothing is
// sent.
void ResourceManager::dispatchLoaded(const std::string& name, engine::AssetPackage* package) {
  if (frame::EventManager* bus = frame::LuaHelper::GetEventManager())
    bus->Dispatch("Addabresources", engine::ValueList{engine::Value(name), package ? engine::Value(package->id()) : engine::Value()});
}

// Takes the names in abNameArr as they are, without the "panel" suffix rule. Packages the engine
// already holds are skipped and send no event; a missing file is passed over quietly.
void ResourceManager::LoadResidentPackages() {
  const std::string data = frame::Util::DataPath();
  for (const std::string& name : abNameArr) {
    if (engine::AssetPackage::findLoaded(name)) continue;
    LoadDependencies(name);
    if (data.empty() || !exists(data + name)) continue;
    engine::AssetPackage* p = loadPackageFile(name);
    dispatchLoaded(name, p);
  }
}

// Goes through the engine's list, not this manager's table, so packages loaded by other code are
// unloaded as well.
void ResourceManager::UnloadAllExceptResident() {
  ReleaseMemory();
  for (engine::AssetPackage* p : engine::AssetPackage::GetAllLoadedAssetBundles())
    if (p->name() != kSinglePackage && p->name() != kResidentUi) p->Unload(true);
}

// Works through the shared steps, so the first one reaches the hook that Awake installed.
void ResourceManager::ReleaseMemory() {
  frame::MemoryHooks::run(frame::MemoryStep::UnloadUnusedAssets);
  // Collect, let finalizers release what they hold, collect again.
  frame::MemoryHooks::run(frame::MemoryStep::ScriptCollect);
  frame::MemoryHooks::run(frame::MemoryStep::ScriptCollect);
}

// These handlers ignore the event's arguments; they exist to give the actions the signature that
// the bus expects.
void ResourceManager::onResidentEvent(const engine::ValueList&) { LoadResidentPackages(); }
void ResourceManager::onUnloadAllEvent(const engine::ValueList&) { UnloadAllExceptResident(); }
void ResourceManager::onCollectEvent(const engine::ValueList&) { ReleaseMemory(); }

void ResourceManager::bind(engine::TypeRegistry::Builder<ResourceManager>& c) {
  c.base<frame::Manager>().script();
  c.method("Initialize", &ResourceManager::Initialize);
  // LoadAsset is overloaded, so the cast selects the version without a type. Scripts therefore get
  // null, not a built-in resource, when the package is missing.
  c.method("LoadAsset", static_cast<engine::Object* (ResourceManager::*)(const std::string&, const std::string&)>(&ResourceManager::LoadAsset));
  c.method("LoadPrefab", &ResourceManager::LoadPrefab);
  c.method("LoadTextAsset", &ResourceManager::LoadTextAsset);
  c.method("LoadAssetBundle", &ResourceManager::LoadAssetBundle);
  c.method("UnloadAssetBundles", &ResourceManager::UnloadAssetBundles);
  c.method("RefreshManifest", &ResourceManager::RefreshManifest);
}

}  // namespace assets
