/*
 * Looks up entries in host values by scanning them, and returns pointers into the table passed in,
 * so a result must not outlive that table.
 */
#include "puzzle/script_table.h"

namespace puzzle {

const engine::Value* field(const engine::Value& table, std::string_view key) {
  if (table.kind() != engine::ValueKind::Map) return nullptr;
  for (const auto& [k, v] : table.asMap())
    if (k.kind() == engine::ValueKind::String && k.asString() == key) return v.isNil() ? nullptr : &v;
  return nullptr;
}

const engine::Value* entry(const engine::Value& table, std::size_t index) {
  if (table.kind() == engine::ValueKind::List) {
    const engine::ValueList& l = table.asList();
    // Index 1 reads l[0]; index 0 is refused before the subtraction could wrap around.
    return index >= 1 && index <= l.size() && !l[index - 1].isNil() ? &l[index - 1] : nullptr;
  }
  // Keys are compared as doubles, so a key of 2.0 matches index 2.
  if (table.kind() == engine::ValueKind::Map)
    for (const auto& [k, v] : table.asMap())
      if (k.isNumber() && k.asNumber() == static_cast<double>(index)) return v.isNil() ? nullptr : &v;
  return nullptr;
}

bool isTable(const engine::Value& v) { return v.kind() == engine::ValueKind::List || v.kind() == engine::ValueKind::Map; }

}  // namespace puzzle
