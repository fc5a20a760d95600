// The current language and its word table, filed as "LocalizationManager". Scripts read words with
// Get; a new table is announced with the controller message "LocalizationChange".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/type_registry.h"
#include "frame/base.h"

namespace frame {

class LocalizationManager : public Manager {
 public:
  void InitLanguages(std::string language) { currentLanguage = std::move(language); }
  // Nothing until InitLanguages.
  std::optional<std::string> CurrentLanguage() const { return currentLanguage; }
  // The word filed under `key`, or nothing.
  std::optional<std::string> Get(const std::string& key) const;
  // The country code; this build has none.
  std::string GetCountry() const { return {}; }

  // Replaces the word table with the lines "key=word" of `text` (each split at its first "="; blank
  // lines skipped, a line end of "\r\n" taken as "\n", a leading byte-order mark dropped), then sends
  // "LocalizationChange" through the facade. A repeated key, a line without "=" or with an empty key
  // refuses the whole text: the table stays as it was, the error is logged naming `source` and the
  // line, and nothing is sent. Returns whether the text was taken.
  bool LoadWords(std::string_view text, std::string_view source = "word table");
  // The same from a file; a file that cannot be read is logged and refused.
  bool LoadWordsFile(const std::filesystem::path& file);

  std::optional<std::string> currentLanguage;
  std::unordered_map<std::string, std::string> words;

  static void bind(engine::TypeRegistry::Builder<LocalizationManager>& c);
};

}  // namespace frame
