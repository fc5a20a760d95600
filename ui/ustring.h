// Null-safe string helpers for scripts, and first-letter case helpers. Positions and lengths count
// 16-bit text units (a character outside the basic plane counts 2), as the game's scripts expect.
// A missing string answers -1 or nothing; a position outside the string is a script error.
#pragma once

#include <optional>
#include <string>

#include "engine/core/object.h"
#include "engine/core/type_registry.h"

namespace ui {

class UString : public engine::Object {
 public:
  using Text = std::optional<std::string>;

  static int Length(const Text& str);

  // Ordinal search for a text or a single 16-bit unit; -1 when not found or `str` is missing.
  static int IndexOf(const Text& str, const std::string& value);
  static int IndexOf(const Text& str, int value);
  static int IndexOf(const Text& str, int index, const std::string& value);
  static int IndexOf(const Text& str, int index, int value);
  static int IndexOf(const Text& str, int index, const std::string& value, int count);
  static int IndexOf(const Text& str, int index, int value, int count);
  // Searches backwards from `index` (the last unit by default) over `count` units.
  static int LastIndexOf(const Text& str, const std::string& value);
  static int LastIndexOf(const Text& str, int value);
  static int LastIndexOf(const Text& str, int index, const std::string& value);
  static int LastIndexOf(const Text& str, int index, int value);
  static int LastIndexOf(const Text& str, int index, const std::string& value, int count);
  static int LastIndexOf(const Text& str, int index, int value, int count);

  static Text Substring(const Text& str, int index);
  static Text Substring(const Text& str, int index, int leng);

  // The bytes decoded as UTF-8 (malformed sequences become U+FFFD); nothing for missing data.
  static Text toStringBytes(const Text& data);

  static void bind(engine::TypeRegistry::Builder<UString>& c);
};

class ExtensionMethod : public engine::Object {
 public:
  // The text with its first character upper- or lower-cased; an empty text comes back unchanged and
  // a missing one as nothing.
  static std::optional<std::string> ToUpperFirst(const std::optional<std::string>& str);
  static std::optional<std::string> ToLowerFirst(const std::optional<std::string>& str);

  static void bind(engine::TypeRegistry::Builder<ExtensionMethod>& c);
};

}  // namespace ui
