// The identity of a live engine object: a slot in the object table and that slot's generation, so an
// identifier of a destroyed object never names a newer one.
#pragma once

#include <cstdint>
#include <functional>

namespace engine {

struct ObjectId {
  std::uint32_t index = 0;       // 0 is never used: a default identifier names nothing
  std::uint32_t generation = 0;

  explicit operator bool() const { return index != 0; }
  bool operator==(const ObjectId&) const = default;
  std::uint64_t packed() const { return (std::uint64_t{generation} << 32) | index; }
  static ObjectId unpack(std::uint64_t v) { return {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)}; }
};

}  // namespace engine

template <>
struct std::hash<engine::ObjectId> {
  std::size_t operator()(const engine::ObjectId& id) const noexcept { return std::hash<std::uint64_t>{}(id.packed()); }
};
