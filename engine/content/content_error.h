// How content readers refuse bad input: one line naming the file and the place.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {

// Bad content: `what()` is one line, "<file>:<line>:<column>: <problem>" or "<file>: <place>: <problem>".
class ContentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Arrays and objects nested deeper than this are refused by every JSON reader: documents are copied,
// converted and freed recursively, and a few thousand levels exhaust a thread's stack.
inline constexpr int kMaxJsonDepth = 1000;

// Why JSON text was refused: the problem, and the byte it was found at when the reader knows it.
struct JsonProblem {
  std::string what;
  std::optional<std::size_t> offset;
};

// The one reader of JSON from outside (files, lines, replies, stored records): the document, or
// nothing with `problem` set for malformed text, a value out of range or nesting deeper than
// kMaxJsonDepth. Never throws for bad text.
template <class Json = nlohmann::json>
std::optional<Json> readJson(std::string_view text, JsonProblem* problem = nullptr);
extern template std::optional<nlohmann::json> readJson(std::string_view, JsonProblem*);
extern template std::optional<nlohmann::ordered_json> readJson(std::string_view, JsonProblem*);

// readJson for content files: a refusal becomes a ContentError "<file>:<line>:<column>: malformed
// JSON: ..." (or "<file>: malformed JSON: ..." when there is no place).
nlohmann::json parseJsonContent(std::string_view text, const std::string& file);

struct TypeRef;
class Value;

// The JSON kind in messages: "null", "boolean", "integer", "number", "string", "array" or "object".
std::string jsonKindName(const nlohmann::json& j);
// Content JSON as a Value, as it stands: numbers, texts, lists and maps.
Value jsonToGenericValue(const nlohmann::json& j);
// Content JSON as a Value of a field's type (vectors as [x, y, z], colours as [r, g, b, a] ...);
// `problem` says why it cannot be, and the result is then nil. Object references are not values.
Value jsonToValue(const nlohmann::json& j, const TypeRef& t, std::string& problem);

}  // namespace engine
