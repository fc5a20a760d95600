/*
 * Hashes engine values by their contents and keeps one process-wide table keyed by that hash.
 * Storing and key lookup go through ValueHash, which calls itself for the elements of lists and
 * maps, while a search by value walks the table entry by entry. The shared table is created by the
 * first getInstance() call.
 */
#include "frame/data_container.h"

#include <functional>
#include <string>

namespace frame {

namespace {

std::size_t mix(std::size_t seed, std::size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2)); }

// Negative zero equals zero, so both hash as zero.
std::size_t hashNumber(double d) { return std::hash<double>{}(d == 0 ? 0.0 : d); }

// The comma fold runs left to right, so (1, 2) gives mix(mix(seed, h(1)), h(2)), which in general
// differs from (2, 1).
template <class... F>
std::size_t hashFloats(std::size_t seed, F... fs) {
  ((seed = mix(seed, hashNumber(fs))), ...);
  return seed;
}

}  // namespace

std::size_t ValueHash::operator()(const engine::Value& v) const noexcept {
  using engine::ValueKind;
  const std::size_t kind = static_cast<std::size_t>(v.kind());
  switch (v.kind()) {
    case ValueKind::Nil: return 0;
    case ValueKind::Bool: return mix(kind, v.asBool());
    // Integers and numbers that compare equal must hash alike.
    case ValueKind::Int: return hashNumber(static_cast<double>(v.asInt()));
    case ValueKind::Number: return hashNumber(v.asNumber());
    case ValueKind::String: return mix(kind, std::hash<std::string>{}(v.asString()));
    case ValueKind::Vector2: { auto x = v.asVector2(); return hashFloats(kind, x.x, x.y); }
    case ValueKind::Vector3: { auto x = v.asVector3(); return hashFloats(kind, x.x, x.y, x.z); }
    case ValueKind::Quaternion: { auto q = v.asQuaternion(); return hashFloats(kind, q.x, q.y, q.z, q.w); }
    case ValueKind::Color: { auto c = v.asColor(); return hashFloats(kind, c.r, c.g, c.b, c.a); }
    case ValueKind::Rect: { auto r = v.asRect(); return hashFloats(kind, r.x, r.y, r.width, r.height); }
    case ValueKind::Object: return mix(kind, std::hash<engine::ObjectId>{}(v.asObject()));
    case ValueKind::List: {
      std::size_t seed = kind;
      for (const engine::Value& e : v.asList()) seed = mix(seed, (*this)(e));
      return seed;
    }
    case ValueKind::Map: {
      std::size_t seed = kind;
      for (const auto& [k, e] : v.asMap()) seed = mix(mix(seed, (*this)(k)), (*this)(e));
      return seed;
    }
    // Functions compare through Callable::equals, which has no hash; they share one bucket.
    case ValueKind::Function: return kind;
  }
  return kind;
}

DataContainer& DataContainer::getInstance() {
  static DataContainer instance;
  return instance;
}

void DataContainer::SetValue(engine::Value key, engine::Value value) {
  container.insert_or_assign(std::move(key), std::move(value));
}

// A missing key and a stored empty value give the same result; Contains() tells them apart.
engine::Value DataContainer::GetValue(const engine::Value& key) const {
  auto it = container.find(key);
  return it == container.end() ? engine::Value() : it->second;
}

bool DataContainer::ContainsValue(const engine::Value& value) const {
  for (const auto& [k, v] : container)
    if (v == value) return true;
  return false;
}

}  // namespace frame
