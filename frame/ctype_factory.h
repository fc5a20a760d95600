// Builds host arrays from script data: integer grids, lists and points of (row, column) pairs.
#pragma once

#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace frame {

struct CTypeFactory {
  // `val` holds the row and column counts, then the elements row by row. Nothing for fewer than two
  // entries; a grid filled as far as `val` goes (the rest 0) when it runs out. Negative counts, or
  // more than kMaxGridCells cells, are a misuse and throw.
  static std::optional<std::vector<std::vector<int>>> Create2x2Int(const std::optional<engine::ValueList>& val);
  static constexpr long long kMaxGridCells = 1 << 24;
  // A copy of an integer array.
  static std::vector<int> CreateIntList(const std::optional<engine::ValueList>& val);
  // A copy of an object array; nothing for a missing or empty one. CreateList() is a new empty list.
  static engine::ValueList CreateList();
  static std::optional<engine::ValueList> CreateList(const std::optional<engine::ValueList>& val);
  // Each pair {row, column} becomes the point (column, row, 0); nothing for an empty table. Entries
  // must be integers (CreatePosition) or numbers (CreatePositionFloat); texts holding one are
  // accepted. Anything else is a misuse and throws, naming the pair.
  static std::optional<std::vector<glm::vec3>> CreatePosition(const std::optional<engine::ValueList>& data);
  static std::optional<std::vector<glm::vec3>> CreatePositionFloat(const std::optional<engine::ValueList>& data);

  static void bind(engine::TypeRegistry::Builder<CTypeFactory>& c);
};

}  // namespace frame
