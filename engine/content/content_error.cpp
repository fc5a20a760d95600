/*
 * Reads JSON text and converts it to engine values in two separate steps. Text is first scanned
 * for nesting depth, then parsed, and a refusal is kept as a problem with an optional byte offset,
 * which the content reader turns into a line and column and throws. Conversion works on the parsed
 * document: a typed field is checked against its declared kind and reports a mismatch through a
 * string instead of throwing, while untyped fields, lists and maps go through the generic
 * recursive conversion.
 */
#include "engine/content/content_error.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/core/type_registry.h"

namespace engine {

namespace {

// The byte at which nesting first goes beyond `limit`, or nothing. Brackets inside strings do not
// count; for text that is not JSON the answer only has to be safe, as the parser refuses it anyway.
std::optional<std::size_t> tooDeepAt(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skipping the escaped character keeps \" from ending the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        // With a limit of 1000, the 1000th open bracket passes and the 1001st is reported.
        if (++depth > limit) return i;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace

template <class Json>
std::optional<Json> readJson(std::string_view text, JsonProblem* problem) {
  // Must come before parsing, so that no document too deep for the recursive conversion below is
  // ever built.
  if (const auto at = tooDeepAt(text, kMaxJsonDepth)) {
    if (problem) *problem = {fmt::format("arrays and objects are nested deeper than {} levels", kMaxJsonDepth), *at};
    return std::nullopt;
  }
  // parse_error derives from exception, so it has to be caught first or its position would be
  // lost. Both JSON types throw the same exception classes, so these handlers serve ordered_json
  // too.
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    // The parser counts bytes from 1, so its byte 5 becomes offset 4; 0 stays 0.
    if (problem) {
      std::string what = e.what();
      // Keep the parser's own explanation, without its "[json.exception...]" prefix and position.
      if (auto p = what.find(": "); p != std::string::npos) what = what.substr(p + 2);
      // 35 is the length of the searched phrase; messages without it are kept whole.
      if (auto p = what.find("syntax error while parsing value - "); p != std::string::npos) what = what.substr(p + 35);
      *problem = {std::move(what), e.byte == 0 ? 0 : e.byte - 1};
    }
  } catch (const nlohmann::json::exception& e) {
    // A number out of range (1e999) and the like: no position, but still bad text.
    if (problem) {
      std::string what = e.what();
      if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
      *problem = {std::move(what), std::nullopt};
    }
  }
  return std::nullopt;
}

// The template body is visible only here, so another JSON type needs its own instantiation, or
// linking fails.
template std::optional<nlohmann::json> readJson(std::string_view, JsonProblem*);
template std::optional<nlohmann::ordered_json> readJson(std::string_view, JsonProblem*);

nlohmann::json parseJsonContent(std::string_view text, const std::string& file) {
  JsonProblem problem;
  if (std::optional<nlohmann::json> doc = readJson(text, &problem)) return std::move(*doc);
  if (!problem.offset) throw ContentError(fmt::format("{}: malformed JSON: {}", file, problem.what));
  // People read lines and columns, not byte offsets.
  std::size_t line = 1, column = 1;
  const std::size_t end = std::min(*problem.offset, text.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  throw ContentError(fmt::format("{}:{}:{}: malformed JSON: {}", file, line, column, problem.what));
}

std::string jsonKindName(const nlohmann::json& j) {
  if (j.is_null()) return "null";
  if (j.is_boolean()) return "boolean";
  // Integers also satisfy is_number(), so they are tested first.
  if (j.is_number_integer() || j.is_number_unsigned()) return "integer";
  if (j.is_number()) return "number";
  if (j.is_string()) return "string";
  if (j.is_array()) return "array";
  return "object";
}

namespace {

using json = nlohmann::json;

// Integers pass as well, so [1, 2] is a valid vector. The exact size check lets callers index the
// elements directly.
bool floats(const json& j, std::size_t n) {
  if (!j.is_array() || j.size() != n) return false;
  for (const json& e : j)
    if (!e.is_number()) return false;
  return true;
}

}  // namespace

Value jsonToGenericValue(const nlohmann::json& j) {
  if (j.is_null()) return {};
  if (j.is_boolean()) return j.get<bool>();
  // Keeps 2 an integer, while 2.0 becomes a double.
  if (j.is_number_integer() || j.is_number_unsigned()) return j.get<std::int64_t>();
  if (j.is_number()) return j.get<double>();
  if (j.is_string()) return j.get<std::string>();
  if (j.is_array()) {
    ValueList list;
    for (const json& e : j) list.push_back(jsonToGenericValue(e));
    return list;
  }
  ValueMap map;
  // nlohmann::json holds its keys sorted, so entries arrive in key order and not in document
  // order.
  for (auto it = j.begin(); it != j.end(); ++it) map.emplace_back(Value(it.key()), jsonToGenericValue(it.value()));
  return map;
}

// `problem` is written only on failure. A nil result alone does not mean failure, since null in an
// optional or untyped field gives nil too, so callers should pass an empty string and test that.
Value jsonToValue(const json& j, const TypeRef& t, std::string& problem) {
  auto expect = [&](const char* what) {
    problem = fmt::format("expects {}, got {}", what, jsonKindName(j));
    return Value();
  };
  if (t.any) return jsonToGenericValue(j);
  if (j.is_null()) return t.optional ? Value() : expect(std::string(kindName(t.kind)).c_str());
  switch (t.kind) {
    case ValueKind::Bool:
      return j.is_boolean() ? Value(j.get<bool>()) : expect("boolean");
    case ValueKind::Int:
      // 2.0 is refused here, whereas a Number field takes 2.
      if (j.is_number_integer() || j.is_number_unsigned()) return Value(j.get<std::int64_t>());
      return expect("integer");
    case ValueKind::Number:
      return j.is_number() ? Value(j.get<double>()) : expect("number");
    case ValueKind::String:
      return j.is_string() ? Value(j.get<std::string>()) : expect("string");
    case ValueKind::Vector2:
      return floats(j, 2) ? Value(glm::vec2(j[0].get<float>(), j[1].get<float>())) : expect("[x, y]");
    case ValueKind::Vector3:
      return floats(j, 3) ? Value(glm::vec3(j[0].get<float>(), j[1].get<float>(), j[2].get<float>())) : expect("[x, y, z]");
    case ValueKind::Quaternion:
      if (!floats(j, 4)) return expect("[x, y, z, w]");
      // Content puts w last but the glm constructor takes it first: [0, 0, 0, 1] becomes (1, 0, 0,
      // 0), the identity.
      return Value(glm::quat(j[3].get<float>(), j[0].get<float>(), j[1].get<float>(), j[2].get<float>()));
    case ValueKind::Color:
      if (floats(j, 4)) return Value(Color{j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j[3].get<float>()});
      // Without alpha the colour is opaque.
      if (floats(j, 3)) return Value(Color{j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), 1.0f});
      return expect("[r, g, b] or [r, g, b, a]");
    case ValueKind::Rect:
      return floats(j, 4) ? Value(Rect{j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j[3].get<float>()})
                          : expect("[x, y, width, height]");
    case ValueKind::List:
      // Only the container is checked; elements keep whatever kind their JSON has, so [1, "a"]
      // passes.
      return j.is_array() ? jsonToGenericValue(j) : expect("array");
    case ValueKind::Map:
      return j.is_object() ? jsonToGenericValue(j) : expect("object");
    case ValueKind::Object:
      return expect("{\"ref\": path}");
    case ValueKind::Function:
    case ValueKind::Nil:
      break;
  }
  problem = "cannot be set from content";
  return {};
}

}  // namespace engine
