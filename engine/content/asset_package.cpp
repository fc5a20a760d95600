/*
 * Turns zip files with an index.json into loaded packages, and writes such files. Opening a
 * package checks its whole index and builds lookup tables from asset names and entry paths to
 * positions in the entry list, while an asset's bytes are unpacked and decoded when it is first
 * asked for, then cached per package. Loaded packages live in one process-wide store that owns
 * them, so callers hold borrowed pointers that end with Unload. Unloading either destroys the
 * decoded assets or moves them to an orphan list, which UnloadUnusedAssets sweeps later. The async
 * loads queue the same work on the current world's main thread, so they need a running world. The
 * types must be registered before anything is loaded, because assets take their type from the
 * registry.
 */
#include "engine/content/asset_package.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <set>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/content/content_error.h"
#include "engine/content/scene_loader.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace engine {

using nlohmann::json;

namespace {

// Shared by LoadFromMemory, which looks this entry up, and writeAssetPackage, which refuses an
// asset that wants the same path.
constexpr std::string_view kIndexEntry = "index.json";
constexpr std::string_view kFormat = "luahost-asset-package";
// Larger entries are refused rather than allocated on the word of a size field.
constexpr std::uint64_t kMaxEntryBytes = 1ull << 30;
// 16 MiB, applied to the index alone; asset entries get the 1 GiB limit above.
constexpr std::uint64_t kMaxIndexBytes = 16ull << 20;

// Read in both directions: the writer puts these texts into the index as "type" and the reader
// parses them back, so changing one makes packages already written with it fail to load. A new
// kind needs a row here and a larger array size.
constexpr std::array<std::pair<AssetKind, std::string_view>, 11> kKindNames{{
    {AssetKind::Template, "template"},
    {AssetKind::Text, "text"},
    {AssetKind::AudioClip, "audio"},
    {AssetKind::Sprite, "sprite"},
    {AssetKind::Texture, "texture"},
    {AssetKind::AnimationClip, "animation"},
    {AssetKind::Timeline, "timeline"},
    {AssetKind::Manifest, "manifest"},
    {AssetKind::Material, "material"},
    {AssetKind::Binary, "binary"},
    {AssetKind::SpriteSheet, "spritesheet"},
}};

// Lower-cases byte by byte for the case-insensitive lookups. The cast to unsigned char matters:
// std::tolower has undefined behaviour for negative values, which a plain char can hold for
// non-ASCII bytes.
std::string fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Packages the engine holds, in load order, and the assets of unloaded packages still alive. Never
// freed: objects must not outlive the object table at exit.
struct Store {
  // Owning pointers, so the addresses handed out stay valid while this vector grows.
  std::vector<std::unique_ptr<AssetPackage>> packages;
  // Filled by Unload(false) and emptied by UnloadUnusedAssets.
  std::vector<DecodedAsset> orphans;
};
Store& store() {
  static Store* s = new Store;
  return *s;
}

// Decoders registered per kind; a kind without an entry falls through to decodeBuiltIn.
std::unordered_map<AssetKind, AssetDecoders::Decoder>& customDecoders() {
  static auto* d = new std::unordered_map<AssetKind, AssetDecoders::Decoder>;
  return *d;
}

// Makes an asset object and gives it its registered type. The typed LoadAsset returns null for an
// object whose type is not set, so assets made without this step could not be fetched by class.
template <class T>
std::shared_ptr<T> makeAsset() {
  auto a = std::make_shared<T>();
  a->setType(registry().find<T>());
  return a;
}

// The owner returned is the holder while the object is the prefab under it, so destroyAsset takes
// the prefab's id out of the object table and then lets go of the holder.
DecodedAsset decodeTemplate(const AssetSource& src) {
  // The template is built under a holder that is in no scene, so none of its hooks run; copies made
  // from it are the live objects.
  std::shared_ptr<GameObject> holder(GameObject::createDetached("TemplateHolder"));
  SceneLoader loader{std::filesystem::path()};
  GameObject* prefab = loader.instantiateFromText(src.bytes, src.origin, holder.get());
  // The name in the package index wins over whatever name the template text gave.
  prefab->setName(src.name);
  return {holder, prefab};
}

// Used for kinds without a registered decoder. Kinds with no case of their own, such as Sprite or
// AudioClip, become a RawAsset that keeps the undecoded bytes and the kind.
DecodedAsset decodeBuiltIn(const AssetSource& src) {
  switch (src.kind) {
    case AssetKind::Template:
      return decodeTemplate(src);
    case AssetKind::Text: {
      auto t = makeAsset<TextAsset>();
      t->name = src.name;
      t->bytes = src.bytes;
      return {t, t.get()};
    }
    case AssetKind::Manifest: {
      std::shared_ptr<AssetManifest> m(AssetManifest::parse(src.bytes, src.origin));
      m->setType(registry().find<AssetManifest>());
      return {m, m.get()};
    }
    default: {
      auto r = makeAsset<RawAsset>();
      r->name = src.name;
      r->kind = src.kind;
      r->bytes = src.bytes;
      return {r, r.get()};
    }
  }
}

// Being noreturn, it lets callers write a bare check and carry on below it as if the condition
// held.
[[noreturn]] void packageError(std::string_view source, std::string_view problem) {
  throw AssetPackageError(fmt::format("asset package {}: {}", source, problem));
}

// Returns a copy of the message, because the text belongs to the error object and must not be used
// after zip_error_fini.
std::string zipProblem(zip_error_t* e) { return zip_error_strerror(e); }

// Queues work on the current world's main thread. Without a world the work is logged and dropped,
// so the caller's done callback is never called in that case.
void postLater(std::function<void()> work, const char* what) {
  World* w = World::currentOrNull();
  if (!w) {
    log::error("{}: no running world, so the background load cannot complete", what);
    return;
  }
  w->mainThread().post(std::move(work));
}

}  // namespace

// A kind that is not in the table reads as "binary".
std::string_view assetKindName(AssetKind kind) {
  for (const auto& [k, n] : kKindNames)
    if (k == kind) return n;
  return "binary";
}

// The match is exact, case included: "text" parses, "Text" gives nullopt.
std::optional<AssetKind> parseAssetKind(std::string_view name) {
  for (const auto& [k, n] : kKindNames)
    if (n == name) return k;
  return std::nullopt;
}

// The extension must carry its dot, in any case: ".PNG" folds to ".png" and gives Sprite, while
// "png" gives nullopt. Image extensions map to Sprite, so Texture has to be chosen explicitly.
std::optional<AssetKind> assetKindForExtension(std::string_view extension) {
  const std::string e = fold(extension);
  static const std::unordered_map<std::string, AssetKind> table{
      {".json", AssetKind::Template},  {".txt", AssetKind::Text},       {".lua", AssetKind::Text},
      {".csv", AssetKind::Text},       {".xml", AssetKind::Text},       {".bytes", AssetKind::Text},
      {".wav", AssetKind::AudioClip},  {".ogg", AssetKind::AudioClip},  {".flac", AssetKind::AudioClip},
      {".mp3", AssetKind::AudioClip},  {".png", AssetKind::Sprite},     {".jpg", AssetKind::Sprite},
      {".jpeg", AssetKind::Sprite},    {".tga", AssetKind::Sprite},     {".bmp", AssetKind::Sprite},
      {".anim", AssetKind::AnimationClip}, {".timeline", AssetKind::Timeline}, {".manifest", AssetKind::Manifest},
      {".mat", AssetKind::Material},   {".bin", AssetKind::Binary},     {".sheet", AssetKind::SpriteSheet},
  };
  auto it = table.find(e);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// ---- decoders ----

void AssetDecoders::set(AssetKind kind, Decoder decoder) {
  // An empty function removes the registration and brings the built-in decoder back. Assets
  // already decoded stay in their package's cache as they are.
  if (decoder) customDecoders()[kind] = std::move(decoder);
  else customDecoders().erase(kind);
}

DecodedAsset AssetDecoders::decode(const AssetSource& source) {
  DecodedAsset d;
  if (auto it = customDecoders().find(source.kind); it != customDecoders().end()) d = it->second(source);
  else d = decodeBuiltIn(source);
  // Both halves are needed: the object is what callers receive, and the owner is what keeps it
  // alive in the cache.
  if (!d.owner || !d.object) throw AssetPackageError(fmt::format("{}: the {} decoder made nothing", source.origin, assetKindName(source.kind)));
  return d;
}

// The id has to be read before the owner is released, since that release may free the object. Both
// members end up null, so a second call on the same asset does nothing.
void destroyAsset(DecodedAsset& asset) {
  // Handles (scripts, Refs) must read it as missing at once, even while a holder keeps the memory.
  if (asset.object) ObjectTable::remove(asset.object->id());
  asset.object = nullptr;
  asset.owner.reset();
}

// Scripts see the same bytes under two names, "text" and "bytes", and cannot write them.
void TextAsset::bind(TypeRegistry::Builder<TextAsset>& c) {
  c.base<Object>().script();
  c.field("name", &TextAsset::name, Script | ReadOnly);
  c.property("text", [](const TextAsset* t) { return t->bytes; });
  c.property("bytes", [](const TextAsset* t) { return t->bytes; });
}

// The kind reaches scripts as its text from the kind table rather than as a number.
void RawAsset::bind(TypeRegistry::Builder<RawAsset>& c) {
  c.base<Object>().script();
  c.field("name", &RawAsset::name, Script | ReadOnly);
  c.property("bytes", [](const RawAsset* r) { return r->bytes; });
  c.property("kind", [](const RawAsset* r) { return std::string(assetKindName(r->kind)); });
}

// ---- manifest ----

std::unique_ptr<AssetManifest> AssetManifest::parse(std::string_view text, const std::string& origin) {
  // Every problem is thrown as a ContentError that gives the origin and the place in the document,
  // for example /packages/ui[2] for the third dependency of "ui".
  json doc = parseJsonContent(text, origin);
  auto fail = [&](const std::string& where, const std::string& problem) -> void {
    throw ContentError(fmt::format("{}: {}: {}", origin, where, problem));
  };
  if (!doc.is_object() || !doc.contains("packages"))
    fail("/", "not a manifest (an object with \"packages\" is expected)");
  std::unique_ptr<AssetManifest> m(new AssetManifest);
  const json& packages = doc["packages"];
  if (!packages.is_object()) fail("/packages", "must be an object of package name to dependency list");
  // A nlohmann::json object iterates in key order, so order_ comes out sorted by name and not in
  // the order of the text: "b" written before "a" is listed as a, b.
  for (auto it = packages.begin(); it != packages.end(); ++it) {
    if (!it->is_array()) fail("/packages/" + it.key(), "must be an array of package names");
    std::vector<std::string> deps;
    for (std::size_t i = 0; i < it->size(); ++i) {
      if (!(*it)[i].is_string()) fail(fmt::format("/packages/{}[{}]", it.key(), i), "must be a package name");
      deps.push_back((*it)[i].get<std::string>());
    }
    m->order_.push_back(it.key());
    m->deps_[it.key()] = std::move(deps);
  }
  // Variants are optional; without the key the list stays empty.
  if (auto v = doc.find("variants"); v != doc.end()) {
    if (!v->is_array()) fail("/variants", "must be an array of package names");
    for (std::size_t i = 0; i < v->size(); ++i) {
      if (!(*v)[i].is_string()) fail(fmt::format("/variants[{}]", i), "must be a package name");
      m->variants_.push_back((*v)[i].get<std::string>());
    }
  }
  // Unknown keys are refused, so a misspelling such as "variant" is reported instead of silently
  // losing the list. "format" is let through without a look at its value.
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != "packages" && it.key() != "variants" && it.key() != "format")
      fail("/", fmt::format("unknown key \"{}\"", it.key()));
  return m;
}

// An unknown package gives an empty list, the same as one with no dependencies.
std::vector<std::string> AssetManifest::GetDirectDependencies(std::string_view name) const {
  auto it = deps_.find(std::string(name));
  return it == deps_.end() ? std::vector<std::string>{} : it->second;
}

// Returns dependencies in an order fit for loading, without the package itself. With a: [b, c], b:
// [d] and c: [d], asking for a goes down through b to d, emits d then b, then visits c, skips d as
// seen, and emits c: the result is d, b, c. A cycle ends because a name enters the seen set before
// it is pushed: with a: [b] and b: [a], asking for a gives just b.
std::vector<std::string> AssetManifest::GetAllDependencies(std::string_view name) const {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen{std::string(name)};
  // Depth first, dependencies of a dependency before it; an explicit stack keeps deep chains safe.
  struct Frame {
    // Points into deps_ or at the shared empty list; the manifest does not change during the walk,
    // so it stays valid.
    const std::vector<std::string>* deps;
    std::size_t next;
    std::string name;
  };
  std::vector<Frame> stack;
  // A name the manifest does not list is treated as a package without dependencies, so it still
  // appears in the result.
  auto push = [&](const std::string& n) {
    auto it = deps_.find(n);
    static const std::vector<std::string> none;
    stack.push_back({it == deps_.end() ? &none : &it->second, 0, n});
  };
  push(std::string(name));
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.deps->size()) {
      // The position moves on before push, because push may reallocate the stack and leave f
      // dangling. That is also why nothing touches f after the push; d refers to a string in the
      // manifest and is not affected.
      const std::string& d = (*f.deps)[f.next++];
      if (seen.insert(d).second) push(d);
      continue;
    }
    // The name is moved out first, since pop_back destroys the frame.
    std::string done = std::move(f.name);
    stack.pop_back();
    // An empty stack here means the finished frame was the package asked about, which is not its
    // own dependency.
    if (!stack.empty()) out.push_back(std::move(done));
  }
  return out;
}

std::vector<std::string> AssetManifest::GetAllAssetBundles() const { return order_; }

void AssetManifest::bind(TypeRegistry::Builder<AssetManifest>& c) {
  c.base<Object>().script();
  c.method("GetAllDependencies", &AssetManifest::GetAllDependencies);
  c.method("GetDirectDependencies", &AssetManifest::GetDirectDependencies);
  c.method("GetAllAssetBundles", &AssetManifest::GetAllAssetBundles);
  c.method("GetAllAssetBundlesWithVariant", &AssetManifest::GetAllAssetBundlesWithVariant);
}

// ---- packages ----

struct AssetPackage::Zip {
  // Null until LoadFromMemory has opened the zip, so a package dropped before that has nothing to
  // discard.
  zip_t* archive = nullptr;
  ~Zip() {
    if (archive) zip_discard(archive);
  }
};

AssetPackage::AssetPackage() : zip_(std::make_unique<Zip>()) {}

// Unload empties decoded_ before it lets the package go, so on that path this loop has nothing
// left to do.
AssetPackage::~AssetPackage() {
  for (auto& [index, asset] : decoded_) destroyAsset(asset);
}

namespace {

// The most an entry of `st` can expand to: a stored entry is its stored bytes, deflate reaches at
// most about 1032:1; for other methods nothing is assumed (the bytes are read in steps instead).
std::optional<std::uint64_t> expansionBound(const zip_stat_t& st) {
  // Without both fields no bound can be worked out, and the caller falls back to reading in steps.
  if (!(st.valid & ZIP_STAT_COMP_SIZE) || !(st.valid & ZIP_STAT_COMP_METHOD)) return std::nullopt;
  if (st.comp_method == ZIP_CM_STORE) return st.comp_size;
  // 100 stored bytes give 100 × 1032 + 1024 = 104224 bytes at most; the added 1024 leaves room for
  // very small entries. The caller has already checked the stored size against the package size,
  // which keeps the product from overflowing.
  if (st.comp_method == ZIP_CM_DEFLATE) return st.comp_size * 1032 + 1024;
  return std::nullopt;
}

// Entries of unknown expansion grow by this much at a time, so a size field alone reserves little.
constexpr std::uint64_t kReadStep = 1 << 20;

// Unpacks one entry into a string or throws. The declared size is checked against the limit, then
// against what the stored bytes could expand to, and last against what was really read.
std::string readZipEntry(zip_t* za, std::int64_t index, std::uint64_t limit, std::uint64_t packageBytes,
                         std::string_view source, std::string_view entryName) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    packageError(source, fmt::format("entry \"{}\" cannot be read: {}", entryName, zip_strerror(za)));
  if (st.size > limit) packageError(source, fmt::format("entry \"{}\" is too large ({} bytes)", entryName, st.size));
  // The sizes are claims of the zip's directory: checked against the package before anything is
  // reserved on their word.
  if ((st.valid & ZIP_STAT_COMP_SIZE) && st.comp_size > packageBytes)
    packageError(source, fmt::format("entry \"{}\" claims {} stored bytes in a package of {}", entryName, st.comp_size, packageBytes));
  const std::optional<std::uint64_t> bound = expansionBound(st);
  if (bound && st.size > *bound)
    packageError(source, fmt::format("entry \"{}\" declares {} bytes, more than its {} stored bytes can hold", entryName,
                                     st.size, st.comp_size));
  zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
  if (!f) packageError(source, fmt::format("entry \"{}\" cannot be opened: {}", entryName, zip_strerror(za)));
  std::string out;
  // With a known bound the declared size is plausible and is reserved at once. Otherwise at most 1
  // MiB is reserved, and the string grows as data really arrives.
  out.reserve(static_cast<std::size_t>(bound ? st.size : std::min(st.size, kReadStep)));
  while (out.size() < st.size) {
    const std::size_t before = out.size();
    // Grows by the next step, reads into the new part, then shrinks to what came. A 2.5 MiB entry
    // takes steps of 1, 1 and 0.5 MiB when each read is full; a shorter read just means more
    // rounds.
    out.resize(before + static_cast<std::size_t>(std::min<std::uint64_t>(st.size - before, kReadStep)));
    const zip_int64_t n = zip_fread(f, out.data() + before, out.size() - before);
    if (n < 0) {
      // Copied before zip_fclose, which frees the handle the message belongs to.
      std::string problem = zip_file_strerror(f);
      zip_fclose(f);
      packageError(source, fmt::format("entry \"{}\" is damaged: {}", entryName, problem));
    }
    out.resize(before + static_cast<std::size_t>(n));
    // The data ended early. Leaving here prevents an endless loop, and the size check below
    // reports the entry as damaged.
    if (n == 0) break;
  }
  // A short read or trailing data means the stored size lies; a final read checks the CRC.
  char extra;
  zip_int64_t tail = zip_fread(f, &extra, 1);
  std::string problem = tail < 0 ? zip_file_strerror(f) : "";
  zip_fclose(f);
  // A tail of 1 means more data than declared and a negative one means a read error; both are
  // refused even when the size matches. An empty entry skips the loop but still passes through
  // this check.
  if (out.size() != st.size || tail != 0)
    packageError(source, fmt::format("entry \"{}\" is damaged{}", entryName, problem.empty() ? "" : ": " + problem));
  return out;
}

}  // namespace

// Throws AssetPackageError for a package it refuses. Until the end the new package belongs to a
// local unique_ptr, so a throw at any step frees it and leaves the store as it was.
AssetPackage* AssetPackage::LoadFromMemory(std::string bytes, std::string_view source) {
  std::unique_ptr<AssetPackage> p(new AssetPackage);
  p->setType(registry().find<AssetPackage>());
  // The bytes move into the package before the zip is opened, because the archive reads from this
  // buffer for as long as it is open.
  p->bytes_ = std::move(bytes);
  if (p->bytes_.empty()) packageError(source, "the file is empty");
  zip_error_t err;
  zip_error_init(&err);
  // The 0 tells libzip not to take over the buffer: it neither copies nor frees it, so bytes_ must
  // not be changed while the archive is open.
  zip_source_t* src = zip_source_buffer_create(p->bytes_.data(), p->bytes_.size(), 0, &err);
  if (!src) {
    std::string problem = zipProblem(&err);
    zip_error_fini(&err);
    packageError(source, problem);
  }
  p->zip_->archive = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!p->zip_->archive) {
    // A successful open hands the source to the archive; after a failed one it is still ours to
    // free.
    zip_source_free(src);
    std::string problem = zipProblem(&err);
    zip_error_fini(&err);
    packageError(source, "not a package (no readable zip): " + problem);
  }
  zip_error_fini(&err);
  zip_t* za = p->zip_->archive;
  const zip_int64_t indexAt = zip_name_locate(za, std::string(kIndexEntry).c_str(), 0);
  if (indexAt < 0) packageError(source, "not a package (it has no index.json)");
  const std::string indexText = readZipEntry(za, indexAt, kMaxIndexBytes, p->bytes_.size(), source, kIndexEntry);

  const std::string where = fmt::format("{}:{}", source, kIndexEntry);
  json index;
  // Parse errors are rethrown as AssetPackageError, so a caller sees the same error type for
  // broken JSON as for a broken zip.
  try {
    index = parseJsonContent(indexText, where);
  } catch (const ContentError& e) {
    throw AssetPackageError(fmt::format("asset package {}", e.what()));
  }
  auto bad = [&](const std::string& place, const std::string& problem) {
    packageError(source, fmt::format("index.json: {}: {}", place, problem));
  };
  if (!index.is_object()) bad("/", "must be an object");
  if (index.value("format", std::string()) != kFormat) bad("/format", fmt::format("must be \"{}\"", kFormat));
  if (!index.contains("version") || !index["version"].is_number_integer() || index["version"].get<int>() != 1)
    bad("/version", "must be 1");
  if (!index.contains("name") || !index["name"].is_string() || index["name"].get<std::string>().empty())
    bad("/name", "must be the package's name");
  p->name_ = index["name"].get<std::string>();
  if (!index.contains("assets") || !index["assets"].is_array()) bad("/assets", "must be an array");
  const json& assets = index["assets"];
  std::unordered_set<std::string> paths;
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const json& a = assets[i];
    const std::string place = fmt::format("/assets[{}]", i);
    if (!a.is_object()) bad(place, "must be an object with name, type and entry");
    // Presence, type and emptiness are checked here for all three keys, which is what lets the
    // code below read them as strings without further tests.
    for (const char* key : {"name", "type", "entry"})
      if (!a.contains(key) || !a[key].is_string() || a[key].get<std::string>().empty())
        bad(place, fmt::format("\"{}\" must be a non-empty text", key));
    Entry e;
    e.name = a["name"].get<std::string>();
    e.path = a["entry"].get<std::string>();
    auto kind = parseAssetKind(a["type"].get<std::string>());
    if (!kind) bad(place, fmt::format("unknown type \"{}\"", a["type"].get<std::string>()));
    e.kind = *kind;
    // Resolved once at load: a missing entry is found now and not at the first LoadAsset, and
    // later reads go straight to the index.
    e.zipIndex = zip_name_locate(za, e.path.c_str(), 0);
    if (e.zipIndex < 0) bad(place, fmt::format("names the entry \"{}\", which the package does not hold", e.path));
    // The size before push_back is the position this entry is about to take, so the tables and
    // entries_ agree only if the push comes after the emplaces.
    if (!p->byName_.emplace(e.name, p->entries_.size()).second) bad(place, fmt::format("the name \"{}\" is used twice", e.name));
    if (!paths.insert(e.path).second) bad(place, fmt::format("the entry \"{}\" is used twice", e.path));
    // Names that differ only in case are allowed. With "Hero" and "hero", each exact spelling
    // finds its own asset, while "HERO" finds whichever is listed first, because emplace keeps the
    // earlier one.
    p->byFolded_.emplace(fold(e.name), p->entries_.size());
    p->entries_.push_back(std::move(e));
  }
  // Paths go in after all names, and emplace never replaces, so a name wins over another asset's
  // path: if asset 0 has the path "b" and asset 1 the name "b", then "b" finds asset 1.
  for (std::size_t i = 0; i < p->entries_.size(); ++i) {
    p->byName_.emplace(p->entries_[i].path, i);
    p->byFolded_.emplace(fold(p->entries_[i].path), i);
  }

  // Identity is the name inside the index and not the file it came from. The new copy is freed on
  // return, and since this comes after the checks, a broken duplicate throws instead of returning
  // the loaded one.
  if (AssetPackage* loaded = findLoaded(p->name_)) {
    log::warn("asset package {}: a package named \"{}\" is loaded already; that one is used", source, p->name_);
    return loaded;
  }
  AssetPackage* raw = p.get();
  store().packages.push_back(std::move(p));
  // Moves on with each change of the loaded set, here and in Unload; the early return above
  // changes nothing and so leaves it alone.
  ++generation_;
  return raw;
}

AssetPackage* AssetPackage::LoadFromFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) packageError(path.string(), "cannot read the file");
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  in.seekg(0, std::ios::beg);
  std::string bytes;
  // An empty file is passed on as empty bytes, which LoadFromMemory refuses.
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), size);
    if (in.gcount() != size) packageError(path.string(), "cannot read the whole file");
  }
  return LoadFromMemory(std::move(bytes), path.string());
}

void AssetPackage::LoadFromMemoryAsync(std::string bytes, std::string source, std::function<void(AssetPackage*)> done) {
  // Held through a shared_ptr so that copying the std::function does not copy the package, and so
  // that the const lambda can still move the bytes out when it runs.
  auto shared = std::make_shared<std::string>(std::move(bytes));
  postLater([shared, source = std::move(source), done = std::move(done)] {
    AssetPackage* p = nullptr;
    // Exceptions stop here: they are logged, and done receives null instead of the error reaching
    // whatever runs the queue.
    try {
      p = LoadFromMemory(std::move(*shared), source);
    } catch (const std::exception& e) {
      log::error("{}", e.what());
    }
    if (done) done(p);
  }, "LoadFromMemoryAsync");
}

// The file is opened when the queued work runs and not at the call, so it must still exist then; a
// failure is logged and done gets null.
void AssetPackage::LoadFromFileAsync(std::filesystem::path path, std::function<void(AssetPackage*)> done) {
  postLater([path = std::move(path), done = std::move(done)] {
    AssetPackage* p = nullptr;
    try {
      p = LoadFromFile(path);
    } catch (const std::exception& e) {
      log::error("{}", e.what());
    }
    if (done) done(p);
  }, "LoadFromFileAsync");
}

// A snapshot of borrowed pointers: loading or unloading afterwards does not change the list, and
// unloading a package leaves its pointer dangling.
std::vector<AssetPackage*> AssetPackage::GetAllLoadedAssetBundles() {
  std::vector<AssetPackage*> out;
  for (auto& p : store().packages) out.push_back(p.get());
  return out;
}

AssetPackage* AssetPackage::findLoaded(std::string_view name) {
  for (auto& p : store().packages)
    if (p->name_ == name) return p.get();
  return nullptr;
}

// The loop ends because Unload takes the package out of the store each time.
void AssetPackage::UnloadAllAssetBundles(bool unloadAllObjects) {
  // Back to front, so a package's Unload never shifts the ones still to visit.
  while (!store().packages.empty()) store().packages.back()->Unload(unloadAllObjects);
}

// Looks at orphans alone, never at what loaded packages have cached. The count returned includes
// entries whose object had already gone by other means.
std::size_t AssetPackage::UnloadUnusedAssets() {
  auto& orphans = store().orphans;
  std::size_t before = orphans.size();
  std::erase_if(orphans, [](DecodedAsset& a) {
    // The object was destroyed elsewhere, or its id no longer leads to it; what is left of the
    // entry is simply dropped.
    if (!a.object || ObjectTable::find(a.object->id()) != a.object) return true;
    // A count above 1 means another shared_ptr still holds the owner, so the asset stays until a
    // later sweep.
    if (a.owner.use_count() > 1) return false;
    destroyAsset(a);
    return true;
  });
  return before - orphans.size();
}

// Tries the exact spelling first and the folded one second. The result points into entries_, and
// LoadAsset relies on that to work out the position.
const AssetPackage::Entry* AssetPackage::find(std::string_view assetName) const {
  // Heterogeneous lookup would need a transparent hash; names are short, so one string is cheap.
  if (auto it = byName_.find(std::string(assetName)); it != byName_.end()) return &entries_[it->second];
  if (auto it = byFolded_.find(fold(assetName)); it != byFolded_.end()) return &entries_[it->second];
  return nullptr;
}

std::vector<std::string> AssetPackage::GetAllAssetNames() const {
  std::vector<std::string> out;
  for (const Entry& e : entries_) out.push_back(e.name);
  return out;
}

std::string AssetPackage::readEntry(const Entry& entry) const {
  return readZipEntry(zip_->archive, entry.zipIndex, kMaxEntryBytes, bytes_.size(), name_, entry.path);
}

// Gives null for an unknown name but throws when the entry cannot be read or decoded. The pointer
// is borrowed: the cache holds the owner, so repeated calls return the same object while it lives.
Object* AssetPackage::LoadAsset(std::string_view assetName) {
  const Entry* e = find(assetName);
  if (!e) return nullptr;
  const std::size_t index = static_cast<std::size_t>(e - entries_.data());
  if (auto it = decoded_.find(index); it != decoded_.end()) {
    // The object can be destroyed while the cache still lists it, so the id must lead back to the
    // same object; otherwise the stale entry is dropped and the asset is decoded afresh.
    if (it->second.object && ObjectTable::find(it->second.object->id()) == it->second.object) return it->second.object;
    decoded_.erase(it);
  }
  AssetSource src{e->name, e->kind, readEntry(*e), fmt::format("{}:{}", name_, e->path)};
  DecodedAsset d;
  try {
    // A failed decode caches nothing, so the next call tries again.
    d = AssetDecoders::decode(src);
  } catch (const AssetPackageError&) {
    // These already carry their own context, so they pass unchanged; other exceptions are wrapped
    // to name the package and the asset.
    throw;
  } catch (const std::exception& ex) {
    throw AssetPackageError(fmt::format("asset package {}: asset \"{}\" cannot be decoded: {}", name_, e->name, ex.what()));
  }
  Object* obj = d.object;
  decoded_[index] = std::move(d);
  return obj;
}

Object* AssetPackage::LoadAsset(std::string_view assetName, const TypeInfo& type) {
  // The kind tells what an asset decodes to without decoding it, except for kinds whose decoder a
  // subsystem may have replaced; so decode and check the class.
  const Entry* e = find(assetName);
  if (!e) return nullptr;
  Object* o = LoadAsset(assetName);
  // A class mismatch gives null and not an error, and the asset stays decoded in the cache.
  if (!o || !o->type() || !o->type()->isA(type)) return nullptr;
  return o;
}

void AssetPackage::LoadAssetAsync(Ref<AssetPackage> package, std::string assetName, const TypeInfo* type,
                                  std::function<void(Object*)> done) {
  // The package travels as a Ref because it may be unloaded before the work runs; then get() gives
  // null and so does done. The type is kept as a plain pointer and must still be alive at that
  // time; null means any class.
  postLater([package, assetName = std::move(assetName), type, done = std::move(done)] {
    Object* o = nullptr;
    if (AssetPackage* p = package.get()) {
      try {
        o = type ? p->LoadAsset(assetName, *type) : p->LoadAsset(assetName);
      } catch (const std::exception& e) {
        log::error("{}", e.what());
      }
    }
    if (done) done(o);
  }, "LoadAssetAsync");
}

// With true the decoded objects are destroyed at once; with false they live on as orphans. Either
// way the package itself is deleted, so no pointer to it may be used after the call.
void AssetPackage::Unload(bool unloadAllLoadedObjects) {
  for (auto& [index, asset] : decoded_) {
    if (unloadAllLoadedObjects) destroyAsset(asset);
    else if (asset.object) store().orphans.push_back(std::move(asset));
  }
  // Needed before the destructor runs: it calls destroyAsset on whatever decoded_ holds, and a
  // moved-from entry may still point at an object that now belongs to the orphans.
  decoded_.clear();
  auto& packages = store().packages;
  auto it = std::find_if(packages.begin(), packages.end(), [this](const auto& p) { return p.get() == this; });
  if (it == packages.end()) return;
  // Ownership leaves the vector first, so the package is deleted only after the store and the
  // generation are up to date, and not in the middle of erase.
  std::unique_ptr<AssetPackage> self = std::move(*it);
  packages.erase(it);
  ++generation_;
  // `self` deletes this package on return.
}

void AssetPackage::bind(TypeRegistry::Builder<AssetPackage>& c) {
  c.base<Object>().script();
  c.property("name", [](const AssetPackage* p) { return p->name(); });
  c.method("Contains", &AssetPackage::Contains);
  c.method("GetAllAssetNames", &AssetPackage::GetAllAssetNames);
  // LoadAsset(name) or LoadAsset(name, class): the class as a class table or its name.
  c.rawMethod("LoadAsset", +[](Object* self, std::span<const Value> args) -> ValueList {
    auto* p = static_cast<AssetPackage*>(self);
    if (!p) throw BindingError("LoadAsset: called on a missing package");
    if (args.empty() || args[0].kind() != ValueKind::String) throw BindingError("LoadAsset: the asset name must be a text");
    Object* o = nullptr;
    // A nil class counts as no class, so LoadAsset(name, nil) loads whatever the name holds.
    if (args.size() > 1 && !args[1].isNil()) {
      const TypeInfo* t = registry().find(args[1].asString());
      if (!t) throw BindingError("LoadAsset: unknown class " + args[1].describe());
      o = p->LoadAsset(args[0].asString(), *t);
    } else {
      o = p->LoadAsset(args[0].asString());
    }
    // Scripts receive the object's id and not a pointer, so an asset destroyed later reads as
    // missing; an unknown name or a wrong class gives nil.
    return {o ? Value(o->id()) : Value()};
  }, false);
  c.method("Unload", &AssetPackage::Unload);
  c.staticMethod("GetAllLoadedAssetBundles", +[] {
    std::vector<Ref<AssetPackage>> out;
    for (AssetPackage* p : GetAllLoadedAssetBundles()) out.emplace_back(p);
    return out;
  });
}

// ---- writing ----

void writeAssetPackage(const std::filesystem::path& file, const std::string& packageName,
                       const std::vector<AssetInput>& assets) {
  const std::string shown = file.string();
  if (packageName.empty()) packageError(shown, "the package needs a name");
  json index = {{"format", kFormat}, {"version", 1}, {"name", packageName}, {"assets", json::array()}};
  // Names and paths are checked for the duplicates LoadFromMemory would refuse, and this happens
  // before the archive is opened, so a bad list leaves an existing file untouched.
  std::set<std::string> names, paths;
  for (const AssetInput& a : assets) {
    if (a.name.empty() || a.path.empty()) packageError(shown, "every asset needs a name and an entry path");
    if (a.path == kIndexEntry) packageError(shown, "the entry name index.json is reserved");
    if (!names.insert(a.name).second) packageError(shown, fmt::format("two assets are named \"{}\"", a.name));
    if (!paths.insert(a.path).second) packageError(shown, fmt::format("two assets use the entry \"{}\"", a.path));
    index["assets"].push_back({{"name", a.name}, {"type", assetKindName(a.kind)}, {"entry", a.path}});
  }
  const std::string indexText = index.dump(2) + "\n";
  int errorCode = 0;
  zip_t* za = zip_open(shown.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode);
  if (!za) {
    zip_error_t e;
    zip_error_init_with_code(&e, errorCode);
    std::string problem = zip_error_strerror(&e);
    zip_error_fini(&e);
    packageError(shown, "cannot create the file: " + problem);
  }
  // The source refers to the caller's bytes without copying them, and libzip reads them in
  // zip_close. So indexText and the assets must stay alive and unchanged until then, and a
  // temporary string must not be passed as bytes.
  auto add = [&](const std::string& path, const std::string& bytes, bool compress) {
    zip_source_t* s = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
    if (!s) return false;
    zip_int64_t at = zip_file_add(za, path.c_str(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (at < 0) {
      // A failed add leaves the source with us; a successful one gives it to the archive.
      zip_source_free(s);
      return false;
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(at), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    return true;
  };
  bool ok = add(std::string(kIndexEntry), indexText, true);
  for (const AssetInput& a : assets) {
    if (!ok) break;
    // Audio and images are compressed already.
    const bool compress = a.kind != AssetKind::AudioClip && a.kind != AssetKind::Sprite && a.kind != AssetKind::Texture;
    ok = add(a.path, a.bytes, compress);
  }
  if (!ok) {
    // The message is copied before zip_discard frees the archive it belongs to.
    std::string problem = zip_strerror(za);
    zip_discard(za);
    packageError(shown, "cannot add an entry: " + problem);
  }
  // This is where the entries are compressed and written. When it fails the archive is still open,
  // so it has to be discarded as well.
  if (zip_close(za) != 0) {
    std::string problem = zip_strerror(za);
    zip_discard(za);
    packageError(shown, "cannot write the file: " + problem);
  }
}

// Scripts know these classes by the names given here, so AssetPackage is "AssetBundle" to them.
// GameObject must be registered earlier, or Instantiate is not added; the test for an existing
// method keeps a second call from adding it twice.
void registerAssetPackageTypes() {
  TypeRegistry& r = registry();
  r.add<AssetPackage>("AssetBundle");
  r.add<TextAsset>("TextAsset");
  r.add<RawAsset>("RawAsset");
  r.add<AssetManifest>("AssetBundleManifest");
  // Scripts copy what packages hold (and live objects): GameObject.Instantiate(original [, parent]).
  if (auto* go = const_cast<TypeInfo*>(r.find<GameObject>()); go && go->findMethods("Instantiate").empty()) {
    TypeRegistry::Builder<GameObject> b(*go);
    // Scripts pass the parent as a Transform, while the engine's Instantiate takes its GameObject;
    // no parent is passed on as null.
    b.staticMethod("Instantiate", +[](GameObject* original, Transform* parent) {
      return Instantiate(original, parent ? parent->gameObject() : nullptr);
    });
  }
}

}  // namespace engine
