// A dynamically typed value: what the type registry hands between content files, scripts and host
// members. Small values live inline; strings, lists and callables are owned.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/object_id.h"

namespace engine {

class Value;

// A rectangle given by its corner and size, as UI and camera code use it.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// An RGBA colour with components in 0..1.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Color&) const = default;
};

// The error a script function raised, with its traceback, for callers that let it propagate
// (Callable::callRaising). Host failures are other exceptions.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A function held by the host that lives elsewhere (a script function, most of the time). Two
// wrappers of the same function compare equal so listeners can be removed by the function.
class Callable {
 public:
  virtual ~Callable() = default;
  // Calls with the values as separate arguments and returns every result. Errors are the callee's
  // to report; the host sees an empty result.
  virtual std::vector<Value> call(std::span<const Value> args) const = 0;
  virtual bool equals(const Callable& other) const = 0;
  // False once the function can no longer run (its VM closed).
  virtual bool alive() const = 0;
  // Like call(), for hot paths that must not allocate: writes the first results.size() results into
  // `results` (nil where the function returned fewer); false when the call failed. The default goes
  // through call().
  virtual bool callInto(std::span<const Value> args, std::span<Value> results) const;
  // Like callInto(), but the function's own error is thrown as ScriptError instead of being
  // reported, so that it reaches the code that made the call. False when the arguments could not be
  // passed (reported). The default goes through callInto().
  virtual bool callRaising(std::span<const Value> args, std::span<Value> results) const {
    return callInto(args, results);
  }
  // A number that equal callables share, so that holders of many can find one by hashing instead of
  // comparing with each; unequal ones may share it too. 0 (the default) tells nothing.
  virtual std::uintptr_t identity() const { return 0; }
};

using CallablePtr = std::shared_ptr<const Callable>;
using ValueList = std::vector<Value>;
// Dictionaries keep their insertion order; keys are values (texts or numbers).
using ValueMap = std::vector<std::pair<Value, Value>>;

enum class ValueKind : std::uint8_t {
  Nil,
  Bool,
  Int,      // 64-bit integer
  Number,   // double
  String,   // also byte buffers: any bytes
  Vector2,
  Vector3,
  Quaternion,
  Color,
  Rect,
  Object,   // a scene object or component, by handle
  List,     // sequence
  Map,      // dictionary
  Function, // a Callable
};

std::string_view kindName(ValueKind kind);

class Value {
 public:
  using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, glm::vec2, glm::vec3,
                               glm::quat, Color, Rect, ObjectId, std::shared_ptr<ValueList>,
                               std::shared_ptr<ValueMap>, CallablePtr>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(std::int64_t{i}) {}
  Value(unsigned i) : v_(std::int64_t{i}) {}
  Value(long i) : v_(std::int64_t{i}) {}
  Value(long long i) : v_(std::int64_t{i}) {}
  Value(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(float d) : v_(double{d}) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(glm::vec2 v) : v_(v) {}
  Value(glm::vec3 v) : v_(v) {}
  Value(glm::quat q) : v_(q) {}
  Value(Color c) : v_(c) {}
  Value(Rect r) : v_(r) {}
  Value(ObjectId id) : v_(id) {}
  Value(ValueList list) : v_(std::make_shared<ValueList>(std::move(list))) {}
  Value(ValueMap map) : v_(std::make_shared<ValueMap>(std::move(map))) {}
  Value(CallablePtr f) : v_(std::move(f)) {}
  // A pointer would silently become a boolean; objects go in by their identifier.
  template <class T>
  Value(T*) = delete;

  ValueKind kind() const { return static_cast<ValueKind>(v_.index()); }
  bool isNil() const { return kind() == ValueKind::Nil; }
  bool isNumber() const { return kind() == ValueKind::Int || kind() == ValueKind::Number; }

  // Typed reads. Numbers convert between integer and floating point; a wrong kind yields the default.
  bool asBool() const;
  std::int64_t asInt() const;
  double asNumber() const;
  const std::string& asString() const;
  glm::vec2 asVector2() const;
  glm::vec3 asVector3() const;
  glm::quat asQuaternion() const;
  Color asColor() const;
  Rect asRect() const;
  ObjectId asObject() const;
  const ValueList& asList() const;
  const ValueMap& asMap() const;
  const CallablePtr& asFunction() const;
  // The value under a text key of a map, or null (also when this is not a map).
  const Value* field(std::string_view key) const;

  template <class T>
  const T* get() const { return std::get_if<T>(&v_); }
  // Makes this a number, in place when it is one already (hot result paths skip the variant's
  // general assignment).
  void setNumber(double d) {
    if (double* p = std::get_if<double>(&v_)) *p = d;
    else v_.emplace<double>(d);
  }
  const Storage& storage() const { return v_; }

  // Kinds must match, except that integers and numbers compare by value; lists and maps compare by
  // content and functions by Callable::equals.
  bool operator==(const Value& other) const;

  // A short readable form for messages and logs.
  std::string describe() const;

 private:
  Storage v_;
};

inline bool Callable::callInto(std::span<const Value> args, std::span<Value> results) const {
  std::vector<Value> all = call(args);
  for (std::size_t i = 0; i < results.size(); ++i) results[i] = i < all.size() ? std::move(all[i]) : Value();
  return true;
}

}  // namespace engine
