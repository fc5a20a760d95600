// How content readers refuse bad input: one line naming the file and the place.
#pragma once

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

// Parses JSON text; a syntax error becomes a ContentError "<file>:<line>:<column>: malformed JSON: ...".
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
