/*
 * Turns a path without extension into a decoded object: the path becomes a sorted list of matching
 * files, which are read and decoded in turn until one gives an object that suits. Decoded objects
 * stay in one cache keyed by file path, whose owner pointers keep them alive until an unload
 * function drops them. An object destroyed elsewhere is noticed on the next load and decoded
 * afresh. Background loading posts the same work to the world's main-thread queue, as the cache
 * has no lock.
 */
#include "engine/content/builtin_resources.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "engine/content/asset_package.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace engine {

namespace {

// Never freed: objects must not outlive the object table at exit.
std::unordered_map<std::string, DecodedAsset>& cache() {
  static auto* c = new std::unordered_map<std::string, DecodedAsset>;
  return *c;
}

// Only whole components count: "a/../b" is refused, while "a..b" passes.
bool safeRelative(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  std::filesystem::path p{std::string(path)};
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

// The files that may hold the resource, sorted by name so that the answer does not depend on the
// order the file system lists them in.
std::vector<std::filesystem::path> candidates(std::string_view path) {
  std::vector<std::filesystem::path> out;
  const std::filesystem::path root = BuiltinResources::folder();
  if (root.empty() || !safeRelative(path)) return out;
  const std::filesystem::path wanted = root / std::string(path);
  std::error_code ec;
  const std::filesystem::path dir = wanted.parent_path();
  if (!std::filesystem::is_directory(dir, ec)) return out;
  // Just the last extension is cut off below, so "Icon" matches Icon.png but not Icon.hd.png,
  // which answers to "Icon.hd".
  const std::string stem = wanted.filename().string();
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::filesystem::path& f = entry.path();
    if (f.stem().string() != stem || !f.has_extension()) continue;
    if (!assetKindForExtension(f.extension().string())) continue;
    out.push_back(f);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The owner keeps the memory, so the pointer can be followed even after destroyAsset; the object
// table tells whether the object still exists.
Object* live(const DecodedAsset& a) {
  return a.object && ObjectTable::find(a.object->id()) == a.object ? a.object : nullptr;
}

Object* loadFile(const std::filesystem::path& file) {
  const std::string key = file.string();
  auto& c = cache();
  if (auto it = c.find(key); it != c.end()) {
    if (Object* o = live(it->second)) return o;
    c.erase(it);
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    log::warn("built-in resource {}: cannot read the file", key);
    return nullptr;
  }
  std::ostringstream s;
  s << in.rdbuf();
  // The kind is dereferenced unchecked, so callers must pass files that candidates() has already
  // filtered by extension.
  AssetSource src{file.stem().string(), *assetKindForExtension(file.extension().string()), s.str(), key};
  try {
    DecodedAsset d = AssetDecoders::decode(src);
    Object* o = d.object;
    c[key] = std::move(d);
    return o;
  } catch (const std::exception& e) {
    // Failures are not cached: the next load reads the file again.
    log::error("built-in resource {}: {}", key, e.what());
    return nullptr;
  }
}

}  // namespace

std::filesystem::path BuiltinResources::folder() {
  World* w = World::currentOrNull();
  if (!w || w->platform().contentFolder.empty()) return {};
  return std::filesystem::path(w->platform().contentFolder) / "Resources";
}

Object* BuiltinResources::Load(std::string_view path) {
  for (const auto& f : candidates(path))
    if (Object* o = loadFile(f)) return o;
  return nullptr;
}

Object* BuiltinResources::Load(std::string_view path, const TypeInfo& type) {
  for (const auto& f : candidates(path)) {
    // A file of the wrong class is still decoded and stays cached.
    Object* o = loadFile(f);
    if (o && o->type() && o->type()->isA(type)) return o;
  }
  return nullptr;
}

void BuiltinResources::LoadAsync(std::string path, const TypeInfo* type, std::function<void(Object*)> done) {
  World* w = World::currentOrNull();
  if (!w) {
    log::error("built-in resource {}: no running world, so the background load cannot complete", path);
    return;
  }
  // The type is captured as a bare pointer and must stay valid until the task runs; null accepts
  // any class.
  w->mainThread().post([path = std::move(path), type, done = std::move(done)] {
    Object* o = type ? Load(path, *type) : Load(path);
    if (done) done(o);
  });
}

std::size_t BuiltinResources::UnloadUnusedAssets() {
  std::size_t n = 0;
  auto& c = cache();
  for (auto it = c.begin(); it != c.end();) {
    DecodedAsset& a = it->second;
    // The cache's own owner counts as one, so a count of 2 means somebody else holds the object.
    if (live(a) && a.owner.use_count() > 1) {
      ++it;
      continue;
    }
    // Entries whose object is already gone are erased too, but not counted.
    if (live(a)) {
      destroyAsset(a);
      ++n;
    }
    it = c.erase(it);
  }
  return n;
}

void BuiltinResources::UnloadAll() {
  for (auto& [key, a] : cache()) destroyAsset(a);
  cache().clear();
}

std::size_t UnloadUnusedAssets() { return AssetPackage::UnloadUnusedAssets() + BuiltinResources::UnloadUnusedAssets(); }

}  // namespace engine
