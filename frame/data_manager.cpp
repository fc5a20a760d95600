/*
 * Keeps preferences and JSON records in one process-wide store and converts between script values
 * and JSON. The accessors reach the store through store(), which opens it on demand and again when
 * the data folder changes. A script record passes through valueToJson() and saveJson() on its way
 * in, and through loadJson() and jsonToValue() on its way out; the header's templates share the
 * two middle steps. Start() sets the mode in which later values are written, and OnDestroy() saves
 * what the plain setters left.
 */
#include "frame/data_manager.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/ranges.h>

#include "engine/content/content_error.h"
#include "engine/content/settings.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace frame {

namespace {

// `folder` is the one `prefs` was opened for. It is empty both before the first opening and for a
// store in memory, so only `prefs` tells whether a store is open.
struct SharedStore {
  std::string folder;
  std::unique_ptr<EncryptedPreferences> prefs;
};

SharedStore& shared() {
  static SharedStore s;
  return s;
}

// Returns a reference, so the empty fallback has to be static. Without a current world the result
// is empty, which store() takes as "keep values in memory".
const std::string& currentDataFolder() {
  static const std::string none;
  engine::World* w = engine::World::currentOrNull();
  return w ? w->platform().dataFolder : none;
}

// JSON numbers are doubles, so a float is widened: 0.1f is written as 0.10000000149011612 and
// narrows back to the same float.
nlohmann::json floats(std::initializer_list<std::pair<const char*, float>> fields) {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [name, v] : fields) j[name] = v;
  return j;
}

}  // namespace

EncryptedPreferences& DataManager::store() {
  SharedStore& s = shared();
  const std::string& folder = currentDataFolder();
  // With no data folder both names are empty and the store in memory is kept from call to call.
  // Once a folder is set the names differ and its file is opened; values held in memory until then
  // are not carried over.
  if (!s.prefs || folder != s.folder) {
    // Closed before the next one opens: one file is never open twice in this process.
    s.prefs.reset();
    std::string path = ":memory:";
    if (folder.empty())
      engine::log::warn("preferences: no data folder is set; values are kept in memory for this run");
    else
      path = (std::filesystem::path(folder) / "prefs.sqlite").string();
    s.prefs = std::make_unique<EncryptedPreferences>(std::move(path));
    const engine::Settings& settings = engine::Settings::current();
    // Needed before the store is handed out: without a key, sealed values read as their defaults.
    // The derived key is cached per password and salt, so reopening with the same pair skips the
    // slow derivation.
    s.prefs->Init(settings.prefsPassword(), settings.prefsSalt());
    s.folder = folder;
  }
  return *s.prefs;
}

// References obtained from store() dangle after this call.
void DataManager::closeStore() {
  SharedStore& s = shared();
  s.prefs.reset();
  s.folder.clear();
}

void DataManager::Start() {
  const engine::Settings& settings = engine::Settings::current();
  // The shipped password and salt are the same in every copy of the host: the store's encryption
  // keeps nothing from anyone who has one. Said at every start until a deployment sets its own.
  std::vector<std::string_view> shipped;
  for (std::string_view key : {"prefs_password", "prefs_salt"})
    if (settings.isDefault(key)) shipped.push_back(key);
  if (!shipped.empty())
    engine::log::warn("{} still {} the value this host ships with: the preference store's encryption protects "
                      "nothing until the deployment settings set {}",
                      fmt::join(shipped, " and "), shipped.size() == 1 ? "holds" : "hold",
                      shipped.size() == 1 ? "it" : "them");
  EncryptedPreferences& prefs = store();
  // Host code may have opened the store earlier, so the key is set again from the present
  // settings. Init() also switches encryption on, so it must come before SetEncryption(false); in
  // the other order new values would still be sealed.
  prefs.Init(settings.prefsPassword(), settings.prefsSalt());
  // From here on values are written plain; those sealed before stay readable because each stored
  // value says whether it is sealed.
  prefs.SetEncryption(false);
}

// Asks shared() rather than store(), so that shutting down does not open a store just to save it.
void DataManager::OnDestroy() {
  if (shared().prefs) shared().prefs->Save();
}

void DataManager::SetInt(const std::string& key, int value) { store().SetInt(key, value); }
int DataManager::GetInt(const std::string& key, int fallback) const { return store().GetInt(key, fallback); }
void DataManager::SetFloat(const std::string& key, float value) { store().SetFloat(key, value); }
float DataManager::GetFloat(const std::string& key, float fallback) const { return store().GetFloat(key, fallback); }
void DataManager::SetString(const std::string& key, const std::string& value) { store().SetString(key, value); }
std::string DataManager::GetString(const std::string& key, const std::string& fallback) const {
  return store().GetString(key, fallback);
}
void DataManager::SaveBoolean(const std::string& key, bool value) { store().SetInt(key, value ? 1 : 0); }
// A missing key, or one that holds text, falls back to 0 and so reads as false.
bool DataManager::LoadBoolean(const std::string& key) const { return store().GetInt(key, 0) == 1; }
void DataManager::DeleteKey(const std::string& key) { store().DeleteKey(key); }
void DataManager::DeleteAll() { store().DeleteAll(); }

void DataManager::saveJson(std::string_view key, const nlohmann::json& record) {
  // Texts that are not UTF-8 are stored with replacement characters rather than refused.
  store().SetString(key, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  store().Save();
}

std::optional<nlohmann::json> DataManager::loadJson(std::string_view key) const {
  EncryptedPreferences& prefs = store();
  // A missing key is an ordinary result and stays silent; text that does not parse gives the same
  // nullopt but is logged.
  if (!prefs.HasKey(key)) return std::nullopt;
  engine::JsonProblem problem;
  std::optional<nlohmann::json> j = engine::readJson(prefs.GetString(key), &problem);
  // The text itself is not logged: it may be a decrypted value.
  if (!j) logBadRecord(key, "its text is not JSON (" + problem.what + ")");
  return j;
}

void DataManager::logBadRecord(std::string_view key, const std::string& what) {
  engine::log::warn("DataManager: the record '{}' cannot be read: {}", key, what);
}

void DataManager::SaveRecord(const std::string& key, const engine::Value& record) {
  nlohmann::json j;
  std::string problem;
  // The conversion finishes before the store is touched, so a refused record leaves the one
  // already stored under the key as it was.
  if (!valueToJson(record, j, problem)) {
    engine::log::error("DataManager: the record '{}' is not saved: {}", key, problem);
    return;
  }
  saveJson(key, j);
}

// A stored JSON null also comes back as an empty value, just like a missing key.
engine::Value DataManager::GetRecord(const std::string& key) const {
  std::optional<nlohmann::json> j = loadJson(key);
  return j ? jsonToValue(*j) : engine::Value();
}

// Works recursively and stops at the first value that does not fit. `out` may then hold part of a
// list or map, so use it only when the result is true; `problem` names the innermost cause, not
// where it sits.
bool valueToJson(const engine::Value& value, nlohmann::json& out, std::string& problem) {
  using engine::ValueKind;
  switch (value.kind()) {
    case ValueKind::Nil: out = nullptr; return true;
    case ValueKind::Bool: out = value.asBool(); return true;
    case ValueKind::Int: out = value.asInt(); return true;
    case ValueKind::Number:
      // The JSON library would write such a number as null, and the loss would show only on
      // reading.
      if (!std::isfinite(value.asNumber())) {
        problem = "JSON has no infinite or NaN numbers";
        return false;
      }
      out = value.asNumber();
      return true;
    case ValueKind::String: out = value.asString(); return true;
    // Engine value types as records spell them: named components.
    case ValueKind::Vector2: {
      auto v = value.asVector2();
      out = floats({{"x", v.x}, {"y", v.y}});
      return true;
    }
    case ValueKind::Vector3: {
      auto v = value.asVector3();
      out = floats({{"x", v.x}, {"y", v.y}, {"z", v.z}});
      return true;
    }
    case ValueKind::Quaternion: {
      auto q = value.asQuaternion();
      out = floats({{"x", q.x}, {"y", q.y}, {"z", q.z}, {"w", q.w}});
      return true;
    }
    case ValueKind::Color: {
      auto c = value.asColor();
      out = floats({{"r", c.r}, {"g", c.g}, {"b", c.b}, {"a", c.a}});
      return true;
    }
    case ValueKind::Rect: {
      auto r = value.asRect();
      out = floats({{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}});
      return true;
    }
    case ValueKind::List: {
      out = nlohmann::json::array();
      for (const engine::Value& e : value.asList()) {
        nlohmann::json je;
        if (!valueToJson(e, je, problem)) return false;
        out.push_back(std::move(je));
      }
      return true;
    }
    case ValueKind::Map: {
      out = nlohmann::json::object();
      for (const auto& [k, v] : value.asMap()) {
        // JSON keys are texts; a number key becomes its text (a script table's 1 reads back as "1").
        std::string name;
        if (k.kind() == ValueKind::String) {
          name = k.asString();
        } else if (k.kind() == ValueKind::Int) {
          name = std::to_string(k.asInt());
        } else if (k.kind() == ValueKind::Number && std::isfinite(k.asNumber())) {
          // The JSON writer keeps the fraction, so the number key 2.0 becomes "2.0" while the
          // integer key 2 becomes "2".
          name = nlohmann::json(k.asNumber()).dump();
        } else {
          problem = "a table key must be a text or a number, not " + std::string(engine::kindName(k.kind()));
          return false;
        }
        nlohmann::json jv;
        if (!valueToJson(v, jv, problem)) return false;
        // Keys that end up with the same text share one member, and the later one wins: 1 and "1"
        // both become "1".
        out[name] = std::move(jv);
      }
      return true;
    }
    case ValueKind::Object:
    case ValueKind::Function:
      problem = "a " + std::string(engine::kindName(value.kind())) + " cannot be stored";
      return false;
  }
  problem = "unknown value";
  return false;
}

// The inverse of valueToJson() for plain data only: a Vector2 was written as an object, so it
// comes back as a map with "x" and "y".
engine::Value jsonToValue(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::boolean: return j.get<bool>();
    case nlohmann::json::value_t::number_integer: return j.get<std::int64_t>();
    // The parser gives non-negative integers this type, so a stored 5 arrives here and becomes an
    // ordinary integer. From 2^63 upwards the value no longer fits and turns into a double, which
    // may round it.
    case nlohmann::json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(u);
      return static_cast<double>(u);
    }
    case nlohmann::json::value_t::number_float: return j.get<double>();
    case nlohmann::json::value_t::string: return j.get<std::string>();
    case nlohmann::json::value_t::array: {
      engine::ValueList list;
      list.reserve(j.size());
      for (const auto& e : j) list.push_back(jsonToValue(e));
      return list;
    }
    case nlohmann::json::value_t::object: {
      engine::ValueMap map;
      map.reserve(j.size());
      // The library's default object type sorts its keys, so entries come back in key order, not
      // in the order they were saved.
      for (auto it = j.begin(); it != j.end(); ++it) map.emplace_back(engine::Value(it.key()), jsonToValue(it.value()));
      return map;
    }
    default: return {};
  }
}

void DataManager::bind(engine::TypeRegistry::Builder<DataManager>& c) {
  c.base<Manager>().script();
  c.method("SetInt", &DataManager::SetInt);
  c.method("GetInt", &DataManager::GetInt);
  c.method("SetFloat", &DataManager::SetFloat);
  c.method("GetFloat", &DataManager::GetFloat);
  c.method("SetString", &DataManager::SetString);
  c.method("GetString", &DataManager::GetString);
  c.method("SaveBoolean", &DataManager::SaveBoolean);
  c.method("LoadBoolean", &DataManager::LoadBoolean);
  // Scripts see the names of the C++ templates, but a template has no single address to bind, so
  // the forms taking engine::Value stand in for them.
  c.method("SaveObject", &DataManager::SaveRecord);
  c.method("GetDataObject", &DataManager::GetRecord);
  c.method("DeleteKey", &DataManager::DeleteKey);
  c.method("DeleteAll", &DataManager::DeleteAll);
}

}  // namespace frame
