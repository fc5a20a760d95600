// Built-in resources: the assets shipped in the "Resources" folder of the content folder, loaded by
// their path below it without the extension ("abResources/Icon" for Resources/abResources/Icon.png).
// The extension decides the kind, as in asset packages. A loaded resource is the same object until it
// is released. Main thread only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/object.h"
#include "engine/core/type_registry.h"

namespace engine {

class BuiltinResources {
 public:
  BuiltinResources() = delete;

  // <content folder>/Resources of the current world's platform (empty without a world).
  static std::filesystem::path folder();

  // The resource at `path` (any kind), or null. With a type: the first file of that stem whose object
  // is of that class. A file that cannot be decoded is logged and reads as absent.
  static Object* Load(std::string_view path);
  static Object* Load(std::string_view path, const TypeInfo& type);
  template <class T>
  static T* Load(std::string_view path) {
    const TypeInfo* t = registry().find<T>();
    return t ? static_cast<T*>(Load(path, *t)) : nullptr;
  }
  // The same in the background: `done` is called exactly once, on a later frame.
  static void LoadAsync(std::string path, const TypeInfo* type, std::function<void(Object*)> done);

  // Drops the loaded resources nothing else holds; returns how many went.
  static std::size_t UnloadUnusedAssets();
  // Drops every loaded resource (their handles read as missing).
  static void UnloadAll();
};

// Releases what nothing holds: assets of unloaded packages and built-in resources.
std::size_t UnloadUnusedAssets();

}  // namespace engine
