/*
 * Runs the SQLite preference store against real files: round trips, damaged files, a killed
 * process, a held lock, transactions and threads. The usual course is to write through one
 * Preferences, let it go out of scope and open another on the same path, so that the answers come
 * from disk and not from memory. RawDb plays the other process that prepares files or holds the
 * write lock. Every test has its own temporary folder, so movedAside counts just the files that
 * test gave rise to.
 */
#include "engine/platform/preferences.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "tests/support/test_world.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A raw connection for setting up files and holding locks the way another process would.
struct RawDb {
  // SQLite creates a missing file here but not missing folders, so the parent folder must exist
  // first.
  explicit RawDb(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK); }
  ~RawDb() { sqlite3_close(db); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;
  int exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
  // Gives the first column of the first row as text, or an empty string when the statement does
  // not compile or yields no row. That column must not be NULL, as its pointer is assigned
  // straight to the string.
  std::string value(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return out;
  }
  sqlite3* db = nullptr;
};

class PreferencesStore : public ::testing::Test {
 protected:
  // Below folders that do not exist yet: the store makes them.
  std::string file() const { return (dir.path() / "data" / "player" / "prefs.db").string(); }
  // The folder of the store must exist, since the iterator throws otherwise. A name such as
  // "prefs.db.corrupt-17-1" counts; "prefs.db.corrupt-17-wal" does not, because of its letters.
  std::vector<fs::path> movedAside() const {
    std::vector<fs::path> out;
    const std::string prefix = "prefs.db.corrupt-";
    for (const auto& e : fs::directory_iterator(fs::path(file()).parent_path())) {
      auto name = e.path().filename().string();
      // "<file>.corrupt-<unix time>", with "-<n>" when one second saw two
      if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() &&
          name.find_first_not_of("0123456789-", prefix.size()) == std::string::npos)
        out.push_back(e.path());
    }
    return out;
  }
  testing_support::TempDir dir;
};

TEST_F(PreferencesStore, EveryKindOfValueSurvivesReopening) {
  const int ints[] = {0, 1, -1, INT_MAX, INT_MIN, 1 << 24};
  const float floats[] = {0.1f, -0.0f, 3.4028235e38f, std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  // The explicit length 10 keeps the bytes after the NUL; a C string constructor would stop at
  // "nul".
  const std::string strings[] = {"", "plain", "h\xC3\xA9llo \xE4\xB8\x96\xE7\x95\x8C", std::string("nul\0inside", 10),
                                 std::string(100000, 'x')};
  {
    engine::Preferences p(file());
    for (std::size_t i = 0; i < std::size(ints); ++i) p.SetInt("i" + std::to_string(i), ints[i]);
    for (std::size_t i = 0; i < std::size(floats); ++i) p.SetFloat("f" + std::to_string(i), floats[i]);
    for (std::size_t i = 0; i < std::size(strings); ++i) p.SetString("s" + std::to_string(i), strings[i]);
    // SQLite turns a NaN bound as a double into NULL, so NaN is a case of its own. It also differs
    // from itself, hence isnan below instead of a comparison.
    p.SetFloat("nan", std::nanf(""));
    p.SetString("rewritten", "first");
    p.SetString("rewritten", "second");
  }
  engine::Preferences p(file());
  for (std::size_t i = 0; i < std::size(ints); ++i) EXPECT_EQ(p.GetInt("i" + std::to_string(i), 7), ints[i]);
  for (std::size_t i = 0; i < std::size(floats); ++i) {
    float got = p.GetFloat("f" + std::to_string(i), 7);
    EXPECT_EQ(got, floats[i]);
    // -0.0f == 0.0f holds, so the comparison above cannot notice a lost sign.
    EXPECT_EQ(std::signbit(got), std::signbit(floats[i])) << i;
  }
  for (std::size_t i = 0; i < std::size(strings); ++i) EXPECT_EQ(p.GetString("s" + std::to_string(i), "?"), strings[i]);
  EXPECT_TRUE(std::isnan(p.GetFloat("nan", 7)));
  EXPECT_EQ(p.GetString("rewritten"), "second");
}

TEST_F(PreferencesStore, GettersReturnTheFallbackForAnotherKind) {
  engine::Preferences p(file());
  p.SetInt("int", 12);
  p.SetFloat("float", 12.5f);
  p.SetString("string", "12");
  for (const char* key : {"int", "float", "string", "missing"}) {
    SCOPED_TRACE(key);
    // Each of the four keys goes through all three getters, and just the matching kind may answer.
    // The text "12" is not parsed into the number 12.
    EXPECT_EQ(p.GetInt(key, -3), std::string(key) == "int" ? 12 : -3);
    EXPECT_EQ(p.GetFloat(key, -3.5f), std::string(key) == "float" ? 12.5f : -3.5f);
    EXPECT_EQ(p.GetString(key, "fb"), std::string(key) == "string" ? "12" : "fb");
  }
  // Writing another kind replaces the kind, not only the value.
  p.SetString("int", "now text");
  EXPECT_EQ(p.GetInt("int", -3), -3);
  EXPECT_EQ(p.GetString("int"), "now text");
}

TEST_F(PreferencesStore, DeletionsAndHasKeyPersist) {
  {
    engine::Preferences p(file());
    for (const char* k : {"a", "b", "c"}) p.SetInt(k, 1);
    p.SetString("empty", "");
    p.DeleteKey("b");
    p.DeleteKey("never there");
    EXPECT_TRUE(p.HasKey("a"));
    EXPECT_FALSE(p.HasKey("b"));
    EXPECT_TRUE(p.HasKey("empty"));  // an empty string is still a stored value
  }
  {
    engine::Preferences p(file());
    EXPECT_TRUE(p.HasKey("a"));
    EXPECT_FALSE(p.HasKey("b"));
    EXPECT_TRUE(p.HasKey("c"));
    p.DeleteAll();
    p.SetInt("after", 2);
  }
  engine::Preferences p(file());
  for (const char* k : {"a", "c", "empty"}) EXPECT_FALSE(p.HasKey(k)) << k;
  EXPECT_EQ(p.GetInt("after"), 2);
}

TEST_F(PreferencesStore, KeysAreDataNeverSql) {
  // Values differ by index, so keys that ran together would show: "key" holds v8 and "Key" holds
  // v9. % and _ would match other keys under LIKE, and ?1 looks like a bound parameter.
  const std::string keys[] = {
      "'",        "\"",   "a'b", "'; DROP TABLE prefs; --", "x' OR '1'='1", "%", "_", "?1", "key",
      "Key",      "key ", "",    "\xE2\x9C\x93",
  };
  {
    engine::Preferences p(file());
    for (std::size_t i = 0; i < std::size(keys); ++i) p.SetString(keys[i], "v" + std::to_string(i));
    // Pasted into a DELETE statement, this key would make the condition true for every row and
    // empty the table.
    p.DeleteKey("x' OR '1'='1");
  }
  engine::Preferences p(file());
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    bool deleted = keys[i] == "x' OR '1'='1";
    EXPECT_EQ(p.GetString(keys[i], "gone"), deleted ? "gone" : "v" + std::to_string(i)) << keys[i];
  }
  // A key without storage behind it is the empty key, not SQL NULL.
  EXPECT_EQ(p.GetString(std::string_view{}), p.GetString(""));
  p.SetInt(std::string_view{}, 5);
  EXPECT_EQ(p.GetInt(""), 5);
}

TEST_F(PreferencesStore, AFileThatIsNotAUsableDatabaseIsMovedAsideForAFreshStore) {
  // A store with enough rows to span many pages, so damage in the middle hits the table's tree.
  auto damagedPages = [&] {
    {
      RawDb raw(file());
      raw.exec("CREATE TABLE prefs(key TEXT PRIMARY KEY, kind INTEGER, num REAL, txt TEXT)");
      raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
               "INSERT INTO prefs SELECT 'key' || i, 2, 0, hex(randomblob(40)) FROM n");
    }
    auto bytes = readAll(file());
    // Overwrites bytes 12288 to 24575, which are pages 4 to 6 at 4096 bytes a page. The header
    // stays intact, so the file still passes for a database at first sight.
    for (std::size_t i = 4096 * 3; i < 4096 * 6 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << bytes;
  };
  // Every page reads fine, but the header's free-page count disagrees with the file.
  auto failsIntegrityCheck = [&] {
    { engine::Preferences valid(file()); valid.SetInt("a", 1); }
    auto bytes = readAll(file());
    // The SQLite header keeps this count big-endian in bytes 36 to 39, so setting the lowest byte
    // makes it claim seven free pages.
    bytes[39] = 7;
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << bytes;
  };
  auto foreignSchema = [&] {
    RawDb raw(file());
    // Valid SQLite with the expected table name but other columns, so the file opens and the
    // mismatch lies in the schema alone.
    raw.exec("CREATE TABLE prefs(name TEXT, value BLOB)");
  };
  auto write = [&](std::string bytes) {
    // The closure keeps its own copy of the bytes, because it runs long after the argument of
    // write is gone.
    return [this, bytes] {
      fs::create_directories(fs::path(file()).parent_path());
      std::ofstream(file(), std::ios::binary) << bytes;
    };
  };
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  // The magic text is 15 characters and a NUL; the length 16 keeps that NUL in the file.
  const Case cases[] = {
      {"garbage bytes", write(std::string(5000, '\x5A') + "not a database")},
      {"database header, garbage after", write(std::string("SQLite format 3\0", 16) + std::string(8000, '\x01'))},
      {"damaged pages", damagedPages},
      {"inconsistent free-page count", failsIntegrityCheck},
      {"another program's table", foreignSchema},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path() / "data");
    fs::create_directories(fs::path(file()).parent_path());
    c.make();
    const auto original = readAll(file());
    {
      log::Capture cap;
      engine::Preferences p(file());
      EXPECT_TRUE(cap.contains("moved it to")) << (cap.lines().empty() ? "" : cap.lines().front());
      p.SetInt("fresh", 1);
      EXPECT_EQ(p.GetInt("fresh"), 1);
    }
    auto aside = movedAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(readAll(aside[0]) == original) << "the file moved aside is not the one found";

    log::Capture cap;
    // The replacement must itself be a valid store: opening it again logs nothing and moves
    // nothing more.
    engine::Preferences reopened(file());
    EXPECT_EQ(reopened.GetInt("fresh"), 1);
    EXPECT_TRUE(cap.lines().empty());
    EXPECT_EQ(movedAside().size(), 1u);
  }
}

TEST_F(PreferencesStore, DamageFoundInUseMovesTheFileAsideAndKeepsWorking) {
  engine::Preferences p(file());
  for (int i = 0; i < 500; ++i) p.SetString("key" + std::to_string(i), std::string(60, 'v'));
  RawDb other(file());
  // Moves the rows out of the write-ahead log into the main file and empties the log. Otherwise
  // intact copies in the log could hide the pages damaged next.
  ASSERT_EQ(other.exec("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
  // Damage every page after the schema page behind the store's back...
  {
    std::fstream f(file(), std::ios::binary | std::ios::in | std::ios::out);
    // Page 1 with the header and schema is left alone, assuming pages of 4096 bytes, and the file
    // keeps its length. The 500 values alone take 30,000 bytes, so there are table pages to hit.
    f.seekp(4096);
    f << std::string(static_cast<std::size_t>(fs::file_size(file())) - 4096, '\x33');
  }
  // ...and change the database from elsewhere, so the store cannot answer from its page cache.
  ASSERT_EQ(other.exec("CREATE TABLE elsewhere(x)"), SQLITE_OK);

  // The write that finds the damage lands in the fresh store.
  log::Capture cap;
  p.SetInt("after", 9);
  EXPECT_TRUE(cap.contains("found damaged while writing")) << (cap.lines().empty() ? "" : cap.lines().front());
  EXPECT_EQ(movedAside().size(), 1u);
  EXPECT_EQ(p.GetInt("after"), 9);
  EXPECT_EQ(p.GetString("key7", "fallback"), "fallback");
  engine::Preferences reopened(file());
  EXPECT_EQ(reopened.GetInt("after"), 9);
  EXPECT_FALSE(reopened.HasKey("key7"));
}

TEST_F(PreferencesStore, AnEmptyFileIsAnEmptyStoreNotDamage) {
  fs::create_directories(fs::path(file()).parent_path());
  std::ofstream(file()).close();
  log::Capture cap;
  engine::Preferences p(file());
  p.SetInt("k", 3);
  EXPECT_EQ(p.GetInt("k"), 3);
  EXPECT_TRUE(movedAside().empty());
  EXPECT_TRUE(cap.lines().empty());
}

TEST_F(PreferencesStore, AValueIsOnDiskWhenTheSetCallReturns) {
  { engine::Preferences made(file()); }  // folder and file exist before the child starts
  // No store is open at this point, since an SQLite connection must not be carried across a fork.
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Only the write and an abrupt death: no destructor, no close, no checkpoint.
    auto* p = new engine::Preferences(file());
    p->SetInt("before", 1);
    p->SetString("last", "written just before the kill");
    raise(SIGKILL);
    // Reached if the signal failed; it keeps the child from running on into the parent's part of
    // the test.
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(WTERMSIG(status), SIGKILL);

  // The data sits in the write-ahead log the child never checkpointed.
  ASSERT_TRUE(fs::exists(file() + "-wal"));
  // A log with content means the next opening has to recover the values from it.
  EXPECT_GT(fs::file_size(file() + "-wal"), 0u);

  engine::Preferences p(file());
  EXPECT_EQ(p.GetInt("before"), 1);
  EXPECT_EQ(p.GetString("last"), "written just before the kill");
  RawDb raw(file());
  EXPECT_EQ(raw.value("PRAGMA journal_mode"), "wal");
}

TEST_F(PreferencesStore, AFailedWriteIsLoggedNotThrownAndReadsGoOn) {
  engine::Preferences p(file());
  p.SetInt("k", 1);
  {
    RawDb other(file());
    // In write-ahead mode this blocks writers but not readers, so the read below still returns the
    // 1 committed earlier.
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);  // another process holds the write lock
    log::Capture cap;
    EXPECT_NO_THROW(p.SetInt("k", 2));
    EXPECT_TRUE(cap.contains("writing 'k' failed"));
    EXPECT_EQ(p.GetInt("k"), 1);
    EXPECT_TRUE(movedAside().empty());  // a busy store is not a damaged one
    other.exec("ROLLBACK");
  }
  p.SetInt("k", 3);
  EXPECT_EQ(p.GetInt("k"), 3);
}

// Writes of one transaction land together: all after it returns, none after a kill half-way, none
// when it throws or the store is busy.
TEST_F(PreferencesStore, ATransactionLandsWholeOrNotAtAll) {
  {
    engine::Preferences p(file());
    p.SetInt("CurrVersion", 4);
    p.SetString("GameVersion", "1.0.0.161");
    p.SetString("journal", "4.zip");
  }
  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    auto* p = new engine::Preferences(file());
    p->Transaction([p] {
      p->SetInt("CurrVersion", 5);
      p->SetString("GameVersion", "1.0.0.162");
      raise(SIGKILL);
    });
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  engine::Preferences p(file());
  EXPECT_EQ(p.GetInt("CurrVersion"), 4);
  EXPECT_EQ(p.GetString("GameVersion"), "1.0.0.161");

  // The exception passes through to the caller after the write of 6 is undone.
  EXPECT_THROW(p.Transaction([&] {
    p.SetInt("CurrVersion", 6);
    throw std::runtime_error("stop");
  }),
               std::runtime_error);
  EXPECT_EQ(p.GetInt("CurrVersion"), 4);
  {
    RawDb other(file());
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    log::Capture cap;
    // A store that cannot get the lock reports it through the return value, without an exception,
    // so callers have to look at it.
    EXPECT_FALSE(p.Transaction([&] { p.SetInt("CurrVersion", 7); }));
    other.exec("ROLLBACK");
  }
  EXPECT_EQ(p.GetInt("CurrVersion"), 4);

  EXPECT_TRUE(p.Transaction([&] {
    p.SetInt("CurrVersion", 5);
    p.SetString("GameVersion", "1.0.0.162");
    p.DeleteKey("journal");
  }));
  engine::Preferences reopened(file());
  EXPECT_EQ(reopened.GetInt("CurrVersion"), 5);
  EXPECT_EQ(reopened.GetString("GameVersion"), "1.0.0.162");
  EXPECT_FALSE(reopened.HasKey("journal"));
}

TEST_F(PreferencesStore, CallsFromSeveralThreadsAllLand) {
  engine::Preferences p(file());
  // Three threads write 20 keys each under their own prefix, such as "1/5", so 60 separate keys
  // must be there after the join.
  constexpr int kThreads = 3, kKeys = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&p, t] {
      for (int i = 0; i < kKeys; ++i) {
        auto key = std::to_string(t) + "/" + std::to_string(i);
        p.SetInt(key, i);
        EXPECT_EQ(p.GetInt(key, -1), i);
      }
    });
  for (auto& th : threads) th.join();
  engine::Preferences reopened(file());
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kKeys; ++i) EXPECT_EQ(reopened.GetInt(std::to_string(t) + "/" + std::to_string(i), -1), i);
}

}  // namespace
