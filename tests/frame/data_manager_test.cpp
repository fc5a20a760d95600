/*
 * Checks the stored preferences at two levels, then a separate in-memory container. The first
 * group opens the encrypted store directly and compares what it answers with what a plain
 * preferences object sees in the same SQLite file. The second goes through the data manager, in
 * C++ and through the script registry, and simulates new runs by removing the manager and closing
 * the shared store. That store is static, so the fixture closes it before and after each test.
 * Many tests capture the log, since a value that cannot be read answers its fallback and leaves a
 * line there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/content/settings.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/platform/preferences.h"
#include "frame/data_container.h"
#include "frame/data_manager.h"
#include "frame/encrypted_preferences.h"
#include "frame/facade.h"
#include "frame/manager_name.h"
#include "tests/frame/frame_fixture.h"

using engine::Value;
using engine::ValueList;
using engine::ValueMap;
using frame::EncryptedPreferences;

namespace {

// Besides making the key, these two texts are searched for in the log, which must not show them.
constexpr const char* kPassword = "correct horse battery staple";
constexpr const char* kSalt = "pepper-and-salt";

// Texts chosen to look like the store's own markers, plus ordinary ones.
const std::vector<std::string> kTexts = {
    "", "plain", "\x01not sealed", "\x02" "escaped", std::string("\x03"), std::string("\x00zero", 5),
    "d\xC3\xA9j\xC3\xA0 vu \xE6\xBC\xA2\xE5\xAD\x97", std::string(5000, 'x')};
const std::vector<int> kInts = {0, 1, -1, 42, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
// Negative zero equals zero under ==, so its sign needs a check of its own when read back.
const std::vector<float> kFloats = {0.0f, -0.0f, 1.5f, -3.25e-7f, 3.4e38f, std::numeric_limits<float>::infinity()};

std::string key(const char* prefix, std::size_t i) { return std::string(prefix) + std::to_string(i); }

// The suffix s, i or f keeps the kinds apart under one index: with the prefix "sealed", index 1
// gives sealed1s, sealed1i and sealed1f.
void writeAll(EncryptedPreferences& p, const char* prefix) {
  for (std::size_t i = 0; i < kTexts.size(); ++i) p.SetString(key(prefix, i) + "s", kTexts[i]);
  for (std::size_t i = 0; i < kInts.size(); ++i) p.SetInt(key(prefix, i) + "i", kInts[i]);
  for (std::size_t i = 0; i < kFloats.size(); ++i) p.SetFloat(key(prefix, i) + "f", kFloats[i]);
}

// None of the fallbacks used here occurs among the stored values, so a value that is lost cannot
// pass for one that was read.
void expectAll(const EncryptedPreferences& p, const char* prefix) {
  for (std::size_t i = 0; i < kTexts.size(); ++i)
    EXPECT_EQ(p.GetString(key(prefix, i) + "s", "fallback"), kTexts[i]) << prefix << i;
  for (std::size_t i = 0; i < kInts.size(); ++i) EXPECT_EQ(p.GetInt(key(prefix, i) + "i", 7), kInts[i]) << prefix << i;
  for (std::size_t i = 0; i < kFloats.size(); ++i) {
    const float got = p.GetFloat(key(prefix, i) + "f", 7.0f);
    EXPECT_EQ(got, kFloats[i]) << prefix << i;
    EXPECT_EQ(std::signbit(got), std::signbit(kFloats[i])) << prefix << i;
  }
}

bool anyLineHas(const engine::log::Capture& log, const std::string& text) {
  for (const std::string& line : log.lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Stores made by run() share one file in the test's own folder, so calling it again stands for a
// restart. Init supplies the key and leaves encryption on; a test that wants plain values switches
// it off afterwards.
struct EncryptedPreferencesTest : ::testing::Test {
  testing_support::TempDir dir;
  std::string file() const { return (dir.path() / "prefs.sqlite").string(); }
  // A store opened the way a run of the host opens it.
  std::unique_ptr<EncryptedPreferences> run(const char* password = kPassword, const char* salt = kSalt) {
    auto p = std::make_unique<EncryptedPreferences>(file());
    p->Init(password, salt);
    return p;
  }
};

}  // namespace

TEST_F(EncryptedPreferencesTest, ValuesWrittenSealedOrPlainReadBackAfterRestartsInEitherMode) {
  {
    auto p = run();
    ASSERT_TRUE(p->encryption());
    writeAll(*p, "sealed");
    p->SetEncryption(false);
    writeAll(*p, "plain");
    // Overwriting in the other mode replaces the value, whichever form it had.
    p->SetInt("flip", 1);
    p->SetEncryption(true);
    p->SetInt("flip", 2);
  }
  // The switch decides how new values are written, not how stored ones are read: both forms have
  // to open whichever way it stands.
  for (bool encryptionOn : {false, true}) {
    auto p = run();
    p->SetEncryption(encryptionOn);
    expectAll(*p, "sealed");
    expectAll(*p, "plain");
    EXPECT_EQ(p->GetInt("flip", 0), 2);
  }

  // What is in the file: plain values are ordinary preferences, sealed ones hide their contents.
  engine::Preferences raw(file());
  // plain1i holds the second integer of the list, 1, and a plain reader sees it directly. sealed3i
  // holds 42, but a plain reader finds no integer there and answers its fallback, 7.
  EXPECT_EQ(raw.GetInt("plain1i", 7), 1);
  EXPECT_EQ(raw.GetString("plain1s"), "plain");
  EXPECT_EQ(raw.GetInt("sealed3i", 7), 7);
  const std::string sealed = raw.GetString("sealed1s");
  EXPECT_EQ(sealed.find("plain"), std::string::npos);
}

TEST_F(EncryptedPreferencesTest, EachSealUsesAFreshNonce) {
  auto p = run();
  p->SetString("a", "same");
  p->SetString("b", "same");
  engine::Preferences raw(file());
  // Equal stored bytes would tell anyone reading the file that the two values are the same.
  EXPECT_NE(raw.GetString("a"), raw.GetString("b"));
  EXPECT_EQ(p->GetString("a"), "same");
}

TEST_F(EncryptedPreferencesTest, AValueReadAsAnotherKindAnswersTheFallback) {
  auto p = run();
  p->SetInt("sealedInt", 5);
  p->SetEncryption(false);
  p->SetInt("plainInt", 5);
  p->SetString("plainText", "5");
  // The kind is kept with the value in both forms, so an integer is not converted to a float or a
  // text, and a mismatch answers the fallback just as a missing key does.
  for (const char* k : {"sealedInt", "plainInt"}) {
    EXPECT_EQ(p->GetString(k, "fb"), "fb") << k;
    EXPECT_EQ(p->GetFloat(k, 0.5f), 0.5f) << k;
    EXPECT_EQ(p->GetInt(k, 0), 5) << k;
  }
  // Text that looks like a number is not parsed.
  EXPECT_EQ(p->GetInt("plainText", -1), -1);
  EXPECT_EQ(p->GetString("missing", "fb"), "fb");
}

TEST_F(EncryptedPreferencesTest, TamperedSealedValuesReadAsTheFallbackWithALogLine) {
  {
    auto p = run();
    p->SetString("secret", "the hidden value");
    p->SetInt("number", 99);
    p->SetString("other", "another hidden value");
  }
  // A plain view of the same file, used to take sealed texts out and to plant altered ones under
  // the key.
  engine::Preferences raw(file());
  const std::string good = raw.GetString("secret");
  ASSERT_GT(good.size(), 10u);

  struct Case {
    const char* name;
    std::string stored;
  };
  std::string flipped = good;
  // The replacement always differs from the character it replaces and stays within the base64
  // alphabet, so the text still decodes and the damage has to be caught when the value is opened.
  flipped[good.size() / 2] = flipped[good.size() / 2] == 'A' ? 'B' : 'A';
  const std::vector<Case> cases = {
      {"flipped", flipped},
      {"truncated", good.substr(0, 12)},
      {"not base64", std::string("\x01") + "!!!!"},
      {"marker only", "\x01"},
      {"moved from another key", raw.GetString("other")},
      {"another key's int", raw.GetString("number")},
  };
  for (const Case& c : cases) {
    raw.SetString("secret", c.stored);
    engine::log::Capture log;
    // A new store for each case, because a store logs an unreadable key once and would stay silent
    // for the later cases.
    auto p = run();
    EXPECT_EQ(p->GetString("secret", "fallback"), "fallback") << c.name;
    EXPECT_EQ(p->GetInt("secret", -5), -5) << c.name;
    EXPECT_TRUE(anyLineHas(log, "'secret'")) << c.name;
    // A value read again does not log again.
    const std::size_t lines = log.lines().size();
    p->GetString("secret", "fallback");
    EXPECT_EQ(log.lines().size(), lines) << c.name;
    // "hidden value" is part of both secret texts, so one search covers the value planted from the
    // other key too.
    for (const char* hidden : {"hidden value", kPassword, kSalt})
      EXPECT_FALSE(anyLineHas(log, hidden)) << c.name << ": the log shows " << hidden;
  }
  // The untouched key still opens.
  EXPECT_EQ(run()->GetString("other"), "another hidden value");
}

TEST_F(EncryptedPreferencesTest, AWrongPasswordOrSaltReadsDefaultsAndTheRightOneStillOpens) {
  run()->SetString("k", "v");
  // One of the two is wrong at a time, which shows that both go into the key.
  for (auto [password, salt] : {std::pair{"hunter2-not-it", kSalt}, std::pair{kPassword, "other salt"}}) {
    engine::log::Capture log;
    auto p = run(password, salt);
    EXPECT_EQ(p->GetString("k", "default"), "default");
    EXPECT_TRUE(anyLineHas(log, "cannot be decrypted"));
    EXPECT_FALSE(anyLineHas(log, password));
  }
  // The failed reads above must not have deleted or rewritten the value.
  EXPECT_EQ(run()->GetString("k", "default"), "v");
}

TEST_F(EncryptedPreferencesTest, WithoutAKeyValuesStayPlainAndSealedOnesReadAsDefaults) {
  run()->SetInt("sealed", 3);
  engine::log::Capture log;
  // Built without Init, so the store has no key. Switching encryption on is then refused with a
  // log line, and writes go on in plain form instead of failing.
  EncryptedPreferences p(file());
  p.SetEncryption(true);
  EXPECT_FALSE(p.encryption());
  EXPECT_TRUE(anyLineHas(log, "cannot be switched on without a key"));
  p.SetString("open", "text");
  EXPECT_EQ(engine::Preferences(file()).GetString("open"), "text");
  EXPECT_EQ(p.GetInt("sealed", -1), -1);
  EXPECT_TRUE(anyLineHas(log, "no key is set"));
}

TEST_F(EncryptedPreferencesTest, DeletingRemovesSealedAndPlainValues) {
  auto p = run();
  p->SetInt("a", 1);
  p->SetEncryption(false);
  p->SetInt("b", 2);
  p->SetInt("c", 3);
  // The key was sealed and encryption is now off; deleting goes by the name and does not depend on
  // the current mode.
  p->DeleteKey("a");
  p->DeleteKey("b");
  EXPECT_FALSE(p->HasKey("a"));
  EXPECT_FALSE(p->HasKey("b"));
  EXPECT_EQ(p->GetInt("c", 0), 3);
  p->DeleteAll();
  EXPECT_FALSE(p->HasKey("c"));
}

namespace {

// Sample record for the typed calls. The default comparison lets a test check the whole record at
// once.
struct Record {
  std::string name;
  int level = 0;
  std::vector<double> scores;
  bool operator==(const Record&) const = default;
};
// Generates the JSON conversions. Reading needs all three fields, so a text with only a name does
// not fit the record, even though level has a default.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Record, name, level, scores)

struct DataManagerTest : frame_test::FrameTest {
  testing_support::TempDir dir;
  DataManagerTest() {
    // An earlier test may have left the static store open on another folder, so it is closed
    // before this test's folder is set.
    frame::DataManager::closeStore();
    tw->platform().dataFolder = dir.str();
  }
  // The body runs before the members are destroyed, so the store lets go of its file while the
  // folder still exists.
  ~DataManagerTest() override { frame::DataManager::closeStore(); }

  std::filesystem::path file() const { return dir.path() / "prefs.sqlite"; }
  // Adds the manager as the start-up does and runs its start.
  frame::DataManager* started() {
    frame::AppFacade::Instance().AddManager<frame::DataManager>(frame::ManagerName::Data);
    auto* dm = frame::AppFacade::Instance().GetManager<frame::DataManager>(frame::ManagerName::Data);
    // One frame is enough for the manager's start to run, which among other things switches
    // encryption off.
    tw.frames(1);
    return dm;
  }
  // A new run of the host: the store is opened afresh and a new manager starts.
  frame::DataManager* restarted() {
    // The reference does not keep the manager alive: it has to read as empty once the frame has
    // carried out the removal, which proves the old manager is gone before the new one starts.
    engine::Ref<frame::DataManager> old =
        frame::AppFacade::Instance().GetManager<frame::DataManager>(frame::ManagerName::Data);
    frame::AppFacade::Instance().RemoveManager(frame::ManagerName::Data);
    tw.frames(1);
    EXPECT_FALSE(old);
    // Without this the new manager would be answered by the store already open, and nothing would
    // show that the values reached the file.
    frame::DataManager::closeStore();
    return started();
  }
  // Calls a method the way a script does, by name through the type registry. Exactly one method
  // must carry the name, and at() throws when there is none.
  Value call(frame::DataManager* dm, std::string_view method, ValueList args) {
    const engine::TypeInfo* type = engine::registry().find("DataManager");
    EXPECT_TRUE(type && type->scriptVisible);
    auto methods = type->findMethods(method);
    EXPECT_EQ(methods.size(), 1u) << method;
    return methods.at(0)->call(dm, args);
  }
};

}  // namespace

// The shipped password and salt are public: every start says so until the deployment sets its own.
TEST_F(DataManagerTest, TheShippedPasswordAndSaltAreWarnedAboutAtEveryStart) {
  struct Case {
    const char* settings;
    const char* warning;  // nullptr: none
  };
  const Case cases[] = {
      {"{}", "prefs_password and prefs_salt still hold the value this host ships with"},
      {R"({"prefs_password": "a team's own"})", "prefs_salt still holds the value this host ships with"},
      {R"({"prefs_salt": "a team's own"})", "prefs_password still holds the value this host ships with"},
      {R"({"prefs_password": "a team's own", "prefs_salt": "and its own salt"})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    engine::Settings s;
    s.overlayText(c.settings, "settings.json");
    engine::SettingsScope scope(s);
    // The first pass is a first start and the second a restart; each has its own capture, so a
    // warning given only once per process would fail the second.
    for (int run = 0; run < 2; ++run) {
      engine::log::Capture log;
      run == 0 ? started() : restarted();
      if (c.warning) {
        EXPECT_TRUE(log.contains(c.warning));
      } else {
        EXPECT_FALSE(log.contains("ships with"));
      }
    }
    // Takes the manager and store down as restarted() does, so that the next case begins with a
    // first start under its own settings.
    frame::AppFacade::Instance().RemoveManager(frame::ManagerName::Data);
    tw.frames(1);
    frame::DataManager::closeStore();
  }
}

TEST_F(DataManagerTest, LoadBooleanIsTrueOnlyForTheStoredIntegerOne) {
  frame::DataManager* dm = started();
  struct Case {
    const char* what;
    void (*store)(frame::DataManager*);
    bool expected;
  };
  // The cases share the key "b", each overwriting the one before. The last deletes it, so it tests
  // a missing value and not a leftover.
  const Case cases[] = {
      {"SetInt 1", [](frame::DataManager* d) { d->SetInt("b", 1); }, true},
      {"SetInt 2", [](frame::DataManager* d) { d->SetInt("b", 2); }, false},
      {"SetInt -1", [](frame::DataManager* d) { d->SetInt("b", -1); }, false},
      {"SetInt 0", [](frame::DataManager* d) { d->SetInt("b", 0); }, false},
      {"SaveBoolean true", [](frame::DataManager* d) { d->SaveBoolean("b", true); }, true},
      {"SaveBoolean false", [](frame::DataManager* d) { d->SaveBoolean("b", false); }, false},
      {"SetString \"1\"", [](frame::DataManager* d) { d->SetString("b", "1"); }, false},
      {"SetFloat 1", [](frame::DataManager* d) { d->SetFloat("b", 1.0f); }, false},
      {"missing", [](frame::DataManager* d) { d->DeleteKey("b"); }, false},
  };
  for (const Case& c : cases) {
    c.store(dm);
    EXPECT_EQ(dm->LoadBoolean("b"), c.expected) << c.what;
  }
  dm->SaveBoolean("t", true);
  // A boolean is stored as a plain integer, so it can be read with GetInt as well.
  EXPECT_EQ(dm->GetInt("t", 9), 1);
}

TEST_F(DataManagerTest, ValuesAnswerTheirDefaultUntilSetAndAfterDeletion) {
  frame::DataManager* dm = started();
  EXPECT_EQ(dm->GetInt("i", 4), 4);
  EXPECT_EQ(dm->GetFloat("f", 0.25f), 0.25f);
  EXPECT_EQ(dm->GetString("s", "dflt"), "dflt");
  dm->SetInt("i", -12);
  dm->SetFloat("f", 2.5f);
  dm->SetString("s", "text");
  EXPECT_EQ(dm->GetInt("i", 4), -12);
  EXPECT_EQ(dm->GetFloat("f", 0.25f), 2.5f);
  EXPECT_EQ(dm->GetString("s", "dflt"), "text");
  dm->DeleteKey("i");
  EXPECT_EQ(dm->GetInt("i", 4), 4);
  // Deleting one key leaves the others as they were.
  EXPECT_EQ(dm->GetString("s", "dflt"), "text");
  dm->DeleteAll();
  EXPECT_EQ(dm->GetString("s", "dflt"), "dflt");
  EXPECT_EQ(dm->GetFloat("f", 0.25f), 0.25f);
}

TEST_F(DataManagerTest, RecordsReadBackEqualAndAMissingOrBadOneIsNothing) {
  frame::DataManager* dm = started();
  EXPECT_FALSE(dm->GetDataObject<Record>("rec").has_value());
  // The quotes in the name need escaping in JSON, and 1e300 is beyond the range of a float, so the
  // scores have to travel as doubles.
  const Record rec{"Ann \"the\" builder", 7, {1.5, -2, 1e300}};
  dm->SaveObject("rec", rec);
  EXPECT_EQ(dm->GetDataObject<Record>("rec"), rec);
  // The record is kept as JSON text under its key, where GetString can read it.
  EXPECT_EQ(nlohmann::json::parse(dm->GetString("rec", ""))["level"], 7);

  struct Bad {
    std::string text;
    const char* logged;
  };
  // 200000 arrays inside one another, balanced and closed. A reader that recurses at each level
  // could run out of stack, so the depth has to be refused with a message.
  const std::string deep = R"({"name": )" + std::string(200000, '[') + std::string(200000, ']') + "}";
  for (const Bad& b : {Bad{"{not json", "is not JSON"}, Bad{R"({"name": 5, "level": 1, "scores": []})", "does not fit"},
                       Bad{R"({"name": "x"})", "does not fit"}, Bad{"", "is not JSON"}, Bad{deep, "nested deeper"}}) {
    dm->SetString("rec", b.text);
    engine::log::Capture log;
    EXPECT_FALSE(dm->GetDataObject<Record>("rec").has_value()) << b.text.substr(0, 40);
    // Scripts read any JSON as a table; text that does not read is nothing for them as well.
    if (std::string(b.logged) != "does not fit") {
      EXPECT_TRUE(dm->GetRecord("rec").isNil()) << b.text.substr(0, 40);
    }
    EXPECT_TRUE(anyLineHas(log, b.logged)) << b.text.substr(0, 40);
    // The search is case-sensitive: the message says "not JSON", while "not json" occurs only in
    // the stored text.
    EXPECT_FALSE(anyLineHas(log, "not json")) << "the stored text is logged";
  }
}

TEST_F(DataManagerTest, ScriptRecordsAreTablesInAndOut) {
  frame::DataManager* dm = started();
  EXPECT_TRUE(call(dm, "GetDataObject", {"rec"}).isNil());

  // Covers what a table has to bring through JSON unchanged: whole numbers and fractions, a nil
  // inside a list, an empty list and maps within maps.
  const Value record(ValueMap{{"coins", 120},
                              {"items", ValueList{"axe", 2.5, true, Value(), ValueList{}}},
                              {"name", "Mia"},
                              {"nested", ValueMap{{"deep", ValueMap{{"x", -1}}}}}});
  call(dm, "SaveObject", {"rec", record});
  EXPECT_EQ(call(dm, "GetDataObject", {"rec"}), record);

  // Number keys come back as their text; engine value types as named components.
  call(dm, "SaveObject", {"rec2", Value(ValueMap{{1, "one"}, {"pos", glm::vec3(1, 2, 3)}})});
  const Value back = call(dm, "GetDataObject", {"rec2"});
  EXPECT_EQ(back, Value(ValueMap{{"1", "one"}, {"pos", ValueMap{{"x", 1.0}, {"y", 2.0}, {"z", 3.0}}}}));

  // What JSON cannot hold is refused and leaves the stored record alone.
  for (const Value& bad : {Value(ValueMap{{"self", Value(dm->id())}}),
                           Value(ValueList{std::numeric_limits<double>::quiet_NaN()}),
                           Value(ValueMap{{Value(true), 1}})}) {
    engine::log::Capture log;
    call(dm, "SaveObject", {"rec", bad});
    EXPECT_TRUE(anyLineHas(log, "is not saved")) << bad.describe();
    // The record has to be converted in full before anything is written, or a refused save would
    // damage the earlier one.
    EXPECT_EQ(call(dm, "GetDataObject", {"rec"}), record);
  }

  // The other script operations are the C++ ones.
  call(dm, "SetInt", {"n", 3});
  call(dm, "SaveBoolean", {"flag", true});
  EXPECT_EQ(call(dm, "GetInt", {"n", 0}), Value(3));
  EXPECT_EQ(call(dm, "LoadBoolean", {"flag"}), Value(true));
  EXPECT_EQ(call(dm, "GetString", {"missing", "d"}), Value("d"));
}

TEST_F(DataManagerTest, KeysWrittenBeforeAndAfterTheStartKeepTheirValuesAcrossRuns) {
  // The loading screen and the game manager write before the data manager starts: encryption is on.
  frame::DataManager::store().SetString("CurrVersion", "1.0.0.161");
  // These writes open the store themselves, before any manager exists, with the key already set.
  frame::DataManager::store().SetInt("Not_First_Login", 1);
  {
    engine::Preferences raw(file().string());
    // A plain reader finds no integer under the key and answers 0, and the version text is not
    // readable either.
    EXPECT_EQ(raw.GetInt("Not_First_Login", 0), 0);
    EXPECT_NE(raw.GetString("CurrVersion"), "1.0.0.161");
  }

  frame::DataManager* dm = started();
  // The start has switched encryption off, so the file now mixes sealed keys from before it with
  // plain ones from after.
  EXPECT_FALSE(frame::DataManager::store().encryption());
  dm->SetString("GameVersion", "1.0.0.160");
  dm->SaveBoolean("chinese_user_flag", true);
  EXPECT_EQ(engine::Preferences(file().string()).GetString("GameVersion"), "1.0.0.160");

  // The next run reads every key, before and after its data manager starts.
  frame::DataManager::closeStore();
  // Closing and opening again brings the key back, so sealed and plain values are both readable
  // before a manager has started.
  EXPECT_EQ(frame::DataManager::store().GetString("CurrVersion"), "1.0.0.161");
  EXPECT_EQ(frame::DataManager::store().GetString("GameVersion"), "1.0.0.160");
  dm = restarted();
  EXPECT_EQ(dm->GetString("CurrVersion", ""), "1.0.0.161");
  EXPECT_EQ(dm->GetInt("Not_First_Login", 0), 1);
  EXPECT_EQ(dm->GetString("GameVersion", ""), "1.0.0.160");
  EXPECT_TRUE(dm->LoadBoolean("chinese_user_flag"));
}

TEST_F(DataManagerTest, ACorruptDatabaseIsMovedAsideAndAFreshOneIsUsed) {
  const std::string garbage(4096, '\x5a');
  // The file must be in place before started(), which is the first to open the store; these bytes
  // are no SQLite database.
  dir.write("prefs.sqlite", garbage);
  engine::log::Capture log;
  frame::DataManager* dm = started();
  dm->SetInt("after", 5);
  EXPECT_EQ(dm->GetInt("after", 0), 5);
  EXPECT_TRUE(anyLineHas(log, "moved it to"));

  std::vector<std::filesystem::path> aside;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename().string().starts_with("prefs.sqlite.corrupt-")) aside.push_back(entry.path());
  // Exactly one file is set aside, and it keeps the damaged bytes unchanged so that they can still
  // be examined.
  ASSERT_EQ(aside.size(), 1u);
  std::ifstream in(aside[0], std::ios::binary);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), garbage);

  // The fresh store is a real one: the value is there in the next run.
  dm = restarted();
  EXPECT_EQ(dm->GetInt("after", 0), 5);
}

TEST_F(DataManagerTest, TheStoreFollowsTheDataFolder) {
  frame::DataManager* dm = started();
  dm->SetString("where", "first");
  testing_support::TempDir other;
  tw->platform().dataFolder = other.str();
  // The manager is the same one, but the store is looked up again for each call, so a changed
  // folder takes effect at once and starts with an empty database.
  EXPECT_EQ(dm->GetString("where", "none"), "none");
  EXPECT_TRUE(std::filesystem::exists(other.path() / "prefs.sqlite"));
  tw->platform().dataFolder = dir.str();
  // Going back finds the first value, so switching folders neither moved nor cleared it.
  EXPECT_EQ(dm->GetString("where", "none"), "first");
}

TEST(DataContainerTest, KeysAndValuesOfAnyKind) {
  frame::DataContainer& c = frame::DataContainer::getInstance();
  // The container is one object for the whole process, so entries left by other code have to go
  // first.
  c.clear();
  EXPECT_EQ(&c, &frame::DataContainer::getInstance());
  EXPECT_TRUE(c.GetValue("k").isNil());
  c.SetValue("k", 1);
  c.SetValue("k", "second");
  EXPECT_EQ(c.GetValue("k"), Value("second"));
  // The second SetValue replaced the value under "k" and did not add an entry.
  EXPECT_EQ(c.container.size(), 1u);

  // Keys that compare equal find each other: an integer and the same number, lists by content.
  c.SetValue(2, "two");
  // An integer key is found by the equal floating-point number, and below zero is found by
  // negative zero, so lookup has to follow equality and not the stored type or bits.
  EXPECT_EQ(c.GetValue(2.0), Value("two"));
  c.SetValue(0.0, "zero");
  EXPECT_EQ(c.GetValue(-0.0), Value("zero"));
  c.SetValue(ValueList{1, "a"}, "list");
  EXPECT_EQ(c.GetValue(ValueList{1, "a"}), Value("list"));
  // The order of a list's elements is part of the key.
  EXPECT_FALSE(c.Contains(ValueList{"a", 1}));
  c.SetValue(glm::vec2(1, 2), ValueMap{{"x", 1}});

  EXPECT_TRUE(c.Contains("k"));
  EXPECT_FALSE(c.Contains("K"));
  EXPECT_TRUE(c.ContainsValue("two"));
  EXPECT_TRUE(c.ContainsValue(ValueMap{{"x", 1}}));
  EXPECT_FALSE(c.ContainsValue("three"));
  c.save();
  // Five entries: "k", 2, 0.0, the list and the vector. save() leaves them all in place.
  EXPECT_EQ(c.container.size(), 5u);
  c.clear();
  EXPECT_FALSE(c.Contains("k"));
}
