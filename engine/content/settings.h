// The deployment settings: server addresses, keys, passwords and salts that a game team sets per
// deployment. Read from "settings.json" of the content folder, overlaid by another file; every known
// key has a default that talks to nobody (addresses in the reserved ".invalid" domain).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {

// A key this host reads, its default and the check its value must pass.
struct SettingRule {
  std::string_view key;
  // The default as JSON text.
  std::string_view defaultJson;
  // Empty when the value is acceptable, otherwise what is wrong with it ("must be ...").
  std::string (*check)(const nlohmann::json& value);
};

// Every known key, in the order docs/settings.md lists them.
std::span<const SettingRule> knownSettings();

class Settings {
 public:
  // The defaults of every known key.
  Settings();

  // "settings.json" of `contentFolder` when it exists, then the keys of `overlay`, which must exist.
  // Throws ContentError naming the file and the key or the line and column.
  static Settings load(const std::filesystem::path& contentFolder,
                       const std::optional<std::filesystem::path>& overlay = std::nullopt);

  // Replaces the keys present in `file` (a JSON object); keys it lacks keep their values. Known keys
  // are checked; unknown keys are kept for the code that reads them.
  void overlayFile(const std::filesystem::path& file);
  // The same from text; `file` names it in errors.
  void overlayText(std::string_view text, const std::string& file);

  bool has(std::string_view key) const;
  // Whether a known key still holds the value this host ships with.
  bool isDefault(std::string_view key) const;
  // The file a key's value came from, or "default".
  std::string sourceOf(std::string_view key) const;

  // Typed reads. `fallback` answers for an absent key; a present value of another kind throws
  // ContentError naming the key and its file.
  std::string getString(std::string_view key, std::string_view fallback = "") const;
  bool getBool(std::string_view key, bool fallback = false) const;
  std::int64_t getInt(std::string_view key, std::int64_t fallback = 0) const;
  double getNumber(std::string_view key, double fallback = 0) const;
  std::vector<std::string> getStringList(std::string_view key) const;
  // The value as it is (null when absent), for structured values.
  nlohmann::json getJson(std::string_view key) const;

  // The keys of the deployment contract.
  std::vector<std::string> serverConfigUrls() const { return getStringList("server_config_urls"); }
  std::string webUrl() const { return getString("web_url"); }
  std::string probeUrl() const { return getString("probe_url"); }
  std::string webServer() const { return getString("web_server"); }
  std::string statServer() const { return getString("stat_server"); }
  std::string server200() const { return getString("server200"); }
  std::string aesKey() const { return getString("aes_key"); }
  std::string prefsPassword() const { return getString("prefs_password"); }
  std::string prefsSalt() const { return getString("prefs_salt"); }
  std::string contentPublicKey() const { return getString("content_public_key"); }
  bool allowUnsignedContent() const { return getBool("allow_unsigned_content"); }
  std::string valuePrefix() const { return getString("value_prefix"); }
  std::string devMessageUrl() const { return getString("dev_message_url"); }
  std::string startScene() const { return getString("start_scene"); }

  std::vector<std::string> sortingLayers() const { return getStringList("sorting_layers"); }

  // The settings of the running host (set with SettingsScope); the defaults when none is set.
  static const Settings& current();
  // Changes whenever current() may answer with other settings, so readers can keep what they derived.
  static std::uint64_t generation() { return generation_; }

 private:
  friend class SettingsScope;
  struct Entry {
    nlohmann::json value;
    std::string source;
  };
  const Entry* find(std::string_view key) const;
  [[noreturn]] void wrongKind(std::string_view key, const Entry& e, std::string_view expected) const;

  static inline std::uint64_t generation_ = 0;
  std::map<std::string, Entry, std::less<>> values_;
  static inline const Settings* current_ = nullptr;
};

// Makes `settings` the current ones while alive; the previous ones come back after.
class SettingsScope {
 public:
  explicit SettingsScope(Settings settings);
  ~SettingsScope();
  SettingsScope(const SettingsScope&) = delete;
  SettingsScope& operator=(const SettingsScope&) = delete;
  const Settings& settings() const { return settings_; }

 private:
  Settings settings_;
  const Settings* previous_;
};

}  // namespace engine
