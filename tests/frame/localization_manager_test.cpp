/*
 * Checks how word tables are parsed, replaced, refused and exposed to scripts. The fixture files a
 * LocalizationManager in the facade and registers a listener for "LocalizationChange", so each
 * test can see both the resulting words and how often a change was announced. A refused table must
 * leave the earlier words in place and announce nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "frame/base.h"
#include "frame/facade.h"
#include "frame/localization_manager.h"
#include "frame/manager_name.h"
#include "tests/frame/frame_fixture.h"

using engine::Value;

namespace {

struct Listener : frame::IView {
  std::vector<std::string> seen;
  void OnMessage(const frame::Message& m) override { seen.push_back(m.Name); }
};

struct LocalizationManagerTest : frame_test::FrameTest {
  Listener listener;
  frame::LocalizationManager* loc = nullptr;
  LocalizationManagerTest() {
    frame::AppFacade::Instance().AddManager<frame::LocalizationManager>(frame::ManagerName::Localization);
    loc = frame::AppFacade::Instance().GetManager<frame::LocalizationManager>(frame::ManagerName::Localization);
    frame::Base::RegisterMessage(&listener, {"LocalizationChange"});
  }
  // Unregisters while the listener member still exists; the base fixture resets the facade
  // afterwards.
  ~LocalizationManagerTest() override { frame::Base::RemoveMessage(&listener, {"LocalizationChange"}); }
};

}  // namespace

TEST_F(LocalizationManagerTest, LinesSplitAtTheirFirstEqualsSignAndTheChangeIsAnnounced) {
  EXPECT_FALSE(loc->CurrentLanguage().has_value());
  loc->InitLanguages("English");
  EXPECT_EQ(loc->CurrentLanguage(), "English");
  EXPECT_EQ(loc->GetCountry(), "");

  // Packs the edge cases into one text: a byte order mark, CRLF line ends, an empty and a blank
  // line, an empty word and a last line without an end. The mark can be joined directly to "hello"
  // because h is not a hex digit; a key starting with a to f would be swallowed by the \xBF
  // escape.
  ASSERT_TRUE(loc->LoadWords("\xEF\xBB\xBFhello=Hello\r\n\r\nsum=1+1=2\nempty=\n  \nlast=no line end"));
  EXPECT_EQ(loc->Get("hello"), "Hello");
  EXPECT_EQ(loc->Get("sum"), "1+1=2");
  EXPECT_EQ(loc->Get("empty"), "");
  EXPECT_EQ(loc->Get("last"), "no line end");
  EXPECT_FALSE(loc->Get("Hello").has_value());
  EXPECT_EQ(loc->words.size(), 4u);
  // One announcement, from the table: choosing the language sent none.
  EXPECT_EQ(listener.seen, std::vector<std::string>{"LocalizationChange"});

  // A new table replaces the old one.
  ASSERT_TRUE(loc->LoadWords("bye=Bye"));
  EXPECT_FALSE(loc->Get("hello").has_value());
  EXPECT_EQ(loc->Get("bye"), "Bye");
  EXPECT_EQ(listener.seen.size(), 2u);
}

TEST_F(LocalizationManagerTest, ARepeatedKeyOrABadLineRefusesTheWholeTable) {
  ASSERT_TRUE(loc->LoadWords("keep=Kept"));
  struct Case {
    const char* text;
    const char* logged;
  };
  const Case cases[] = {
      {"a=1\nb=2\na=3", "lang.txt:3: the key \"a\" is already filed on line 1"},
      {"a=1\r\na=1", "lang.txt:2: the key \"a\""},
      {"a=1\nno equals sign\n", "lang.txt:2: expected \"key=word\""},
      {"=word", "lang.txt:1: expected \"key=word\""},
  };
  for (const Case& c : cases) {
    engine::log::Capture log;
    EXPECT_FALSE(loc->LoadWords(c.text, "lang.txt")) << c.text;
    EXPECT_TRUE(log.contains(c.logged)) << c.text;
    EXPECT_EQ(loc->Get("keep"), "Kept") << c.text;
    EXPECT_FALSE(loc->Get("a").has_value()) << c.text;
  }
  // Still the single announcement from the first table.
  EXPECT_EQ(listener.seen.size(), 1u);
}

TEST_F(LocalizationManagerTest, WordTablesLoadFromFiles) {
  testing_support::TempDir dir;
  ASSERT_TRUE(loc->LoadWordsFile(dir.write("words/en.txt", "title=Brightvale\n")));
  EXPECT_EQ(loc->Get("title"), "Brightvale");
  engine::log::Capture log;
  EXPECT_FALSE(loc->LoadWordsFile(dir.path() / "missing.txt"));
  EXPECT_TRUE(log.contains("cannot read the word table"));
  EXPECT_EQ(loc->Get("title"), "Brightvale");
}

TEST_F(LocalizationManagerTest, ScriptsSeeGetGetCountryAndCurrentLanguage) {
  const engine::TypeInfo* type = engine::registry().find("LocalizationManager");
  ASSERT_TRUE(type && type->scriptVisible);
  auto call = [&](std::string_view name, engine::ValueList args) {
    auto methods = type->findMethods(name);
    EXPECT_EQ(methods.size(), 1u) << name;
    // at(0) throws if the method is missing, since the EXPECT above would let the test go on.
    return methods.at(0)->call(loc, args);
  };
  EXPECT_TRUE(call("CurrentLanguage", {}).isNil());
  loc->InitLanguages("French");
  loc->LoadWords("yes=Oui");
  EXPECT_EQ(call("Get", {"yes"}), Value("Oui"));
  // A missing key reaches scripts as nil, distinct from an empty word.
  EXPECT_TRUE(call("Get", {"no"}).isNil());
  EXPECT_EQ(call("GetCountry", {}), Value(""));
  EXPECT_EQ(call("CurrentLanguage", {}), Value("French"));
}
