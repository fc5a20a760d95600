// Conversions between the host's UTF-8 texts and 16-bit text units, for the helpers whose positions
// and typed characters count 16-bit units. Malformed UTF-8 and unpaired surrogates become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace ui {

std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view units);

}  // namespace ui
