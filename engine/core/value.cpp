/*
 * Reads, compares and prints a dynamically typed value. The typed readers ask get<T>() for the
 * stored alternative and return a default on a mismatch instead of throwing. operator== and
 * describe() choose by kind() and then go through those readers. kind() casts the variant's index,
 * so ValueKind must keep the order of the alternatives in Storage.
 */
#include "engine/core/value.h"

#include <fmt/format.h>

namespace engine {

// Scans in insertion order, so with duplicate keys the first one wins. The result points into the
// map's own storage and is lost when the map goes or its entries move.
const Value* Value::field(std::string_view key) const {
  if (kind() != ValueKind::Map) return nullptr;
  for (const auto& [k, v] : asMap())
    if (k.kind() == ValueKind::String && k.asString() == key) return &v;
  return nullptr;
}

std::string_view kindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::Nil: return "nil";
    case ValueKind::Bool: return "boolean";
    case ValueKind::Int: return "integer";
    case ValueKind::Number: return "number";
    case ValueKind::String: return "string";
    case ValueKind::Vector2: return "Vector2";
    case ValueKind::Vector3: return "Vector3";
    case ValueKind::Quaternion: return "Quaternion";
    case ValueKind::Color: return "Color";
    case ValueKind::Rect: return "Rect";
    case ValueKind::Object: return "object";
    case ValueKind::List: return "list";
    case ValueKind::Map: return "table";
    case ValueKind::Function: return "function";
  }
  return "?";
}

bool Value::asBool() const {
  if (auto b = get<bool>()) return *b;
  return false;
}

std::int64_t Value::asInt() const {
  if (auto i = get<std::int64_t>()) return *i;
  // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (auto d = get<double>()) return static_cast<std::int64_t>(*d);
  if (auto b = get<bool>()) return *b ? 1 : 0;
  return 0;
}

double Value::asNumber() const {
  if (auto d = get<double>()) return *d;
  if (auto i = get<std::int64_t>()) return static_cast<double>(*i);
  return 0.0;
}

const std::string& Value::asString() const {
  // Static, so the returned reference outlives the call; the list, map and function readers do the
  // same.
  static const std::string empty;
  if (auto s = get<std::string>()) return *s;
  return empty;
}

glm::vec2 Value::asVector2() const {
  if (auto v = get<glm::vec2>()) return *v;
  if (auto v = get<glm::vec3>()) return glm::vec2(*v);
  return glm::vec2(0.0f);
}

glm::vec3 Value::asVector3() const {
  if (auto v = get<glm::vec3>()) return *v;
  if (auto v = get<glm::vec2>()) return glm::vec3(*v, 0.0f);
  return glm::vec3(0.0f);
}

glm::quat Value::asQuaternion() const {
  if (auto q = get<glm::quat>()) return *q;
  // GLM takes w first here, so this is the identity rotation; describe() prints w last.
  return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

Color Value::asColor() const {
  if (auto c = get<Color>()) return *c;
  return Color{};
}

Rect Value::asRect() const {
  if (auto r = get<Rect>()) return *r;
  return Rect{};
}

ObjectId Value::asObject() const {
  if (auto o = get<ObjectId>()) return *o;
  return ObjectId{};
}

const ValueList& Value::asList() const {
  static const ValueList empty;
  // A moved-from Value keeps its List kind but holds a null pointer, so both are tested.
  if (auto l = get<std::shared_ptr<ValueList>>(); l && *l) return **l;
  return empty;
}

const ValueMap& Value::asMap() const {
  static const ValueMap empty;
  if (auto m = get<std::shared_ptr<ValueMap>>(); m && *m) return **m;
  return empty;
}

const CallablePtr& Value::asFunction() const {
  static const CallablePtr none;
  if (auto f = get<CallablePtr>()) return *f;
  return none;
}

bool Value::operator==(const Value& other) const {
  if (isNumber() && other.isNumber()) {
    // Two integers skip the double path, which is exact only up to 2^53: 9007199254740993 and
    // 9007199254740992 would come out equal there. Mixed kinds use it, so 2 equals 2.0.
    if (kind() == ValueKind::Int && other.kind() == ValueKind::Int) return asInt() == other.asInt();
    return asNumber() == other.asNumber();
  }
  if (kind() != other.kind()) return false;
  switch (kind()) {
    // The variant's own comparison would only compare the shared pointers. Maps are vectors of
    // pairs, so the same entries in another order are unequal.
    case ValueKind::List: return asList() == other.asList();
    case ValueKind::Map: return asMap() == other.asMap();
    case ValueKind::Function: {
      const auto& a = asFunction();
      const auto& b = other.asFunction();
      // Two null functions are equal; testing first keeps equals() from being called through null.
      if (!a || !b) return a == b;
      return a == b || a->equals(*b);
    }
    default: return v_ == other.v_;
  }
}

std::string Value::describe() const {
  switch (kind()) {
    case ValueKind::Nil: return "nil";
    case ValueKind::Bool: return asBool() ? "true" : "false";
    case ValueKind::Int: return std::to_string(asInt());
    case ValueKind::Number: return fmt::format("{}", asNumber());
    case ValueKind::String: return fmt::format("\"{}\"", asString());
    case ValueKind::Vector2: { auto v = asVector2(); return fmt::format("({}, {})", v.x, v.y); }
    case ValueKind::Vector3: { auto v = asVector3(); return fmt::format("({}, {}, {})", v.x, v.y, v.z); }
    case ValueKind::Quaternion: { auto q = asQuaternion(); return fmt::format("({}, {}, {}, {})", q.x, q.y, q.z, q.w); }
    case ValueKind::Color: { auto c = asColor(); return fmt::format("RGBA({}, {}, {}, {})", c.r, c.g, c.b, c.a); }
    case ValueKind::Rect: { auto r = asRect(); return fmt::format("(x:{}, y:{}, width:{}, height:{})", r.x, r.y, r.width, r.height); }
    case ValueKind::Object: return fmt::format("object#{}", asObject().index);
    // Only the count is printed, so a nested list does not recurse.
    case ValueKind::List: return fmt::format("list[{}]", asList().size());
    case ValueKind::Map: return fmt::format("table[{}]", asMap().size());
    case ValueKind::Function: return "function";
  }
  return "?";
}

}  // namespace engine
