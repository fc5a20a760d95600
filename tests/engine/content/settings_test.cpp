/*
 * Checks how settings are put together from built-in defaults, the content folder's settings.json
 * and an optional overlay file, where a later layer replaces just the keys it has. Keys listed in
 * `knownSettings()` are checked when a text is laid over; other keys are kept, and their kind is
 * checked when a typed getter reads them. `sourceOf` tells which layer a value came from, and
 * error messages begin with that file. A refused text leaves the object as it was. `SettingsScope`
 * makes one object the current one until the scope ends.
 */
#include "engine/content/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/content/scene_loader.h"
#include "tests/support/test_world.h"

namespace {

using engine::ContentError;
using engine::Settings;
using testing_support::TempDir;

// The host part of an http(s) URL.
std::string hostOf(const std::string& url) {
  const auto start = url.find("://");
  if (start == std::string::npos) return "";
  const auto end = url.find_first_of(":/", start + 3);
  return url.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

bool endsWith(const std::string& s, const std::string& tail) {
  // The size test must come first: the subtraction is unsigned and would wrap round for a string
  // shorter than its tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Settings, UnconfiguredAddressesPointAtTheReservedInvalidDomain) {
  const Settings s;
  std::vector<std::string> urls = s.serverConfigUrls();
  // Counted before the other addresses are appended, since `urls` is reused for the whole list. It
  // is an ASSERT because the next lines index up to 2.
  ASSERT_EQ(urls.size(), 3u);
  // The first two are one global address, the third its mirror.
  EXPECT_EQ(urls[0], urls[1]);
  EXPECT_NE(urls[0], urls[2]);
  for (const auto& u : {s.webUrl(), s.probeUrl(), s.webServer(), s.statServer(), s.server200(), s.devMessageUrl()})
    urls.push_back(u);
  // The .invalid top-level domain is reserved so that it never resolves, which keeps unconfigured
  // settings from reaching a real host.
  for (const auto& url : urls) EXPECT_TRUE(endsWith(hostOf(url), ".invalid")) << url;
}

TEST(Settings, DefaultsOfTheKeysFollowTheirRules) {
  const Settings s;
  EXPECT_EQ(s.aesKey().size(), 16u);
  EXPECT_EQ(s.valuePrefix().size(), 18u);
  EXPECT_FALSE(s.allowUnsignedContent());
  EXPECT_EQ(s.contentPublicKey(), "");
  // Only non-emptiness is asked here, so the defaults can change without touching this test.
  EXPECT_FALSE(s.prefsPassword().empty());
  EXPECT_FALSE(s.prefsSalt().empty());
  EXPECT_EQ(s.startScene(), "start");
  // Every default passes its own check, so docs and code cannot drift into an unloadable default.
  for (const auto& known : engine::knownSettings()) {
    EXPECT_TRUE(s.has(known.key)) << known.key;
    // `check` returns the problem as text, and an empty string when the value is acceptable.
    EXPECT_EQ(known.check(s.getJson(known.key)), "") << known.key;
    EXPECT_EQ(s.sourceOf(known.key), "default");
  }
}

TEST(Settings, TheOverlayFileReplacesOnlyTheKeysItHas) {
  TempDir dir;
  dir.write("content/settings.json", R"({"web_url": "https://cdn.example.org/", "aes_key": "0123456789abcdef"})");
  // `write` returns the path of the new file, which serves both as the overlay argument and as the
  // source expected below.
  const auto overlay = dir.write("dev.json", R"({"aes_key": "fedcba9876543210", "allow_unsigned_content": true})");

  const Settings s = Settings::load(dir.path() / "content", overlay);
  EXPECT_EQ(s.webUrl(), "https://cdn.example.org/");
  EXPECT_EQ(s.aesKey(), "fedcba9876543210");
  EXPECT_TRUE(s.allowUnsignedContent());
  // Compared with a fresh `Settings` instead of a literal, so the test does not repeat the
  // default.
  EXPECT_EQ(s.probeUrl(), Settings().probeUrl());
  EXPECT_EQ(s.sourceOf("web_url"), (dir.path() / "content" / "settings.json").string());
  EXPECT_EQ(s.sourceOf("aes_key"), overlay.string());
  EXPECT_EQ(s.sourceOf("probe_url"), "default");
}

TEST(Settings, AContentFolderWithoutSettingsUsesTheDefaults) {
  TempDir dir;
  // A missing settings.json in the content folder is no error, whereas a missing overlay file,
  // which the caller named, is one.
  const Settings s = Settings::load(dir.path());
  EXPECT_EQ(s.webServer(), Settings().webServer());
}

TEST(Settings, UnknownKeysAreKeptForTheCodeThatReadsThem) {
  TempDir dir;
  dir.write("settings.json", R"({"sdk_app_id": "abc", "sdk_retries": 3, "sdk_ratio": 0.5, "sdk_on": true,
                                  "sdk_hosts": ["a", "b"], "sdk_table": {"x": 1}})");
  const Settings s = Settings::load(dir.path());
  EXPECT_EQ(s.getString("sdk_app_id"), "abc");
  EXPECT_EQ(s.getInt("sdk_retries"), 3);
  EXPECT_DOUBLE_EQ(s.getNumber("sdk_ratio"), 0.5);
  // An integer may be read as a number: 3 comes back as 3.0.
  EXPECT_DOUBLE_EQ(s.getNumber("sdk_retries"), 3.0);
  EXPECT_TRUE(s.getBool("sdk_on"));
  EXPECT_EQ(s.getStringList("sdk_hosts"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.getJson("sdk_table").at("x"), 1);
  // Absent keys answer with the caller's fallback.
  EXPECT_EQ(s.getString("sdk_missing", "none"), "none");
  EXPECT_EQ(s.getInt("sdk_missing", -4), -4);
  // `getJson` is called without a fallback here and answers null for an absent key.
  EXPECT_TRUE(s.getJson("sdk_missing").is_null());
}

TEST(Settings, ReadingAKeyAsTheWrongKindNamesTheKeyAndItsFile) {
  TempDir dir;
  // The load itself accepts this text, because `sdk_retries` is not a known key with a check of
  // its own. The error appears when `getInt` reads it, and still names the file the value came
  // from.
  const auto file = dir.write("settings.json", R"({"sdk_retries": "three"})");
  const Settings s = Settings::load(dir.path());
  try {
    (void)s.getInt("sdk_retries");
    FAIL() << "no error";
  } catch (const ContentError& e) {
    EXPECT_EQ(std::string(e.what()), file.string() + ": sdk_retries: must be an integer, not a string");
  }
  EXPECT_THROW((void)s.getBool("sdk_retries"), ContentError);
  EXPECT_THROW((void)s.getStringList("sdk_retries"), ContentError);
}

// One refused text and its complete message. The loop puts "deploy.json: " in front and compares
// for equality, so a change of wording in the checks has to be repeated here.
struct BadValue {
  const char* text;
  const char* expected;  // the message after "<file>: "
};

TEST(Settings, KnownKeysWithBadValuesAreRefusedWithTheFileAndKey) {
  // Several cases sit just beside a limit. Two URLs are given where three are needed; 15 ASCII
  // characters plus one accented letter make 16 characters, but not all ASCII; the prefix has 17
  // characters instead of 18. For the key, 43 base64 digits carry 258 bits, two more than the 256
  // of 32 bytes, so those last two must be zero.
  const BadValue cases[] = {
      {R"({"server_config_urls": ["https://a/", "https://b/"]})", "server_config_urls: must be a list of three URL strings"},
      {R"({"server_config_urls": "https://a/"})", "server_config_urls: must be a list of three URL strings"},
      {R"({"web_url": 42})", "web_url: must be a string"},
      {R"({"aes_key": "short"})", "aes_key: must be a string of 16 printable ASCII characters"},
      {R"({"aes_key": "0123456789abcde\u00e9"})", "aes_key: must be a string of 16 printable ASCII characters"},
      {R"({"value_prefix": "0123456789abcdefg"})", "value_prefix: must be a string of 18 printable ASCII characters"},
      {R"({"allow_unsigned_content": "yes"})", "allow_unsigned_content: must be true or false"},
      {R"({"content_public_key": "not base64"})", "content_public_key: must be empty or the base64 text of a 32-byte Ed25519 public key"},
      // 44 characters but the last one carries bits past the 32 bytes.
      {R"({"content_public_key": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB="})", "content_public_key: must be empty or the base64 text of a 32-byte Ed25519 public key"},
      {R"({"start_scene": ""})", "start_scene: must be a non-empty string"},
      {R"({"start_scene": "../../secret/level"})",
       "start_scene: must name a scene below scenes/: the name must stay inside its folder (no \"..\", \".\" or empty part)"},
      {R"({"start_scene": "levels/../../x"})",
       "start_scene: must name a scene below scenes/: the name must stay inside its folder (no \"..\", \".\" or empty part)"},
      {R"({"start_scene": "/etc/level"})", "start_scene: must name a scene below scenes/: the name must be relative to its folder, not absolute"},
      {R"(["web_url"])", "settings must be a JSON object of keys and values"},
  };
  for (const auto& c : cases) {
    // A new object for each case keeps one text from affecting the next.
    Settings s;
    try {
      s.overlayText(c.text, "deploy.json");
      // Records the failure without leaving the function, so the remaining cases still run; `FAIL`
      // would return.
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const ContentError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("deploy.json: ") + c.expected) << c.text;
    }
  }
}

TEST(Settings, ABadFileChangesNothing) {
  Settings s;
  // The valid `web_url` stands beside the bad `aes_key`. It may not be taken over, so the checks
  // must all pass before the first key is stored.
  EXPECT_THROW(s.overlayText(R"({"web_url": "https://cdn.example.org/", "aes_key": 1})", "deploy.json"), ContentError);
  EXPECT_EQ(s.webUrl(), Settings().webUrl());
  EXPECT_EQ(s.sourceOf("web_url"), "default");
}

TEST(Settings, AValidPublicKeyIsAccepted) {
  Settings s;
  s.overlayText(R"({"content_public_key": "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="})", "deploy.json");
  // The getter hands back the base64 text as written, not the decoded bytes.
  EXPECT_EQ(s.contentPublicKey(), "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
}

TEST(Settings, MalformedJsonNamesTheLineAndColumn) {
  Settings s;
  try {
    // The stray bracket is the 14th character of the third line.
    s.overlayText("{\n  \"web_url\": \"x\",\n  \"aes_key\": ]\n}", "deploy.json");
    FAIL() << "no error";
  } catch (const ContentError& e) {
    // Only the beginning is compared, up to "malformed JSON"; what follows it is left open.
    EXPECT_EQ(std::string(e.what()).rfind("deploy.json:3:14: malformed JSON", 0), 0u) << e.what();
  }
}

TEST(Settings, AMissingOverlayFileIsAnError) {
  TempDir dir;
  try {
    (void)Settings::load(dir.path(), dir.path() / "absent.json");
    FAIL() << "no error";
  } catch (const ContentError& e) {
    EXPECT_EQ(std::string(e.what()), (dir.path() / "absent.json").string() + ": settings file not found");
  }
}

TEST(Settings, AScopeMakesSettingsCurrentAndRestoresThePreviousOnes) {
  // Remembered at run time rather than written out, so the final check holds whatever was current
  // before the test.
  const std::string builtIn = Settings::current().webUrl();
  Settings outer;
  outer.overlayText(R"({"web_url": "https://outer.example/"})", "outer.json");
  {
    engine::SettingsScope a(outer);
    EXPECT_EQ(Settings::current().webUrl(), "https://outer.example/");
    {
      Settings inner;
      inner.overlayText(R"({"web_url": "https://inner.example/"})", "inner.json");
      // `inner` is declared before `b`, so `b` is destroyed first and the outer settings are
      // current again before `inner` goes away. Keep that order.
      engine::SettingsScope b(inner);
      EXPECT_EQ(Settings::current().webUrl(), "https://inner.example/");
    }
    EXPECT_EQ(Settings::current().webUrl(), "https://outer.example/");
  }
  EXPECT_EQ(Settings::current().webUrl(), builtIn);
}

}  // namespace
