// Persistent key-value preferences in an SQLite file of the data folder. Writes are durable when the
// call returns (WAL, synchronous=FULL), so a value survives the process being killed right after.
// Failures are logged, never thrown: reads then return their fallback. Safe to call from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class Preferences {
 public:
  // Opens (or creates) the store and its parent folders. A file that is not a usable database (not
  // SQLite, damaged, or another program's table) is moved aside to "<file>.corrupt-<unix time>" with
  // a log line, and a fresh one is used; so is one whose damage shows up later, in use.
  explicit Preferences(std::string path);
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  void SetInt(std::string_view key, int value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string_view value);
  // Defaults are returned for a missing key or one stored with another kind (GetInt of a float is the
  // fallback, not a conversion).
  int GetInt(std::string_view key, int fallback = 0) const;
  float GetFloat(std::string_view key, float fallback = 0) const;
  std::string GetString(std::string_view key, std::string_view fallback = "") const;
  bool HasKey(std::string_view key) const;
  void DeleteKey(std::string_view key);
  void DeleteAll();
  // Runs `writes` (calls of the setters and DeleteKey on this store, from this thread) as one
  // transaction: all of them are durable when it returns true, none of them when it returns false (a
  // write failed, or `writes` threw, which is rethrown after the rollback).
  bool Transaction(const std::function<void()>& writes);
  // Writes are durable already; kept for callers that expect it.
  void Save() {}

  const std::string& path() const { return path_; }

 private:
  // The open database and its prepared statements; closed and finalized together.
  struct Connection;
  struct Stored {
    int kind;  // 0 int, 1 float, 2 string
    std::string text;
    double number;
  };
  // Opens the file into conn_, moving aside a file that is not a usable database. Leaves conn_ empty
  // (and logs) when the file cannot be opened at all; the next call tries again.
  void open() const;
  // Runs one statement's work on the open connection and logs a failure (never throws). Corruption
  // found in use moves the file aside, and the work runs once more on the fresh store.
  bool execute(std::string_view what, std::string_view key, const std::function<int(Connection&)>& op) const;
  void put(std::string_view key, int kind, double number, std::string_view text);
  std::optional<Stored> fetch(std::string_view key) const;

  std::string path_;
  // Calls may come from more than one thread; the cached statements are not shareable. Recursive:
  // a transaction's writes take it again.
  mutable std::recursive_mutex mutex_;
  // Set while a transaction runs, and when one of its writes failed.
  bool inTransaction_ = false;
  bool transactionFailed_ = false;
  mutable std::unique_ptr<Connection> conn_;
  mutable bool openFailureLogged_ = false;
};

}  // namespace engine
