// Records, per timeline, the positions roles take in a cutscene while it is being authored, in a small
// JSON file of the data folder. Nothing in the running game reads it; every operation is static.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"

namespace story {

class SaveRolePos : public engine::Component {
 public:
  // The file's name without its extension.
  static inline std::string mapname = "RolePos";

  // Adds `v3` under `tlName` unless the file already has that timeline (existing lists are kept).
  // False, with the reason logged and the file untouched, when the file is not a JSON object of
  // string arrays or cannot be written.
  static bool SaveData(const std::string& tlName, const std::vector<glm::vec3>& v3);

  // The data folder + "/TestScripts/" + filename; empty without a data folder.
  static std::string GetDataFilePath(const std::string& filename);
  // The whole file, or nothing (logged) when it does not exist or cannot be read.
  static std::optional<std::string> ReadByteToFile(const std::string& path);
  // Replaces the file with `data` through a temporary file beside it, so a failed write leaves the
  // old file whole. False (logged) on failure.
  static bool WriteByteToFile(const std::string& data, const std::string& path);
  // "x,y" of the position rounded to integers, halves to even ("12,-3"); z is dropped.
  static std::string GetPosStr(glm::vec3 pos);

  static void bind(engine::TypeRegistry::Builder<SaveRolePos>& c);
};

}  // namespace story
