/*
 * Loads asset files from the built-in resource folder as templates stored by key, hands out copies
 * or the templates themselves, and resolves component types from names. loadView fills one
 * process-wide map through loadResource, and Create and Get find nothing for a key until that has
 * happened. Both pass the stored entry through live(), so an object the object table no longer
 * holds counts as missing. Get shares LuaGetComponent::findType with the component lookups, so
 * type names follow the same rules in both.
 */
#include "puzzle/view_factory.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "engine/content/builtin_resources.h"
#include "engine/content/scene_loader.h"
#include "engine/core/log.h"

namespace puzzle {

namespace {

// Loaded templates by key. Never freed: objects must not outlive the object table at exit.
std::map<std::string, engine::DecodedAsset, std::less<>>& registryOf() {
  // Built on the first call, so it is ready whatever the order of static initialisation. The
  // transparent std::less<> lets registered() look up a string_view without building a string.
  static auto* m = new std::map<std::string, engine::DecodedAsset, std::less<>>;
  return *m;
}

// Compares whole path parts: "a/../b" is refused, while "a..b" passes.
bool safeRelative(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  for (const auto& part : std::filesystem::path(path))
    if (part == "..") return false;
  return true;
}

// Decodes the built-in resource at `path` (no extension) into an asset this registry holds.
engine::DecodedAsset loadResource(const std::string& path) {
  const std::filesystem::path root = engine::BuiltinResources::folder();
  if (root.empty() || !safeRelative(path)) return {};
  const std::filesystem::path wanted = root / path;
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // With the error code, a folder that cannot be opened gives an empty loop instead of an
  // exception, and the result is an empty asset.
  for (const auto& e : std::filesystem::directory_iterator(wanted.parent_path(), ec)) {
    const auto& f = e.path();
    // Only the last extension is dropped for the match: "cell" finds "cell.x" but not "cell.a.x".
    // The kind check here is also what allows the dereference in the decode call below.
    if (e.is_regular_file(ec) && f.stem() == wanted.filename() && f.has_extension() &&
        engine::assetKindForExtension(f.extension().string()))
      files.push_back(f);
  }
  // Directory order is unspecified; sorting makes the choice repeatable when several files share
  // the stem. The first one that opens and decodes without throwing wins.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) continue;
    std::ostringstream s;
    s << in.rdbuf();
    try {
      return engine::AssetDecoders::decode(
          {f.stem().string(), *engine::assetKindForExtension(f.extension().string()), s.str(), f.string()});
    } catch (const std::exception& e) {
      engine::log::error("ViewFactory: {}: {}", f.string(), e.what());
    }
  }
  return {};
}

// Null for an entry that never loaded, or when the table's object for that id is not this very
// pointer.
engine::Object* live(const engine::DecodedAsset& a) {
  return a.object && engine::ObjectTable::find(a.object->id()) == a.object ? a.object : nullptr;
}

// An id with no object gives null, which both casts pass on, so the caller sees the same result as
// for a value of the wrong kind.
engine::GameObject* objectOf(const engine::Value& v) {
  if (v.kind() != engine::ValueKind::Object) return nullptr;
  engine::Object* o = engine::ObjectTable::find(v.asObject());
  if (auto* go = dynamic_cast<engine::GameObject*>(o)) return go;
  if (auto* c = dynamic_cast<engine::Component*>(o)) return c->gameObject();
  return nullptr;
}

}  // namespace

void ViewFactory::loadView(const std::string& key, const std::string& path) {
  auto& m = registryOf();
  // Failed loads are stored too, so repeating the call with another path changes nothing until
  // reset().
  if (m.count(key)) return;
  engine::DecodedAsset asset = loadResource(path);
  // Must come before the move below, which hands the asset over to the map.
  if (!asset.object) engine::log::warn("ViewFactory.loadView: {} did not load for the key {}", path, key);
  m.emplace(key, std::move(asset));
}

engine::GameObject* ViewFactory::Create(const std::string& id, const engine::Value& parent) {
  auto& m = registryOf();
  auto it = m.find(id);
  if (it == m.end()) return nullptr;
  // A template that is not a game object cannot be copied here, though Get still returns it.
  auto* original = dynamic_cast<engine::GameObject*>(live(it->second));
  if (!original) return nullptr;
  engine::GameObject* under = objectOf(parent);
  // Without this, a parent that was given but did not resolve would look like nil and the copy
  // would land at the scene root.
  if (!parent.isNil() && !under) return nullptr;
  return engine::Instantiate(original, under);
}

engine::Object* ViewFactory::Get(const std::string& id, const std::optional<std::string>& type) {
  auto& m = registryOf();
  auto it = m.find(id);
  if (it == m.end()) return nullptr;
  engine::Object* asset = live(it->second);
  if (!type || !asset) return asset;
  auto* go = dynamic_cast<engine::GameObject*>(asset);
  const engine::TypeInfo* t = LuaGetComponent::findType(*type);
  // A component can only come from a game object template; for another kind of asset, naming a
  // type gives null.
  return go && t ? go->GetComponent(*t) : nullptr;
}

void ViewFactory::clearAll() { engine::UnloadUnusedAssets(); }

bool ViewFactory::registered(std::string_view key) { return registryOf().count(key) > 0; }

std::size_t ViewFactory::size() { return registryOf().size(); }

void ViewFactory::reset() {
  // Objects are destroyed while the map still leads to them, then the entries go, after which the
  // same keys can be loaded again.
  for (auto& [key, asset] : registryOf())
    if (live(asset)) engine::destroyAsset(asset);
  registryOf().clear();
}

// registered, size and reset are left out, so they stay callable from C++ only.
void ViewFactory::bind(engine::TypeRegistry::Builder<ViewFactory>& c) {
  c.script();
  c.staticMethod("loadView", &loadView);
  c.staticMethod("Create", &Create);
  c.staticMethod("Get", &Get);
  c.staticMethod("clearAll", &clearAll);
}

const engine::TypeInfo* LuaGetComponent::findType(std::string_view name) {
  if (name.empty()) return nullptr;
  // An exact match settles it: a registered class that is not a component gives null, with no
  // search by suffix.
  if (const engine::TypeInfo* t = engine::registry().find(name)) return t->isComponent ? t : nullptr;
  for (const engine::TypeInfo* t : engine::registry().types()) {
    const std::string& n = t->name;
    // For "Image", "UI.Image" matches because the character before the suffix, at 8 - 5 - 1 = 2,
    // is a dot; "RawImage" has 'w' there. The strict size test keeps that index from wrapping
    // below zero. With several matches, the first in registry order wins.
    if (t->isComponent && n.size() > name.size() && n.compare(n.size() - name.size(), name.size(), name) == 0 &&
        n[n.size() - name.size() - 1] == '.')
      return t;
  }
  return nullptr;
}

engine::Component* LuaGetComponent::GetComponent(engine::GameObject* go, const std::string& name) {
  // A null object leaves the type null as well, so the one test below covers both cases.
  const engine::TypeInfo* t = go ? findType(name) : nullptr;
  return t ? go->GetComponent(*t) : nullptr;
}

engine::Component* LuaGetComponent::GetComponentInChildren(engine::GameObject* go, const std::string& name, bool b) {
  const engine::TypeInfo* t = go ? findType(name) : nullptr;
  return t ? go->GetComponentInChildren(*t, b) : nullptr;
}

std::optional<std::vector<engine::Component*>> LuaGetComponent::GetComponentsInChildren(engine::GameObject* go,
                                                                                       const std::string& name,
                                                                                       std::optional<bool> b) {
  const engine::TypeInfo* t = go ? findType(name) : nullptr;
  // Tells a missing object or unknown type apart from a search that ran and found no components.
  if (!t) return std::nullopt;
  return go->GetComponentsInChildren(*t, b.value_or(false));
}

void LuaGetComponent::bind(engine::TypeRegistry::Builder<LuaGetComponent>& c) {
  c.script();
  c.staticMethod("GetComponent", &GetComponent);
  c.staticMethod("GetComponentInChildren", &GetComponentInChildren);
  c.staticMethod("GetComponentsInChildren", &GetComponentsInChildren);
}

}  // namespace puzzle
