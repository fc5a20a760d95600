#include "engine/platform/preferences.h"

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/core/log.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

// Long enough to ride out another process's write, short enough not to freeze a frame for long.
constexpr int kBusyTimeoutMs = 1000;

enum Kind { kInt = 0, kFloat = 1, kString = 2 };

struct DbClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbClose>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

// A cached statement is reset after each use so it keeps no read transaction open and no old bindings.
struct ResetOnExit {
  sqlite3_stmt* s;
  ~ResetOnExit() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

bool isCorruption(int rc) {
  rc &= 0xff;
  return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

bool isSuccess(int rc) { return rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW; }

// SQLite keeps a NaN as NULL and a negative zero as zero, so those two floats are spelled out in txt.
constexpr std::string_view kNaN = "nan", kNegativeZero = "-0";

void bindText(sqlite3_stmt* s, int index, std::string_view v) {
  // A null pointer would bind SQL NULL, and a NULL key never matches any lookup.
  sqlite3_bind_text64(s, index, v.data() ? v.data() : "", v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Runs a statement to its end; `firstValue` gets the first column of the first row.
int runSql(sqlite3* db, const char* sql, std::string* firstValue = nullptr) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  Stmt stmt(raw);
  if (rc != SQLITE_OK) return rc;
  bool first = true;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    if (first && firstValue) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
      *firstValue = text ? text : "";
    }
    first = false;
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Moves a damaged store and its side files out of the way; returns the new name of the main file.
std::optional<std::string> moveAside(const std::string& path) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto stamp = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
  std::string target = path + ".corrupt-" + stamp;
  std::error_code ec;
  for (int n = 1; fs::exists(target, ec); ++n) target = path + ".corrupt-" + stamp + "-" + std::to_string(n);
  fs::rename(path, target, ec);
  if (ec) return std::nullopt;
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const std::string side = path + suffix;
    if (!fs::exists(side, ec)) continue;
    fs::rename(side, target + suffix, ec);
    // A journal left beside the fresh file would be replayed into it.
    if (ec) fs::remove(side, ec);
  }
  return target;
}

}  // namespace

struct Preferences::Connection {
  struct Outcome {
    std::unique_ptr<Connection> conn;
    bool unusable = false;  // the file is not a database we can use, as opposed to a passing failure
    std::string error;
  };
  static Outcome open(const std::string& path);

  // Declared first so it is closed after the statements are finalized.
  Db db;
  Stmt get, put, del, clear;
};

Preferences::Connection::Outcome Preferences::Connection::open(const std::string& path) {
  Outcome out;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) {
    out.error = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    return out;
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);

  // Our SQL is fixed, so a plain SQL error while setting up means the file holds something else.
  auto failed = [&](int code) {
    out.unusable = isCorruption(code) || (code & 0xff) == SQLITE_ERROR;
    out.error = sqlite3_errmsg(raw);
    return std::move(out);
  };

  // A garbage file opens fine; the first read is what finds out.
  std::string verdict;
  if (rc = runSql(raw, "PRAGMA integrity_check", &verdict); rc != SQLITE_OK) return failed(rc);
  if (verdict != "ok") {
    out.unusable = true;
    out.error = "integrity check: " + verdict;
    return out;
  }
  // Another program's table of the same name is checked before anything writes to the file, so what
  // gets moved aside is exactly what was found.
  std::string existing;
  rc = runSql(raw, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'prefs'", &existing);
  if (rc != SQLITE_OK) return failed(rc);
  if (existing != "0" && (rc = runSql(raw, "SELECT key, kind, num, txt FROM prefs LIMIT 0")) != SQLITE_OK)
    return failed(rc);

  std::string mode;
  if (rc = runSql(raw, "PRAGMA journal_mode=WAL", &mode); rc != SQLITE_OK) return failed(rc);
  if (mode != "wal") log::warn("preferences: {} stays in journal mode '{}' (WAL not available)", path, mode);
  if (rc = runSql(raw, "PRAGMA synchronous=FULL"); rc != SQLITE_OK) return failed(rc);
  rc = runSql(raw, "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, kind INTEGER, num REAL, txt TEXT)");
  if (rc != SQLITE_OK) return failed(rc);

  auto conn = std::make_unique<Connection>();
  auto prepare = [&](Stmt& into, const char* sql) {
    sqlite3_stmt* s = nullptr;
    int r = sqlite3_prepare_v3(raw, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    into.reset(s);
    return r;
  };
  const std::pair<Stmt*, const char*> statements[] = {
      {&conn->get, "SELECT kind, num, txt FROM prefs WHERE key = ?1"},
      {&conn->put,
       "INSERT INTO prefs(key, kind, num, txt) VALUES(?1, ?2, ?3, ?4) "
       "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, num = excluded.num, txt = excluded.txt"},
      {&conn->del, "DELETE FROM prefs WHERE key = ?1"},
      {&conn->clear, "DELETE FROM prefs"},
  };
  for (const auto& [stmt, sql] : statements)
    if (rc = prepare(*stmt, sql); rc != SQLITE_OK) return failed(rc);
  conn->db = std::move(db);
  out.conn = std::move(conn);
  return out;
}

Preferences::Preferences(std::string path) : path_(std::move(path)) {
  auto parent = fs::path(path_).parent_path();
  std::error_code ec;
  if (!parent.empty()) fs::create_directories(parent, ec);
  open();
}

Preferences::~Preferences() = default;

void Preferences::open() const {
  auto outcome = Connection::open(path_);
  if (outcome.unusable) {
    auto moved = moveAside(path_);
    if (!moved) {
      log::error("preferences: {} is not a usable database ({}) and cannot be moved aside", path_, outcome.error);
      return;
    }
    log::warn("preferences: {} is not a usable database ({}); moved it to {} and started a fresh store", path_,
              outcome.error, *moved);
    outcome = Connection::open(path_);
  }
  if (!outcome.conn) {
    // Reported once; reads fall back to defaults and each call tries to open again.
    if (!openFailureLogged_) log::error("preferences: cannot open {}: {}", path_, outcome.error);
    openFailureLogged_ = true;
    return;
  }
  openFailureLogged_ = false;
  conn_ = std::move(outcome.conn);
}

bool Preferences::execute(std::string_view what, std::string_view key,
                          const std::function<int(Connection&)>& op) const {
  if (!conn_) open();
  if (!conn_) return false;
  int rc = op(*conn_);
  if (isCorruption(rc)) {
    std::string message = sqlite3_errmsg(conn_->db.get());
    conn_.reset();
    auto moved = moveAside(path_);
    if (moved)
      log::warn("preferences: {} was found damaged while {} ({}); moved it to {} and started a fresh store", path_,
                what, message, *moved);
    open();
    if (!conn_) return false;
    rc = op(*conn_);
  }
  if (!isSuccess(rc)) {
    log::error("preferences: {} '{}' failed in {}: {}", what, key, path_, sqlite3_errmsg(conn_->db.get()));
    return false;
  }
  return true;
}

void Preferences::put(std::string_view key, int kind, double number, std::string_view text) {
  const bool written = execute("writing", key, [&](Connection& c) {
    auto* s = c.put.get();
    ResetOnExit reset{s};
    bindText(s, 1, key);
    sqlite3_bind_int(s, 2, kind);
    if (kind == kString) {
      bindText(s, 4, text);
    } else {
      sqlite3_bind_double(s, 3, number);
      if (kind == kFloat && std::isnan(number)) bindText(s, 4, kNaN);
      if (kind == kFloat && number == 0 && std::signbit(number)) bindText(s, 4, kNegativeZero);
    }
    return sqlite3_step(s);
  });
  if (!written && inTransaction_) transactionFailed_ = true;
}

std::optional<Preferences::Stored> Preferences::fetch(std::string_view key) const {
  std::optional<Stored> result;
  execute("reading", key, [&](Connection& c) {
    result.reset();
    auto* s = c.get.get();
    ResetOnExit reset{s};
    bindText(s, 1, key);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return rc;
    Stored stored;
    stored.kind = sqlite3_column_int(s, 0);
    stored.number = sqlite3_column_type(s, 1) == SQLITE_NULL ? std::numeric_limits<double>::quiet_NaN()
                                                               : sqlite3_column_double(s, 1);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
    if (text) stored.text.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(s, 2)));
    if (stored.kind == kFloat && stored.text == kNaN) stored.number = std::numeric_limits<double>::quiet_NaN();
    if (stored.kind == kFloat && stored.text == kNegativeZero) stored.number = -0.0;
    result = std::move(stored);
    return SQLITE_DONE;
  });
  return result;
}

void Preferences::SetInt(std::string_view key, int value) {
  std::lock_guard lock(mutex_);
  put(key, kInt, value, {});
}

void Preferences::SetFloat(std::string_view key, float value) {
  std::lock_guard lock(mutex_);
  put(key, kFloat, value, {});
}

void Preferences::SetString(std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  put(key, kString, 0, value);
}

int Preferences::GetInt(std::string_view key, int fallback) const {
  std::lock_guard lock(mutex_);
  auto s = fetch(key);
  // Only an in-range number converts; anything else in the file was not written by SetInt.
  if (!s || s->kind != kInt || !(s->number >= std::numeric_limits<int>::min()) ||
      !(s->number <= std::numeric_limits<int>::max()))
    return fallback;
  return static_cast<int>(s->number);
}

float Preferences::GetFloat(std::string_view key, float fallback) const {
  std::lock_guard lock(mutex_);
  auto s = fetch(key);
  return s && s->kind == kFloat ? static_cast<float>(s->number) : fallback;
}

std::string Preferences::GetString(std::string_view key, std::string_view fallback) const {
  std::lock_guard lock(mutex_);
  auto s = fetch(key);
  return s && s->kind == kString ? s->text : std::string(fallback);
}

bool Preferences::HasKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return fetch(key).has_value();
}

void Preferences::DeleteKey(std::string_view key) {
  std::lock_guard lock(mutex_);
  const bool deleted = execute("deleting", key, [&](Connection& c) {
    auto* s = c.del.get();
    ResetOnExit reset{s};
    bindText(s, 1, key);
    return sqlite3_step(s);
  });
  if (!deleted && inTransaction_) transactionFailed_ = true;
}

bool Preferences::Transaction(const std::function<void()>& writes) {
  std::lock_guard lock(mutex_);
  if (!conn_) open();
  if (!conn_) return false;
  Connection* began = conn_.get();
  if (const int rc = runSql(began->db.get(), "BEGIN IMMEDIATE"); rc != SQLITE_OK) {
    log::error("preferences: cannot begin a transaction in {}: {}", path_, sqlite3_errmsg(began->db.get()));
    return false;
  }
  inTransaction_ = true;
  transactionFailed_ = false;
  struct End {
    Preferences& p;
    ~End() { p.inTransaction_ = false; }
  } end{*this};
  // A store found damaged and replaced meanwhile holds no open transaction: nothing to roll back.
  const auto rollback = [&] {
    if (conn_.get() == began) runSql(began->db.get(), "ROLLBACK");
  };
  try {
    writes();
  } catch (...) {
    rollback();
    throw;
  }
  if (transactionFailed_ || conn_.get() != began) {
    rollback();
    log::error("preferences: a transaction in {} was rolled back: one of its writes failed", path_);
    return false;
  }
  if (runSql(began->db.get(), "COMMIT") != SQLITE_OK) {
    log::error("preferences: cannot commit a transaction in {}: {}", path_, sqlite3_errmsg(began->db.get()));
    rollback();
    return false;
  }
  return true;
}

void Preferences::DeleteAll() {
  std::lock_guard lock(mutex_);
  execute("deleting", "*", [](Connection& c) {
    auto* s = c.clear.get();
    ResetOnExit reset{s};
    return sqlite3_step(s);
  });
}

}  // namespace engine
