// The input field that refuses emoji, typed into as a keyboard does.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/log.h"
#include "tests/ui/ui_fixture.h"
#include "ui/input_filed_controller.h"

namespace {

// Text is typed into a field whose patterns refuse matching characters, and what remains in `text`
// is compared. The default patterns are checked first, then clearing and adding them from C++ and
// from a script.
struct InputFiledControllerTest : ui_test::UiTest {
  ui::InputFiledController* field = engine::GameObject::create("Name", canvas)->AddComponent<ui::InputFiledController>();
  std::string typed(const std::string& input) {
    // `Type` adds to what the field holds, so each input starts from an empty text.
    field->text.clear();
    field->Type(input);
    return field->text;
  }
};

TEST_F(InputFiledControllerTest, EmojiAndDingbatsAreRefusedAndOtherTextIsKept) {
  struct Case {
    const char* input;
    const char* want;
  };
  const Case cases[] = {
      {"a", "a"},
      {"😀", ""},                     // a surrogate pair: both halves refused
      {"a😀b🐍c", "abc"},
      {"\u2702", ""},                 // first of the dingbat range
      {"\u27B0", ""},                 // last of it
      {"\u2701\u27B1", "\u2701\u27B1"},  // just outside it
      {"\u2764", ""},                 // a heart inside the range
      {"élan 中文 №5", "élan 中文 №5"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(typed(c.input), c.want) << c.input;
  EXPECT_EQ(field->patterns, (std::vector<std::string>{"\\p{Cs}", "[\\u2702-\\u27B0]"}));
}

TEST_F(InputFiledControllerTest, PatternsCanBeClearedAndAdded) {
  // The argument has no effect: both default patterns go, and emoji and dingbats are accepted from
  // here on.
  field->ClearPatterns("ignored");
  EXPECT_EQ(typed("a😀\u2702"), "a😀\u2702");

  EXPECT_TRUE(field->AddPatterns("[0-9]"));
  EXPECT_EQ(typed("r2d2"), "rd");
  {
    engine::log::Capture log;
    // The unclosed bracket makes the pattern invalid. It is reported by the return value and the
    // log, and it is not stored: the size below stays 1, for "[0-9]" alone.
    EXPECT_FALSE(field->AddPatterns("[0-"));
    EXPECT_TRUE(log.contains("does not compile"));
  }
  EXPECT_EQ(field->patterns.size(), 1u);
}

TEST_F(InputFiledControllerTest, ScriptsTypeAndChangeThePatterns) {
  run(R"(
    local field = GameObject.Find("Canvas/Name"):GetComponent("InputFiledController")
    field:Type("hi😀")
    first = field.text
    field:ClearPatterns("")
    field:AddPatterns("h")
    field.text = ""
    field:Type("hi😀")
    second = field.text
  )");
  EXPECT_EQ(eval("first").asString(), "hi");
  // With "h" as the only pattern left, the letter is dropped and the emoji stays, the reverse of
  // the first result.
  EXPECT_EQ(eval("second").asString(), "i😀");
}

}  // namespace
