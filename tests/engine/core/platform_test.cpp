/*
 * Checks what the engine reports about its host: platform, network and event names, language,
 * operating system text, device facts and low-memory notices. The parsing functions are fed fixed
 * tables, while the Platform tests run against the real machine and so compare with uname, the
 * machine id file or a fresh detection. Platform reads the locale variables when constructed, so
 * those tests set the environment first and build the object afterwards. The low-memory tests
 * register listeners, notify, and compare the recorded calls.
 */
#include "engine/core/platform.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace engine;

namespace {

TEST(PlatformNames, EveryValueHasItsCommandLineNameBothWays) {
  // The names do not always follow the enumerators: IPhone goes by "ios", and "iphone" is refused
  // in the test below.
  const std::pair<PlatformId, std::string_view> platforms[] = {
      {PlatformId::Android, "android"}, {PlatformId::IPhone, "ios"},
      {PlatformId::Editor, "editor"},   {PlatformId::Desktop, "desktop"}};
  for (auto [p, name] : platforms) {
    EXPECT_EQ(platformName(p), name);
    EXPECT_EQ(parsePlatform(name), p) << name;
  }

  // These names also differ from their enumerators, so a renamed enumerator must not change them.
  const std::pair<Reachability, std::string_view> networks[] = {{Reachability::NotReachable, "none"},
                                                                {Reachability::ViaCarrierData, "mobile"},
                                                                {Reachability::ViaLocalAreaNetwork, "wifi"}};
  for (auto [r, name] : networks) {
    EXPECT_EQ(networkName(r), name);
    EXPECT_EQ(parseNetwork(name), r) << name;
  }

  using K = PlatformEvent::Kind;
  const std::pair<K, std::string_view> events[] = {
      {K::Pause, "pause"},      {K::Resume, "resume"},         {K::FocusGained, "focus"},
      {K::FocusLost, "blur"},   {K::BackKey, "back"},          {K::LowMemory, "low_memory"},
      {K::NetworkChange, "network"}, {K::Quit, "quit"}};
  for (auto [k, name] : events) {
    EXPECT_EQ(eventKindName(k), name);
    EXPECT_EQ(parseEventKind(name), k) << name;
  }
}

TEST(PlatformNames, OnlyExactNamesParse) {
  // Parsing neither folds case nor trims: "Android" and " desktop" both give nullopt.
  for (std::string_view bad : {"", "Android", "iphone", "IOS", " desktop", "desktop\n", "pc"})
    EXPECT_EQ(parsePlatform(bad), std::nullopt) << bad;
  for (std::string_view bad : {"", "lan", "WIFI", "carrier", "offline"})
    EXPECT_EQ(parseNetwork(bad), std::nullopt) << bad;
  for (std::string_view bad : {"", "lowmemory", "low-memory", "Pause", "focus_lost", "backkey"})
    EXPECT_EQ(parseEventKind(bad), std::nullopt) << bad;
}

TEST(PlatformLanguage, LocaleNamesMapToLanguages) {
  // The language code alone decides, in either case and before any "_", "-", "." or "@": zh_CN and
  // zh_TW both give Chinese, and RU_ru gives Russian. Empty, C and POSIX count as English, while
  // an unrecognised code gives "Unknown" instead of falling back to English.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"en_US.UTF-8", "English"}, {"zh_CN", "Chinese"},      {"zh_TW.UTF-8", "Chinese"},
      {"fr", "French"},           {"de_DE@euro", "German"},  {"pt_BR.UTF-8", "Portuguese"},
      {"ja_JP.eucJP", "Japanese"}, {"ko-KR", "Korean"},      {"RU_ru", "Russian"},
      {"nb_NO.UTF-8", "Norwegian"}, {"sr_RS@latin", "SerboCroatian"},
      {"", "English"},            {"C", "English"},          {"POSIX", "English"},
      {"C.UTF-8", "English"},     {"tlh", "Unknown"},        {"xx_YY", "Unknown"},
  };
  for (auto [locale, language] : cases) EXPECT_EQ(languageFromLocale(locale), language) << locale;
}

TEST(PlatformOperatingSystem, DescribesKernelAndDistribution) {
  // PRETTY_NAME stands first and contains the text NAME=, so a plain search for that key would
  // pick up the wrong value.
  const char* debian = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                       "VERSION_ID=\"12\"\nID=debian\n";
  struct Case {
    std::string_view release, osRelease, expected;
  };
  // The release is cut to its leading numbers, so 6.1.0-18-amd64 becomes 6.1.0. The distribution
  // name loses its "Linux" or "GNU/Linux" ending, and values may be in double quotes, single
  // quotes or none. Without VERSION_ID the name stands alone, and without a name the brackets go
  // too.
  const Case cases[] = {
      {"6.1.0-18-amd64", debian, "Linux 6.1.0 (Debian 12)"},
      {"5.15.0", "NAME=Ubuntu\nVERSION_ID='22.04'\n", "Linux 5.15.0 (Ubuntu 22.04)"},
      {"6.8.9-300.fc40.x86_64", "# comment\nNAME=\"Fedora Linux\"\nVERSION_ID=40\n", "Linux 6.8.9 (Fedora 40)"},
      {"6.6.1", "NAME=\"Arch Linux\"\nID=arch\n", "Linux 6.6.1 (Arch)"},
      {"6.1.0", "", "Linux 6.1.0"},
      {"6.1.0", "garbage without equals\n=\n", "Linux 6.1.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(describeOperatingSystem("Linux", c.release, c.osRelease), c.expected);
}

// The platform reads the locale variables when built; each test leaves them as it found them.
class PlatformDefaults : public ::testing::Test {
 protected:
  // A variable that is unset gets no entry in saved_, which is how TearDown knows to unset it
  // again instead of setting it to an empty string.
  void SetUp() override {
    for (const char* v : kVars)
      if (const char* value = std::getenv(v)) saved_[v] = value;
  }
  void TearDown() override {
    for (const char* v : kVars) {
      if (auto it = saved_.find(v); it != saved_.end())
        setenv(v, it->second.c_str(), 1);
      else
        unsetenv(v);
    }
  }
  // A null argument unsets its variable, which differs from passing "". The arguments must stay in
  // the order of kVars, since they are matched by index.
  static void setLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    const char* values[] = {lcAll, lcMessages, lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i])
        setenv(kVars[i], values[i], 1);
      else
        unsetenv(kVars[i]);
    }
  }
  static constexpr const char* kVars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::map<std::string, std::string> saved_;
};

TEST_F(PlatformDefaults, DesktopMachineFactsAreFilledIn) {
  Platform p;
  EXPECT_EQ(p.platform, PlatformId::Desktop);
  EXPECT_FALSE(p.isMobile());
  EXPECT_FALSE(p.isEditor());
  EXPECT_TRUE(p.contentFolder.empty());
  EXPECT_TRUE(p.dataFolder.empty());
  EXPECT_FALSE(p.deviceModel.empty());
  EXPECT_GT(p.systemMemoryMB, 16);

  // The expected prefix comes from the running kernel, so the test is not tied to one system name.
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(p.operatingSystem.rfind(std::string(u.sysname) + " ", 0), 0u) << p.operatingSystem;
}

TEST_F(PlatformDefaults, DeviceIdentifierIsAStableHashNotTheMachineId) {
  Platform a, b;
  EXPECT_EQ(a.deviceUniqueIdentifier, b.deviceUniqueIdentifier);
  std::string machineId;
  // If the file is missing or empty, machineId stays empty and the identifier must be "n/a".
  std::ifstream("/etc/machine-id") >> machineId;
  if (machineId.empty()) {
    EXPECT_EQ(a.deviceUniqueIdentifier, "n/a");
    return;
  }
  // Forty lowercase hex digits, and the raw machine id must not appear among them.
  ASSERT_EQ(a.deviceUniqueIdentifier.size(), 40u);
  EXPECT_EQ(a.deviceUniqueIdentifier.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(a.deviceUniqueIdentifier.find(machineId), std::string::npos);
}

TEST_F(PlatformDefaults, LanguageFollowsTheLocaleVariablesInTheirOrder) {
  struct Case {
    const char *lcAll, *lcMessages, *lang, *expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, "fr_FR.UTF-8", "French"},
      {nullptr, "de_DE", "fr_FR", "German"},
      {"ja_JP", "de_DE", "fr_FR", "Japanese"},
      {"", "", "es_ES", "Spanish"},  // empty variables are skipped
      {nullptr, nullptr, nullptr, "English"},
      {nullptr, nullptr, "C", "English"},
  };
  for (const auto& c : cases) {
    setLocale(c.lcAll, c.lcMessages, c.lang);
    // A new Platform for each case, because an existing one has already read the variables.
    EXPECT_EQ(Platform().systemLanguage, c.expected) << (c.lang ? c.lang : "(unset)");
  }
}

TEST(PlatformReachability, OverrideWinsUntilCleared) {
  Platform p;
  for (auto r : {Reachability::NotReachable, Reachability::ViaCarrierData, Reachability::ViaLocalAreaNetwork}) {
    p.overrideReachability(r);
    EXPECT_EQ(p.reachability(), r);
  }
  p.overrideReachability(std::nullopt);
  // The real network state differs between machines, so the result is compared with a fresh
  // detection and not with a fixed value.
  EXPECT_EQ(p.reachability(), detectReachability());
}

// Counts calls per listener, so order and omissions both show.
class PlatformLowMemory : public ::testing::Test {
 protected:
  // Registers a listener that appends its name to calls and returns the token needed to remove it.
  // The optional extra action runs first, which lets a listener change the list in the middle of a
  // notice.
  std::uint64_t add(std::string name, std::function<void()> extra = {}) {
    // The name is read after `extra` runs, so a listener freed by its own removal shows up (ASan).
    return platform.onLowMemory([this, name, extra] {
      if (extra) extra();
      calls.push_back(name);
    });
  }
  Platform platform;
  std::vector<std::string> calls;
};

TEST_F(PlatformLowMemory, ListenersRunInOrderUntilRemoved) {
  auto a = add("a");
  auto b = add("b");
  add("c");
  EXPECT_NE(a, b);
  platform.notifyLowMemory();
  platform.removeLowMemory(b);
  platform.removeLowMemory(b);      // twice is harmless
  platform.removeLowMemory(12345);  // so is an unknown token
  platform.notifyLowMemory();
  // The first notice gives a, b, c; with b removed, the second gives a, c.
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c", "a", "c"}));
}

TEST_F(PlatformLowMemory, ListenersMayChangeTheListWhileNotified) {
  // Captured by reference below, because each token is known only once add() has returned, which
  // is before the notice runs the listener.
  std::uint64_t self = 0, later = 0;
  add("first");
  // Removes itself and a listener that has not run yet.
  self = add("self", [&] {
    platform.removeLowMemory(self);
    platform.removeLowMemory(later);
  });
  later = add("later");
  add("adder", [&] { add("added"); });
  platform.notifyLowMemory();
  // "later" is dropped from the notice already under way, and "added" does not join it.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "self", "adder"}));

  // The one added during the first notice runs from the second on.
  calls.clear();
  platform.notifyLowMemory();
  // "adder" registers another "added" during this notice too, but that one would not run before a
  // third.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "adder", "added"}));
}

}  // namespace
