// The null-safe string helpers and the first-letter case helpers, in 16-bit text units.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "tests/ui/ui_fixture.h"
#include "ui/ustring.h"

using ui::ExtensionMethod;
using ui::UString;

namespace {

// An empty optional, which differs from an empty string: Length gives -1 for this and 0 for "".
const std::optional<std::string> none;

TEST(UString, MissingStringsAnswerMinusOneOrNothing) {
  EXPECT_EQ(UString::Length(none), -1);
  EXPECT_EQ(UString::IndexOf(none, "a"), -1);
  // A missing string is answered before the positions are looked at, so start 5 with count 2 gives
  // -1 here and throws nothing.
  EXPECT_EQ(UString::IndexOf(none, 5, 'a', 2), -1);
  EXPECT_EQ(UString::LastIndexOf(none, 'a'), -1);
  EXPECT_EQ(UString::Substring(none, 3), std::nullopt);
  EXPECT_EQ(UString::Substring(none, 0, 1), std::nullopt);
  EXPECT_EQ(UString::toStringBytes(none), std::nullopt);
}

TEST(UString, PositionsCountSixteenBitUnits) {
  struct Case {
    const char* str;
    int length;
  };
  // One unit is neither a byte nor always a whole character: é takes two UTF-8 bytes but counts 1,
  // while the emoji is a surrogate pair, so "a😀" counts 1 + 2 = 3.
  const Case lengths[] = {{"", 0}, {"abc", 3}, {"é", 1}, {"中文", 2}, {"a😀", 3}};
  for (const Case& c : lengths) EXPECT_EQ(UString::Length(std::string(c.str)), c.length) << c.str;

  // The units are a at 0, a pair at 1 and 2, b at 3, a pair at 4 and 5, b at 6. Counting bytes
  // would put the last b at 10, and counting code points would put it at 4.
  const std::string s = "a😀b😀b";  // a, a pair, b, a pair, b
  EXPECT_EQ(UString::IndexOf(s, "b"), 3);
  EXPECT_EQ(UString::IndexOf(s, 4, "b"), 6);
  EXPECT_EQ(UString::IndexOf(s, 'b'), 3);
  EXPECT_EQ(UString::LastIndexOf(s, "b"), 6);
  EXPECT_EQ(UString::LastIndexOf(s, 5, "b"), 3);
  EXPECT_EQ(UString::Substring(s, 3), "b😀b");
  EXPECT_EQ(UString::Substring(s, 1, 2), "😀");
}

TEST(UString, SearchesFollowTheStandardForms) {
  const std::string s = "hello world";
  struct Case {
    int got, want;
    const char* what;
  };
  // The letter o stands at 4 and 7, and d at 10. A count runs forward from the start index in
  // IndexOf and backward in LastIndexOf, so start 10 with count 3 covers 8 to 10 and misses the o
  // at 7, while count 4 reaches it.
  const Case cases[] = {
      {UString::IndexOf(s, "o"), 4, "first o"},
      {UString::IndexOf(s, 5, "o"), 7, "o from 5"},
      {UString::IndexOf(s, 5, "o", 2), -1, "o in 5..6"},
      {UString::IndexOf(s, 5, 'o', 3), 7, "o in 5..7"},
      {UString::IndexOf(s, "xyz"), -1, "absent"},
      {UString::IndexOf(s, ""), 0, "empty value"},
      {UString::IndexOf(s, 11, 'd'), -1, "from the end"},
      {UString::LastIndexOf(s, "o"), 7, "last o"},
      {UString::LastIndexOf(s, 6, "o"), 4, "last o up to 6"},
      {UString::LastIndexOf(s, 10, "o", 3), -1, "o in 8..10"},
      {UString::LastIndexOf(s, 10, 'o', 4), 7, "o in 7..10"},
      {UString::LastIndexOf(s, "ld"), 9, "two units at the end"},
      {UString::LastIndexOf(s, 9, "ld"), -1, "a match must end by the start index"},
      {UString::LastIndexOf(std::string(), "a"), -1, "empty string"},
      {UString::IndexOf(s, 0x10000), -1, "no such unit"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// A forward start may equal the length, but start plus count may not pass it: 2 + 2 and 1 + 3 both
// give 4 against a length of 3. A backward start must name an existing unit, so 3 throws, as does
// count 3 from index 1, where only two units remain.
TEST(UString, PositionsOutsideTheStringAreErrors) {
  const std::string s = "abc";
  EXPECT_THROW(UString::Substring(s, 4), std::out_of_range);
  EXPECT_THROW(UString::Substring(s, -1), std::out_of_range);
  EXPECT_THROW(UString::Substring(s, 2, 2), std::out_of_range);
  EXPECT_THROW(UString::IndexOf(s, 4, "a"), std::out_of_range);
  EXPECT_THROW(UString::IndexOf(s, 1, "a", 3), std::out_of_range);
  EXPECT_THROW(UString::LastIndexOf(s, 3, 'a'), std::out_of_range);
  EXPECT_THROW(UString::LastIndexOf(s, 1, 'a', 3), std::out_of_range);
  EXPECT_EQ(UString::Substring(s, 3), "");
}

TEST(UString, BytesAreDecodedAsUtf8) {
  EXPECT_EQ(UString::toStringBytes(std::string("caf\xc3\xa9")), "café");
  // The literals are split because a hex escape swallows every hex digit after it, and b is one.
  EXPECT_EQ(UString::toStringBytes(std::string("a\xff" "b")), "a\xef\xbf\xbd" "b");  // U+FFFD
  // The explicit length keeps the text after the zero byte, where the plain constructor would
  // stop.
  EXPECT_EQ(UString::toStringBytes(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(ExtensionMethod, TheFirstCharacterChangesCase) {
  struct Case {
    std::optional<std::string> in, upper, lower;
  };
  const Case cases[] = {
      {"abc", "Abc", "abc"}, {"Abc", "Abc", "abc"}, {"ABC", "ABC", "aBC"}, {"", "", ""},
      {"élan", "Élan", "élan"}, {"1st", "1st", "1st"}, {"a", "A", "a"}, {none, none, none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtensionMethod::ToUpperFirst(c.in), c.upper) << c.in.value_or("<none>");
    EXPECT_EQ(ExtensionMethod::ToLowerFirst(c.in), c.lower) << c.in.value_or("<none>");
  }
}

struct UStringScriptTest : ui_test::UiTest {};

// A number in second place is the unit to find when it comes last, and the start index when a
// value follows it.
TEST_F(UStringScriptTest, ScriptsPickTheFormByTheirArguments) {
  EXPECT_EQ(eval("UString.Length(nil)").asInt(), -1);
  EXPECT_EQ(eval("UString.Length('')").asInt(), 0);
  EXPECT_EQ(eval("UString.IndexOf('hello', 'l')").asInt(), 2);
  EXPECT_EQ(eval("UString.IndexOf('hello', 108)").asInt(), 2);  // the unit 'l'
  EXPECT_EQ(eval("UString.IndexOf('hello', 3, 'l')").asInt(), 3);
  EXPECT_EQ(eval("UString.LastIndexOf('hello', 2, 108, 2)").asInt(), 2);
  EXPECT_TRUE(eval("UString.Substring(nil, 1) == nil").asBool());
  EXPECT_EQ(eval("UString.Substring('hello', 1, 3)").asString(), "ell");
  // The range exception of the C++ helper has to reach the script as an error message.
  EXPECT_NE(errorOf("UString.Substring('abc', 9)").find("outside"), std::string::npos);
}

}  // namespace
