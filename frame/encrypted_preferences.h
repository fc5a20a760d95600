// The encrypted key-value preference store: engine::Preferences underneath, with each value sealed by
// libsodium's secretbox under a key derived from a password and a salt. Encryption can be switched on
// and off at any time; every stored value records whether it is sealed, so values written in one mode
// stay readable in the other and across runs. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/platform/preferences.h"

namespace frame {

class EncryptedPreferences {
 public:
  // Opens (or creates) the SQLite store at `path`; a damaged file is moved aside and a fresh one used.
  // Without Init, values are written plain and sealed ones read as their fallback.
  explicit EncryptedPreferences(std::string path);
  ~EncryptedPreferences();
  EncryptedPreferences(const EncryptedPreferences&) = delete;
  EncryptedPreferences& operator=(const EncryptedPreferences&) = delete;

  // Takes the password and salt and switches encryption on. The key is derived with Argon2id, which is
  // slow on purpose; each password and salt pair is derived once per process and remembered.
  void Init(std::string_view password, std::string_view salt);
  // Switching on without a key (no Init, or a derivation that failed) is refused with a log line.
  void SetEncryption(bool on);
  bool encryption() const { return encrypt_; }
  bool hasKey() const { return key_ != nullptr; }

  void SetInt(std::string_view key, int value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string_view value);
  // A missing key, one stored with another kind, or a sealed value that does not open under the
  // current key (wrong password, damaged bytes) answers `fallback`; the last case with a log line.
  int GetInt(std::string_view key, int fallback = 0) const;
  float GetFloat(std::string_view key, float fallback = 0) const;
  std::string GetString(std::string_view key, std::string_view fallback = "") const;
  bool HasKey(std::string_view key) const { return prefs_.HasKey(key); }
  void DeleteKey(std::string_view key);
  void DeleteAll();
  // Writes are durable when they return; kept for callers that save explicitly.
  void Save() { prefs_.Save(); }
  // Runs `writes` (this store's setters and DeleteKey) as one transaction: all land or none.
  bool Transaction(const std::function<void()>& writes) { return prefs_.Transaction(writes); }

  const std::string& path() const { return prefs_.path(); }

  struct SecretKey;

 private:
  struct Opened {
    char kind;
    std::string payload;
  };
  std::string seal(char kind, std::string_view key, std::string_view payload) const;
  // The sealed value's kind and payload, or nothing (logged once per key) when it does not open.
  std::optional<Opened> open(std::string_view key, std::string_view stored) const;
  // The stored text of a string-kind value exactly as it is in the file, or nothing.
  std::optional<std::string> rawString(std::string_view key) const;
  void forgetReport(std::string_view key) { reported_.erase(std::string(key)); }

  engine::Preferences prefs_;
  std::shared_ptr<const SecretKey> key_;
  bool encrypt_ = false;
  // Keys whose failure to open was logged already, so a value read every frame logs once.
  mutable std::set<std::string, std::less<>> reported_;
};

}  // namespace frame
