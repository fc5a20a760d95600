// A process-wide in-memory table from any value to any value, for state that scripts and host code
// share while the process runs. Nothing is persisted. Main thread only.
#pragma once

#include <cstddef>
#include <unordered_map>

#include "engine/core/value.h"

namespace frame {

// Hashes values consistently with Value's equality: an integer and a number of the same value hash
// alike, lists and maps by their contents.
struct ValueHash {
  std::size_t operator()(const engine::Value& value) const noexcept;
};

class DataContainer {
 public:
  static DataContainer& getInstance();

  // Adds or replaces.
  void SetValue(engine::Value key, engine::Value value);
  // The value filed under `key`, or nothing.
  engine::Value GetValue(const engine::Value& key) const;
  bool Contains(const engine::Value& key) const { return container.contains(key); }
  bool ContainsValue(const engine::Value& value) const;
  void clear() { container.clear(); }
  // Nothing to write: the table lives in memory only.
  void save() {}

  std::unordered_map<engine::Value, engine::Value, ValueHash> container;
};

}  // namespace frame
