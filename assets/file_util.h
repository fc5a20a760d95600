// File helpers for scripts and host code (FileUtil) and the built-in resource loads (ResourcesUtil):
// plain files as bytes and UTF-8 text, MD5 digests, background loads of assets and packages whose
// callbacks run exactly once on a later frame, and the template lookup through the scripts.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/content/asset_package.h"
#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace assets {

struct FileUtil {
  // The platform's line separator, which WriteString folds into "\n" and WriteAllLines writes after
  // each line. "\n" on this host; settable so that both forms can be exercised.
  static inline std::string NewLine = "\n";

  // Digest of the file's bytes; nothing when it does not exist.
  static std::optional<std::string> GetMD5Hash(const std::string& path);
  // Digest of the bytes; nothing for no bytes.
  static std::optional<std::string> GetMD5HashOfBytes(const std::string& bytes);
  static void MakeDirs(const std::string& path, bool pathIsFile);
  static std::optional<std::string> ReadBytes(const std::string& path);
  static std::optional<std::string> ReadString(const std::string& path);
  // These three create the directories first and throw std::runtime_error when writing fails.
  static void WriteBytes(const std::string& path, const std::string& bytes);
  static void WriteString(const std::string& path, const std::string& text);
  static void WriteAllLines(const std::string& path, const std::vector<std::string>& lines);
  // Throws std::runtime_error for a missing source, or an existing target without `overwrite`.
  static void CopyFile(const std::string& from, const std::string& to, bool overwrite);
  static std::string GetFileName(const std::string& path);
  // The extension with its dot, or "" when the last segment has none.
  static std::string GetExtension(const std::string& path);
  static bool Exists(const std::string& path);
  // Throws std::runtime_error when the file cannot be read.
  static std::string ReadAllBytes(const std::string& path);

  using Done = std::function<void(engine::Object*)>;
  // The built-in resource at `path`, loaded in the background; if that finds nothing, a direct load.
  static void LoadAsync(const std::string& path, Done done);
  // False with done(null) at once for no package; else true and done(asset or null) later.
  static bool LoadAssetAsync(engine::AssetPackage* package, const std::string& assetName, Done done);
  static bool LoadFromMemoryAsync(const std::string& bytes, Done done);
  static bool LoadFromFileAsync(const std::string& path, Done done);
  static engine::AssetPackage* GetLoadedAssetBundles(const std::string& name);

  // The template at `path`: the first result of the template lookup when it is a scene object, else
  // the built-in resource template at that path, else null.
  static engine::GameObject* load(const std::string& path);
  // The template lookup. By default it calls the script function ViewFactory.load(path, nil, nil,
  // true) and takes its first result; a library that answers templates itself installs its own
  // (an empty function restores the default).
  using TemplateLookup = std::function<engine::Value(const std::string& path)>;
  static void setTemplateLookup(TemplateLookup lookup);

  static void bind(engine::TypeRegistry::Builder<FileUtil>& c);
};

struct ResourcesUtil {
  static engine::Object* Load(const std::string& path);
  static engine::Object* Load(const std::string& path, const engine::TypeInfo& type);
  static void LoadAsync(const std::string& path, FileUtil::Done done);
  static void bind(engine::TypeRegistry::Builder<ResourcesUtil>& c);
};

}  // namespace assets
