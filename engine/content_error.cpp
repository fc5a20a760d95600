#include "engine/content_error.h"

#include <algorithm>

#include <fmt/format.h>

namespace engine {

nlohmann::json parseJsonContent(std::string_view text, const std::string& file) {
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    // The parser reports a byte offset; people read lines and columns.
    std::size_t line = 1, column = 1;
    const std::size_t end = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
    for (std::size_t i = 0; i < end; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    std::string what = e.what();
    // Keep the parser's own explanation, without its "[json.exception...]" prefix and position.
    if (auto p = what.find(": "); p != std::string::npos) what = what.substr(p + 2);
    if (auto p = what.find("syntax error while parsing value - "); p != std::string::npos) what = what.substr(p + 35);
    throw ContentError(fmt::format("{}:{}:{}: malformed JSON: {}", file, line, column, what));
  } catch (const nlohmann::json::exception& e) {
    // A number out of range (1e999) and the like: no position, but still bad content.
    std::string what = e.what();
    if (auto p = what.find("] "); p != std::string::npos) what = what.substr(p + 2);
    throw ContentError(fmt::format("{}: malformed JSON: {}", file, what));
  }
}

}  // namespace engine
