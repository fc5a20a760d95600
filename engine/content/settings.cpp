/*
 * Keeps settings as JSON values by key, each with the source it came from. A table gives every
 * known key a default and a check; a new Settings starts from the defaults, and files laid over it
 * replace values key by key, the last one winning. Known keys are checked when a file is read and
 * unknown ones are kept unchecked, so the typed getters test the kind on each read.
 * Settings::current() gives the set in force, which a SettingsScope installs for its own lifetime
 * and then puts back.
 */
#include "engine/content/settings.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "engine/content/content_error.h"
#include "engine/content/scene_loader.h"
#include "engine/core/log.h"

namespace engine {

using nlohmann::json;

namespace {

// Like the other checks used in the table, this returns "" for a fitting value and otherwise words
// that follow the key in an error, as in "web_url: must be a string".
std::string isString(const json& v) { return v.is_string() ? "" : "must be a string"; }

std::string isBool(const json& v) { return v.is_boolean() ? "" : "must be true or false"; }

// Looks at count and type only: the strings are not parsed as URLs, and the same one may appear
// more than once.
std::string isThreeUrls(const json& v) {
  const bool ok = v.is_array() && v.size() == 3 && std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); });
  return ok ? "" : "must be a list of three URL strings";
}

bool printableAscii(const std::string& s) {
  // Bytes from 0x80 up fail whether char is signed or not: negative values miss the lower bound,
  // large ones the upper.
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

template <std::size_t N>
std::string isAsciiOfLength(const json& v) {
  // The type test must come first, since get_ref throws for another type. size() counts bytes,
  // which for ASCII text equals characters.
  if (v.is_string() && v.get_ref<const std::string&>().size() == N && printableAscii(v.get_ref<const std::string&>())) return "";
  return fmt::format("must be a string of {} printable ASCII characters", N);
}

// An Ed25519 public key is 32 bytes: 43 base64 characters and one '=' of padding.
std::string isPublicKey(const json& v) {
  // A character's position here is its 6-bit value, so find() both validates and decodes. 43
  // characters carry 258 bits, two more than the key's 256; the last one may therefore be 'E' (4)
  // but not 'B' (1).
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string problem = "must be empty or the base64 text of a 32-byte Ed25519 public key";
  if (!v.is_string()) return problem;
  const auto& s = v.get_ref<const std::string&>();
  if (s.empty()) return "";
  if (s.size() != 44 || s[43] != '=') return problem;
  for (std::size_t i = 0; i < 43; ++i)
    if (kAlphabet.find(s[i]) == std::string_view::npos) return problem;
  // The last character carries 4 bits of the key; its two low bits must be zero.
  if (kAlphabet.find(s[42]) % 4 != 0) return problem;
  return "";
}

// Sorting layers: distinct, non-empty names.
std::string isLayerList(const json& v) {
  const std::string problem = "must be a list of distinct, non-empty layer names";
  if (!v.is_array()) return problem;
  std::vector<std::string> seen;
  for (const json& e : v) {
    if (!e.is_string() || e.get_ref<const std::string&>().empty()) return problem;
    // Names are compared exactly, so two that differ in case are distinct. An empty list passes.
    if (std::find(seen.begin(), seen.end(), e.get_ref<const std::string&>()) != seen.end()) return problem;
    seen.push_back(e.get<std::string>());
  }
  return "";
}

// The start scene's file is "scenes/<name>.json", which must stay inside the content folder.
std::string isSceneName(const json& v) {
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) return "must be a non-empty string";
  // The scene loader applies the same rule; running it here reports a bad name against the
  // settings file and key.
  const std::string problem = contentNameProblem(v.get_ref<const std::string&>());
  return problem.empty() ? "" : "must name a scene below scenes/: " + problem;
}

// Defaults are JSON text, hence the inner quotes around strings. The Settings constructor parses
// them without running the check, so whoever changes a default must make sure that it fits its own
// rule.
constexpr std::array kKnown = {
    SettingRule{"server_config_urls",
                R"(["https://config.luahost.invalid/server_config.json",
                    "https://config.luahost.invalid/server_config.json",
                    "https://config-mirror.luahost.invalid/server_config.json"])",
                isThreeUrls},
    SettingRule{"web_url", R"("https://cdn.luahost.invalid/")", isString},
    SettingRule{"probe_url", R"("https://probe.luahost.invalid/")", isString},
    SettingRule{"web_server", R"("https://game.luahost.invalid/")", isString},
    SettingRule{"stat_server", R"("https://stat.luahost.invalid/")", isString},
    SettingRule{"server200", R"("https://test-server.luahost.invalid/")", isString},
    SettingRule{"aes_key", R"("luahost-aes-key!")", isAsciiOfLength<16>},
    SettingRule{"prefs_password", R"("luahost-prefs-password")", isString},
    SettingRule{"prefs_salt", R"("luahost-prefs-salt")", isString},
    SettingRule{"content_public_key", R"("")", isPublicKey},
    SettingRule{"allow_unsigned_content", "false", isBool},
    SettingRule{"value_prefix", R"("LUAHOST-PREFIX-000")", isAsciiOfLength<18>},
    SettingRule{"dev_message_url", R"("http://dev-message.luahost.invalid/")", isString},
    SettingRule{"start_scene", R"("start")", isSceneName},
    SettingRule{"sorting_layers", R"(["Default"])", isLayerList},
};

const SettingRule* knownSetting(std::string_view key) {
  for (const SettingRule& s : kKnown)
    if (s.key == key) return &s;
  return nullptr;
}

std::string kindName(const json& j) {
  if (j.is_null()) return "null";
  if (j.is_boolean()) return "a boolean";
  // Integers are tested first because is_number() is true for them too: 3 is "an integer", 3.5 "a
  // number".
  if (j.is_number_integer() || j.is_number_unsigned()) return "an integer";
  if (j.is_number()) return "a number";
  if (j.is_string()) return "a string";
  if (j.is_array()) return "a list";
  return "an object";
}

}  // namespace

std::span<const SettingRule> knownSettings() { return kKnown; }

// Each known key gets an entry here, so the fallback of a getter matters for keys outside the
// table.
Settings::Settings() {
  for (const SettingRule& s : kKnown) values_[std::string(s.key)] = Entry{json::parse(s.defaultJson), "default"};
}

Settings Settings::load(const std::filesystem::path& contentFolder, const std::optional<std::filesystem::path>& overlay) {
  Settings s;
  const auto own = contentFolder / "settings.json";
  // Given an error code, the filesystem tests below answer false on an error instead of throwing.
  // The content folder's own file may be absent, but an overlay that was asked for must exist.
  std::error_code ec;
  if (std::filesystem::exists(own, ec)) s.overlayFile(own);
  if (overlay) {
    if (!std::filesystem::is_regular_file(*overlay, ec))
      throw ContentError(fmt::format("{}: settings file not found", overlay->string()));
    s.overlayFile(*overlay);
  }
  return s;
}

void Settings::overlayFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ContentError(fmt::format("{}: cannot read the file", file.string()));
  std::ostringstream text;
  text << in.rdbuf();
  overlayText(text.str(), file.string());
}

void Settings::overlayText(std::string_view text, const std::string& file) {
  const json doc = parseJsonContent(text, file);
  if (!doc.is_object()) throw ContentError(fmt::format("{}: settings must be a JSON object of keys and values", file));
  // Check everything before changing anything, so a bad file leaves the settings as they were.
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (const SettingRule* s = knownSetting(it.key())) {
      if (std::string problem = s->check(it.value()); !problem.empty())
        throw ContentError(fmt::format("{}: {}: {}", file, it.key(), problem));
    } else {
      log::debug("settings {}: key \"{}\" is not read by this host; kept", file, it.key());
    }
  }
  // Values are replaced whole, not merged: a list ["A", "B"] overlaid with ["C"] becomes ["C"].
  // Keys the file leaves out keep their value and source.
  for (auto it = doc.begin(); it != doc.end(); ++it) values_[it.key()] = Entry{it.value(), file};
}

const Settings::Entry* Settings::find(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

bool Settings::has(std::string_view key) const { return find(key) != nullptr; }

// Compares values, not sources: a file that spells out the default still counts as default here,
// while sourceOf names that file. A key outside the table gives false.
bool Settings::isDefault(std::string_view key) const {
  const SettingRule* rule = knownSetting(key);
  const Entry* e = find(key);
  return rule && e && e->value == json::parse(rule->defaultJson);
}

std::string Settings::sourceOf(std::string_view key) const {
  const Entry* e = find(key);
  return e ? e->source : "default";
}

void Settings::wrongKind(std::string_view key, const Entry& e, std::string_view expected) const {
  throw ContentError(fmt::format("{}: {}: must be {}, not {}", e.source, key, expected, kindName(e.value)));
}

// The fallback stands in for a missing key only; a present value of the wrong kind throws, as in
// the other typed getters.
std::string Settings::getString(std::string_view key, std::string_view fallback) const {
  const Entry* e = find(key);
  if (!e) return std::string(fallback);
  if (!e->value.is_string()) wrongKind(key, *e, "a string");
  return e->value.get<std::string>();
}

bool Settings::getBool(std::string_view key, bool fallback) const {
  const Entry* e = find(key);
  if (!e) return fallback;
  if (!e->value.is_boolean()) wrongKind(key, *e, "true or false");
  return e->value.get<bool>();
}

std::int64_t Settings::getInt(std::string_view key, std::int64_t fallback) const {
  const Entry* e = find(key);
  if (!e) return fallback;
  // A number written as 3.0 is parsed as floating point and refused here, while getNumber also
  // takes a plain 3.
  if (!e->value.is_number_integer()) wrongKind(key, *e, "an integer");
  return e->value.get<std::int64_t>();
}

double Settings::getNumber(std::string_view key, double fallback) const {
  const Entry* e = find(key);
  if (!e) return fallback;
  if (!e->value.is_number()) wrongKind(key, *e, "a number");
  return e->value.get<double>();
}

// A missing key and an empty list both give an empty vector; has() tells them apart.
std::vector<std::string> Settings::getStringList(std::string_view key) const {
  const Entry* e = find(key);
  if (!e) return {};
  const bool ok = e->value.is_array() && std::all_of(e->value.begin(), e->value.end(), [](const json& v) { return v.is_string(); });
  if (!ok) wrongKind(key, *e, "a list of strings");
  return e->value.get<std::vector<std::string>>();
}

json Settings::getJson(std::string_view key) const {
  const Entry* e = find(key);
  return e ? e->value : json();
}

// The defaults are built on first use and then kept, so this works without any scope. A reference
// taken inside a scope must not be used after that scope ends.
const Settings& Settings::current() {
  static const Settings defaults;
  return current_ ? *current_ : defaults;
}

// current_ points into this object, which must therefore stay at its address while in force.
// Scopes have to end in reverse order of creation, as each puts back what it found; one that found
// null brings back the defaults.
SettingsScope::SettingsScope(Settings settings) : settings_(std::move(settings)), previous_(Settings::current_) {
  Settings::current_ = &settings_;
  ++Settings::generation_;
}

SettingsScope::~SettingsScope() {
  Settings::current_ = previous_;
  // Counted on leaving as well as on entering, so a changed number shows that the set in force was
  // switched in either direction.
  ++Settings::generation_;
}

}  // namespace engine
