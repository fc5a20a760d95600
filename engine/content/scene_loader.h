// Builds scenes and templates from the JSON files of a content folder, through the type registry, and
// copies live objects. Malformed content is refused with a message naming the file and the place.
//
// Content folder layout: "scenes/<name>.json", "templates/<name>.json".
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/content/content_error.h"

namespace engine {

class GameObject;

// Why `name` cannot name a scene or template file below its folder (absolute, a ".", ".." or empty
// part, a NUL), or "" when it can.
std::string contentNameProblem(std::string_view name);

class SceneLoader {
 public:
  explicit SceneLoader(std::filesystem::path contentFolder);
  const std::filesystem::path& contentFolder() const { return folder_; }

  // Replaces the active scene with "scenes/<name>.json" now (objects kept across loads stay). The file
  // is read and checked in full before anything is destroyed, so a bad scene changes nothing. A name
  // that leaves the folder (contentNameProblem) is refused.
  void loadScene(const std::string& name);
  // The same at the end of the current frame (or now, between frames). Errors are logged.
  void loadSceneDeferred(const std::string& name);

  // Makes the hierarchy of "templates/<name>.json" under `parent` (or at the scene root).
  GameObject* instantiateTemplate(const std::string& name, GameObject* parent = nullptr);
  // Checks a template without making it; throws ContentError.
  void validateTemplate(const std::string& name);

  // Builds from JSON text; `file` names it in errors.
  void loadSceneFromText(const std::string& sceneName, std::string_view text, const std::string& file);
  GameObject* instantiateFromText(std::string_view text, const std::string& file, GameObject* parent = nullptr);

 private:
  std::filesystem::path folder_;
};

// Copies a live object with its descendants, components and their saved field values; references
// inside the copied hierarchy point at the copies. The copy is placed under `parent` (or at the root).
GameObject* Instantiate(const GameObject* original, GameObject* parent = nullptr);

}  // namespace engine
