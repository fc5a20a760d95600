/*
 * Gives scripts length, search and substring operations that count in UTF-16 units, although the
 * text is held as UTF-8. The public overloads turn the sought string or single unit into UTF-16
 * and hand it to the file's local helpers, which deal with missing text and end in one forward and
 * one backward search. Missing text yields -1 or an empty optional, while a position outside the
 * text throws std::out_of_range. Positions are not byte offsets: "é" is one unit but two UTF-8
 * bytes, and a character beyond U+FFFF is two units.
 */
#include "ui/ustring.h"

#include <stdexcept>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "ui/utf16.h"

namespace ui {

namespace {

using U16 = std::u16string;

[[noreturn]] void outOfRange(const char* what) { throw std::out_of_range(what); }

// Guards unitText, whose cast would cut a larger value down to 16 bits: 0x10041 would turn into
// 0x41, the letter A.
bool isUnit(int value) { return value >= 0 && value <= 0xFFFF; }
U16 unitText(int value) { return U16(1, static_cast<char16_t>(value)); }

// Finds the first match lying wholly within the count units from start. A start equal to the
// length is allowed and leaves an empty range.
int forward(const U16& s, const U16& value, int start, int count) {
  const int len = static_cast<int>(s.size());
  if (start < 0 || start > len) outOfRange("index is outside the string");
  if (count < 0 || start + count > len) outOfRange("count runs past the end of the string");
  // An empty value matches at once, at start itself.
  if (value.empty()) return start;
  const std::size_t at = s.find(value, static_cast<std::size_t>(start));
  // find knows no end limit, so the end of the match is checked here. In "abcabc", "abc" from 1
  // with count 4 is found at 3 but ends at 6, past 5, so the result is -1. Later matches would end
  // further on still.
  if (at == U16::npos || static_cast<int>(at + value.size()) > start + count) return -1;
  return static_cast<int>(at);
}

// The match must lie in the `count` units that end at `start`.
int backward(const U16& s, const U16& value, int start, int count) {
  const int len = static_cast<int>(s.size());
  if (len == 0) {
    // Both are accepted for empty text, so a caller may pass length - 1 as the start.
    if (start != -1 && start != 0) outOfRange("index is outside the string");
    return value.empty() ? 0 : -1;
  }
  // Here start names the last unit searched, so it must be below the length, unlike in forward.
  if (start < 0 || start >= len) outOfRange("index is outside the string");
  // The range runs from start - count + 1 to start: start 4 with count 3 covers units 2 to 4.
  if (count < 0 || start - count + 1 < 0) outOfRange("count runs past the start of the string");
  // An empty value matches just after start: in "abc", start 1 gives 2 and start 2 gives 3, the
  // length.
  if (value.empty()) return start + 1 < len ? start + 1 : len;
  const int vlen = static_cast<int>(value.size());
  // The value cannot fit before start. Without this test the subtraction below would go negative
  // and become a huge unsigned position.
  if (start + 1 < vlen) return -1;
  // rfind takes the highest position where a match may begin: start 5 and a value of 3 units give
  // 3, so the match ends at 5 at the latest.
  const std::size_t at = s.rfind(value, static_cast<std::size_t>(start + 1 - vlen));
  // rfind may go below the range. In "abcabc", "abc" with start 4 and count 3 is found at 0, but
  // the range begins at 2, so the result is -1.
  if (at == U16::npos || static_cast<int>(at) < start - count + 1) return -1;
  return static_cast<int>(at);
}

int indexOf(const UString::Text& str, const U16& value) {
  if (!str) return -1;
  const U16 s = toUtf16(*str);
  return forward(s, value, 0, static_cast<int>(s.size()));
}
int indexOf(const UString::Text& str, int index, const U16& value) {
  if (!str) return -1;
  const U16 s = toUtf16(*str);
  // Checked before the subtraction below, which would overflow for a far negative index.
  if (index < 0 || index > static_cast<int>(s.size())) outOfRange("index is outside the string");
  return forward(s, value, index, static_cast<int>(s.size()) - index);
}
int indexOf(const UString::Text& str, int index, const U16& value, int count) {
  if (!str) return -1;
  return forward(toUtf16(*str), value, index, count);
}
int lastIndexOf(const UString::Text& str, const U16& value) {
  if (!str) return -1;
  const U16 s = toUtf16(*str);
  const int len = static_cast<int>(s.size());
  if (len == 0) return value.empty() ? 0 : -1;
  if (value.empty()) return len;
  return backward(s, value, len - 1, len);
}
int lastIndexOf(const UString::Text& str, int index, const U16& value) {
  if (!str) return -1;
  // A count of index + 1 reaches back to unit 0. An index of -1 gives count 0, which backward
  // accepts for empty text only.
  return backward(toUtf16(*str), value, index, index + 1);
}
int lastIndexOf(const UString::Text& str, int index, const U16& value, int count) {
  if (!str) return -1;
  return backward(toUtf16(*str), value, index, count);
}

// Changes the case of the first code point only and leaves the rest alone. Missing or empty text
// is returned as it came.
std::optional<std::string> caseFirst(const std::optional<std::string>& str, bool upper) {
  if (!str) return std::nullopt;
  if (str->empty()) return str;
  U16 s = toUtf16(*str);
  std::size_t i = 0;
  UChar32 c;
  // Moves i past the code point: by 1 unit, or by 2 for a surrogate pair.
  U16_NEXT(s.data(), i, s.size(), c);
  // These ICU calls map one code point to one code point, so "ß", whose capital form is two
  // letters, stays as it is.
  const UChar32 mapped = upper ? u_toupper(c) : u_tolower(c);
  // Returns the original string, without a trip through UTF-16 and back.
  if (mapped == c) return str;
  char16_t units[2];
  std::size_t n = 0;
  UBool error = false;
  U16_APPEND(units, n, 2, mapped, error);
  if (error) return str;
  // Replaces the i units read with the n units written, so the two counts need not agree.
  s.replace(0, i, units, n);
  return toUtf8(s);
}

}  // namespace

// Missing text gives -1, which sets it apart from empty text with 0.
int UString::Length(const Text& str) { return str ? static_cast<int>(toUtf16(*str).size()) : -1; }

int UString::IndexOf(const Text& str, const std::string& value) { return indexOf(str, toUtf16(value)); }
// A value that is no 16-bit unit is found nowhere; the positions are still checked.
int UString::IndexOf(const Text& str, int value) { return isUnit(value) ? indexOf(str, unitText(value)) : -1; }
int UString::IndexOf(const Text& str, int index, const std::string& value) { return indexOf(str, index, toUtf16(value)); }
int UString::IndexOf(const Text& str, int index, int value) {
  // The search for an empty value runs only for its range checks and its result is dropped. In a
  // text of 3 units, value 70000 at index 1 returns -1, while at index 9 it throws.
  return isUnit(value) ? indexOf(str, index, unitText(value)) : (indexOf(str, index, U16()), -1);
}
int UString::IndexOf(const Text& str, int index, const std::string& value, int count) {
  return indexOf(str, index, toUtf16(value), count);
}
int UString::IndexOf(const Text& str, int index, int value, int count) {
  return isUnit(value) ? indexOf(str, index, unitText(value), count) : (indexOf(str, index, U16(), count), -1);
}

int UString::LastIndexOf(const Text& str, const std::string& value) { return lastIndexOf(str, toUtf16(value)); }
// No position is given, so an invalid unit needs no range check.
int UString::LastIndexOf(const Text& str, int value) { return isUnit(value) ? lastIndexOf(str, unitText(value)) : -1; }
int UString::LastIndexOf(const Text& str, int index, const std::string& value) {
  return lastIndexOf(str, index, toUtf16(value));
}
int UString::LastIndexOf(const Text& str, int index, int value) {
  return isUnit(value) ? lastIndexOf(str, index, unitText(value)) : (lastIndexOf(str, index, U16()), -1);
}
int UString::LastIndexOf(const Text& str, int index, const std::string& value, int count) {
  return lastIndexOf(str, index, toUtf16(value), count);
}
int UString::LastIndexOf(const Text& str, int index, int value, int count) {
  return isUnit(value) ? lastIndexOf(str, index, unitText(value), count) : (lastIndexOf(str, index, U16(), count), -1);
}

UString::Text UString::Substring(const Text& str, int index) {
  if (!str) return std::nullopt;
  const U16 s = toUtf16(*str);
  // An index equal to the length is allowed and gives empty text.
  if (index < 0 || index > static_cast<int>(s.size())) outOfRange("index is outside the string");
  return toUtf8(std::u16string_view(s).substr(static_cast<std::size_t>(index)));
}

UString::Text UString::Substring(const Text& str, int index, int leng) {
  if (!str) return std::nullopt;
  const U16 s = toUtf16(*str);
  if (index < 0 || index > static_cast<int>(s.size())) outOfRange("index is outside the string");
  // The range may end exactly at the end of the text: "hello" from 3 takes a length of 2, but 3
  // throws. Since units are counted, a range can cut a surrogate pair in half.
  if (leng < 0 || index + leng > static_cast<int>(s.size())) outOfRange("length runs past the end of the string");
  return toUtf8(std::u16string_view(s).substr(static_cast<std::size_t>(index), static_cast<std::size_t>(leng)));
}

UString::Text UString::toStringBytes(const Text& data) {
  if (!data) return std::nullopt;
  // The bytes are decoded and encoded again, so malformed input comes out as the two conversions
  // render it, not byte for byte.
  return toUtf8(toUtf16(*data));
}

void UString::bind(engine::TypeRegistry::Builder<UString>& c) {
  c.base<engine::Object>().script();
  c.staticMethod("Length", &UString::Length);
  // The casts choose the overload; the bare name of an overloaded function would be ambiguous
  // here. A new overload needs its own line.
  c.staticMethod("IndexOf", static_cast<int (*)(const Text&, const std::string&)>(&UString::IndexOf));
  c.staticMethod("IndexOf", static_cast<int (*)(const Text&, int)>(&UString::IndexOf));
  c.staticMethod("IndexOf", static_cast<int (*)(const Text&, int, const std::string&)>(&UString::IndexOf));
  c.staticMethod("IndexOf", static_cast<int (*)(const Text&, int, int)>(&UString::IndexOf));
  c.staticMethod("IndexOf", static_cast<int (*)(const Text&, int, const std::string&, int)>(&UString::IndexOf));
  c.staticMethod("IndexOf", static_cast<int (*)(const Text&, int, int, int)>(&UString::IndexOf));
  c.staticMethod("LastIndexOf", static_cast<int (*)(const Text&, const std::string&)>(&UString::LastIndexOf));
  c.staticMethod("LastIndexOf", static_cast<int (*)(const Text&, int)>(&UString::LastIndexOf));
  c.staticMethod("LastIndexOf", static_cast<int (*)(const Text&, int, const std::string&)>(&UString::LastIndexOf));
  c.staticMethod("LastIndexOf", static_cast<int (*)(const Text&, int, int)>(&UString::LastIndexOf));
  c.staticMethod("LastIndexOf", static_cast<int (*)(const Text&, int, const std::string&, int)>(&UString::LastIndexOf));
  c.staticMethod("LastIndexOf", static_cast<int (*)(const Text&, int, int, int)>(&UString::LastIndexOf));
  c.staticMethod("Substring", static_cast<Text (*)(const Text&, int)>(&UString::Substring));
  c.staticMethod("Substring", static_cast<Text (*)(const Text&, int, int)>(&UString::Substring));
  c.staticMethod("toStringBytes", &UString::toStringBytes);
}

// "élan" becomes "Élan": the whole first character is mapped, not its first byte.
std::optional<std::string> ExtensionMethod::ToUpperFirst(const std::optional<std::string>& str) { return caseFirst(str, true); }
std::optional<std::string> ExtensionMethod::ToLowerFirst(const std::optional<std::string>& str) { return caseFirst(str, false); }

void ExtensionMethod::bind(engine::TypeRegistry::Builder<ExtensionMethod>& c) {
  c.base<engine::Object>();
  c.staticMethod("ToUpperFirst", &ExtensionMethod::ToUpperFirst);
  c.staticMethod("ToLowerFirst", &ExtensionMethod::ToLowerFirst);
}

}  // namespace ui
