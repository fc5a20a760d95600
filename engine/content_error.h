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

}  // namespace engine
