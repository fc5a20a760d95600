// Host-side readers of script values for the level editor: integers and integer vectors and
// rectangles from script tables (entries 1..n of a list). Failures throw LuaUtilError with a fixed
// message naming the reader.
#pragma once

#include <stdexcept>

#include <glm/glm.hpp>

#include "engine/core/value.h"

namespace frame {

class LuaUtilError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A rectangle of whole units: corner and size.
struct RectInt {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const RectInt&) const = default;
};

struct LuaUtil {
  // The text of `v` parsed as an integer ("12", 12 and 12.0 all give 12).
  static int GetIntByLua(const engine::Value& v);
  // Entries 1..2 (x, y), 1..3 (x, y, z) and 1..4 (x, y, width, height) of a script table.
  static glm::ivec2 GetVector2ByList(const engine::Value& data);
  static glm::ivec3 GetVector3ByList(const engine::Value& data);
  static engine::Rect GetRectByList(const engine::Value& data);
  static RectInt GetRectIntByList(const engine::Value& data);
};

}  // namespace frame
