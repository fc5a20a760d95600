// The persistent key-value store of scripts and host code, filed as "DataManager": integers, floats,
// texts, booleans (as 1 and 0) and JSON records, kept in the encrypted preference store of the data
// folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "frame/base.h"
#include "frame/encrypted_preferences.h"

namespace frame {

class DataManager : public Manager {
 public:
  // The process-wide store: "<data folder>/prefs.sqlite" of the current world's platform, opened at
  // first use with the password and salt of the settings and encryption on, as the store is before
  // this manager starts. Host code that runs before DataManager exists (the loading screen, the game
  // manager) uses it directly. When the data folder changes, the next call opens that folder's store;
  // so do not keep the reference across frames. Main thread only.
  static EncryptedPreferences& store();
  // Closes the process-wide store; the next store() opens it afresh, as a new run of the host would.
  static void closeStore();

  // Initialises the store with the settings' password and salt, then switches encryption off.
  void Start() override;
  // Saves the store.
  void OnDestroy() override;

  void SetInt(const std::string& key, int value);
  int GetInt(const std::string& key, int fallback) const;
  void SetFloat(const std::string& key, float value);
  float GetFloat(const std::string& key, float fallback) const;
  void SetString(const std::string& key, const std::string& value);
  std::string GetString(const std::string& key, const std::string& fallback) const;
  // Stores 1 or 0.
  void SaveBoolean(const std::string& key, bool value);
  // True only when the stored integer is 1.
  bool LoadBoolean(const std::string& key) const;
  void DeleteKey(const std::string& key);
  void DeleteAll();

  // Stores a record (any type with to_json) as JSON text and saves the store at once.
  template <class T>
  void SaveObject(std::string_view key, const T& record);
  // The record stored under `key` (any type with from_json), or nothing when the key is missing or
  // its text does not make a T (logged).
  template <class T>
  std::optional<T> GetDataObject(std::string_view key) const;

  // The script forms: a script table (a map or list of texts, numbers, booleans and tables) in and
  // out. A value JSON cannot hold (a scene object, a function) refuses the record with a log line.
  void SaveRecord(const std::string& key, const engine::Value& record);
  // Nothing for a missing key or a text that is not JSON.
  engine::Value GetRecord(const std::string& key) const;

  static void bind(engine::TypeRegistry::Builder<DataManager>& c);

 private:
  void saveJson(std::string_view key, const nlohmann::json& record);
  std::optional<nlohmann::json> loadJson(std::string_view key) const;
  static void logBadRecord(std::string_view key, const std::string& what);
};

// The same value as JSON, for records. False (and `problem` set) for what JSON cannot hold.
bool valueToJson(const engine::Value& value, nlohmann::json& out, std::string& problem);
engine::Value jsonToValue(const nlohmann::json& j);

template <class T>
void DataManager::SaveObject(std::string_view key, const T& record) {
  saveJson(key, nlohmann::json(record));
}

template <class T>
std::optional<T> DataManager::GetDataObject(std::string_view key) const {
  std::optional<nlohmann::json> j = loadJson(key);
  if (!j) return std::nullopt;
  try {
    return j->template get<T>();
  } catch (const nlohmann::json::exception& e) {
    // The exception's text may quote the stored value, so only its number is logged.
    logBadRecord(key, "its JSON does not fit the record (json error " + std::to_string(e.id) + ")");
    return std::nullopt;
  }
}

}  // namespace frame
