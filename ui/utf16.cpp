/*
 * Converts text between UTF-8 and UTF-16 through a temporary ICU string.
 */
#include "ui/utf16.h"

#include <unicode/unistr.h>

namespace ui {

std::u16string toUtf16(std::string_view utf8) {
  const icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // The explicit length keeps embedded zero units, and the copy outlives `s`.
  return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<std::size_t>(s.length()));
}

// `toUTF8String` appends, so `out` has to start empty.
std::string toUtf8(std::u16string_view units) {
  const icu::UnicodeString s(units.data(), static_cast<int32_t>(units.size()));
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace ui
