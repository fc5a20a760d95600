/*
 * Checks that the JSON reader limits nesting and says where a text was refused. The first test
 * calls readJson and compares the byte offset; the second goes through parseJsonContent, which
 * turns a refusal into a ContentError with file, line and column.
 */
#include "engine/content/content_error.h"

#include <gtest/gtest.h>

#include <string>

using engine::ContentError;
using engine::JsonProblem;
using engine::kMaxJsonDepth;
using engine::readJson;

namespace {

// nested(2) gives "[[]]"; longer pieces make nested objects.
std::string nested(int depth, const std::string& open = "[", const std::string& close = "]") {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

}  // namespace

TEST(JsonReader, NestingBeyondTheLimitIsRefusedAtTheBracketThatGoesTooDeep) {
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
    std::size_t offset = 0;  // of the refusal
  };
  // A reader that took the escaped quote for the end of the string would count the 5000 braces
  // behind it.
  const std::string quoted = "\"" + std::string(5000, '[') + "\\\"" + std::string(5000, '{') + "\"";
  // Offsets count from 0: after 1000 brackets the refused one is at 1000, and with 5 characters
  // per object level at 5000.
  const Case cases[] = {
      {"arrays at the limit", nested(kMaxJsonDepth), true},
      {"arrays one deeper", nested(kMaxJsonDepth + 1), false, kMaxJsonDepth},
      {"objects one deeper", nested(kMaxJsonDepth + 1, "{\"k\":", "}"), false, kMaxJsonDepth * 5u},
      {"far deeper, as a crafted file is", nested(200000), false, kMaxJsonDepth},
      {"brackets inside strings, escaped quote included", "[" + quoted + "]", true},
      {"siblings do not add up", "[" + nested(kMaxJsonDepth - 1) + "," + nested(kMaxJsonDepth - 1) + "]", true},
  };
  for (const Case& c : cases) {
    JsonProblem problem;
    const auto doc = readJson(c.text, &problem);
    EXPECT_EQ(doc.has_value(), c.accepted) << c.what << ": " << problem.what;
    if (c.accepted) continue;
    EXPECT_EQ(problem.what, "arrays and objects are nested deeper than 1000 levels") << c.what;
    EXPECT_EQ(problem.offset, c.offset) << c.what;
  }
}

TEST(JsonReader, ContentFilesNameTheLineAndColumnOfEveryRefusal) {
  // The outer object is level 1, so the 1000th array is one too many: 7 characters before the
  // arrays put it in column 1007. A number out of range is reported without a position.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"{\n  \"a\": " + nested(kMaxJsonDepth + 5) + "}", "f.json:2:1007: malformed JSON: arrays and objects are nested deeper than 1000 levels"},
      {"{\n  \"a\": [1,]\n}", "f.json:2:11: malformed JSON: "},
      {"[1e999]", "f.json: malformed JSON: "},
  };
  for (const auto& c : cases) {
    try {
      (void)engine::parseJsonContent(c.text, "f.json");
      ADD_FAILURE() << "accepted " << c.text.substr(0, 40);
    } catch (const ContentError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.expected, 0), 0u) << e.what();
    }
  }
  // The ordered form keeps the keys as written.
  const auto ordered = readJson<nlohmann::ordered_json>(R"({"b": 1, "a": 2})");
  ASSERT_TRUE(ordered.has_value());
  // The default json type sorts its keys and would begin with "a".
  EXPECT_EQ(ordered->begin().key(), "b");
}
