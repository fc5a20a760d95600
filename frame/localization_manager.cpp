/*
 * Keeps the word table and replaces it as a whole. LoadWordsFile reads a file into memory and
 * hands it to LoadWords, which parses into a local table, swaps it in when every line was
 * accepted, and then announces the change. Lookups through Get therefore see either the old table
 * or the complete new one.
 */
#include "frame/localization_manager.h"

#include <fstream>
#include <sstream>

#include "engine/core/log.h"
#include "frame/facade.h"
#include "frame/noti_const.h"

namespace frame {

std::optional<std::string> LocalizationManager::Get(const std::string& key) const {
  auto it = words.find(key);
  if (it == words.end()) return std::nullopt;
  return it->second;
}

bool LocalizationManager::LoadWords(std::string_view text, std::string_view source) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  std::unordered_map<std::string, std::string> table;
  // The keys are views into the caller's text, which stays in place during the call; removing a
  // prefix moves only the view. The line numbers serve the duplicate message.
  std::unordered_map<std::string_view, std::size_t> firstLine;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline uses up the rest of the text, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;

    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      engine::log::error("LocalizationManager: {}:{}: expected \"key=word\"; the table is not loaded", source,
                         lineNumber);
      return false;
    }
    const std::string_view key = line.substr(0, eq);
    if (auto [it, added] = firstLine.emplace(key, lineNumber); !added) {
      engine::log::error("LocalizationManager: {}:{}: the key \"{}\" is already filed on line {}; the table is not loaded",
                         source, lineNumber, key, it->second);
      return false;
    }
    // Nothing is trimmed around the "=": "a = b=c" files the word " b=c" under the key "a ".
    table.emplace(std::string(key), std::string(line.substr(eq + 1)));
  }
  // The table is replaced before the message goes out, so a receiver that calls Get reads the new
  // words. Empty text also gets here and leaves an empty table.
  words = std::move(table);
  AppFacade::Instance().SendMessageCommand(std::string(NotiConst::LOCAlIZATION_CHANGE));
  return true;
}

bool LocalizationManager::LoadWordsFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  // An empty file passes: inserting no characters sets the fail bit on `text`, not on `in`.
  if (!in || in.bad()) {
    engine::log::error("LocalizationManager: cannot read the word table {}", file.string());
    return false;
  }
  return LoadWords(text.str(), file.string());
}

void LocalizationManager::bind(engine::TypeRegistry::Builder<LocalizationManager>& c) {
  c.base<Manager>().script();
  c.method("Get", &LocalizationManager::Get);
  c.method("GetCountry", &LocalizationManager::GetCountry);
  c.method("CurrentLanguage", &LocalizationManager::CurrentLanguage);
}

}  // namespace frame
