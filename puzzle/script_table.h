// Reading script tables that arrive as host values (levels, board data): a dictionary's entry by
// name, a list's entry by its 1-based index.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/core/value.h"

namespace puzzle {

// The entry `key` of a table given as a dictionary, or null when absent (or nil).
const engine::Value* field(const engine::Value& table, std::string_view key);
// Entry `index` (1-based) of a table: a list, or a dictionary with whole-number keys; null when absent.
const engine::Value* entry(const engine::Value& table, std::size_t index);
bool isTable(const engine::Value& v);

}  // namespace puzzle
