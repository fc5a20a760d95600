/*
 * Tests the desktop native bridge: which addresses may be opened, how one reaches the configured
 * handler program, and where string answers come from. A SettingsScope puts JSON settings in force
 * for as long as it lives, the DesktopNativePlatform acts under them, and its calls() record is
 * then compared with what was asked. The handler runs as its own process, so its result comes back
 * through a file that readWhenThere polls.
 */
#include "engine/platform/native_platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/content/settings.h"
#include "engine/core/log.h"
#include "tests/support/test_world.h"

namespace {

using engine::DesktopNativePlatform;
using testing_support::TempDir;
using testing_support::TestWorld;

engine::Settings settingsFrom(const std::string& json) {
  engine::Settings s;
  s.overlayText(json, "test-settings.json");
  return s;
}

// Waits up to 5 seconds (500 x 10 ms) for the file and then about half a second for a closing
// newline. A timeout gives an empty string, so the caller's comparison fails instead of the test
// hanging.
std::string readWhenThere(const std::filesystem::path& file) {
  for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The handler writes with one echo; give it a moment to finish the line.
  for (int i = 0; i < 50; ++i) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    if (!ss.str().empty() && ss.str().back() == '\n') return ss.str();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

TEST(NativePlatform, OnlyPlainWebAddressesMayBeOpened) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://example.com/page?q=1", true},
      {"HTTP://EXAMPLE.COM", true},
      {"https://ex.com/a;b$(id)`x`'\"&c|d", true},  // odd, but one argument to the handler
      {"-https://example.com", false},
      {"--help", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"intent://scan/#Intent;scheme=zxing;end", false},
      {"https://", false},
      {"https:///path", false},
      {"https://exa mple.com", false},
      {"https://example.com/\nsecond", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::isOpenableUrl(c.url), c.ok) << c.url;
}

TEST(NativePlatform, TheDesktopHandlerGetsTheAddressAsItsOnlyArgumentWithoutAShell) {
  TestWorld tw;
  TempDir dir;
  const auto out = dir.path() / "args.txt";
  // printf reuses its format for each argument, so one address prints as "1|address|", and a split
  // one would show a higher count. The script writes to a .tmp name and renames it last, so the
  // reader finds the finished text under the final name.
  const auto handler = dir.write("handler.sh", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + out.string() + ".tmp\"\necho >> \"" +
                                                   out.string() + ".tmp\"\nmv \"" + out.string() + ".tmp\" \"" + out.string() + "\"\n");
  ::chmod(handler.c_str(), 0755);
  engine::SettingsScope scope(settingsFrom("{\"url_handler\": \"" + handler.string() + "\"}"));
  DesktopNativePlatform native;
  // Shell syntax in the address stays text: nothing is run, nothing is created.
  const std::string url = "https://example.com/a;touch${IFS}" + (dir.path() / "pwned").string() + "?q=$(id)&x=`id`";
  ASSERT_TRUE(native.openUrl(url));
  EXPECT_EQ(readWhenThere(out), "1|" + url + "|\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
  ASSERT_EQ(native.calls().size(), 1u);
  EXPECT_EQ(native.calls()[0], (DesktopNativePlatform::Call{"openUrl", url, ""}));
}

TEST(NativePlatform, RefusedAddressesAndMissingHandlersStartNothing) {
  TestWorld tw;
  TempDir dir;
  engine::SettingsScope scope(settingsFrom("{\"url_handler\": \"" + (dir.path() / "no-such-handler").string() + "\"}"));
  DesktopNativePlatform native;
  engine::log::Capture logs;
  EXPECT_FALSE(native.openUrl("-x https://example.com"));
  // A refused address is turned away before it is recorded.
  EXPECT_TRUE(native.calls().empty());
  EXPECT_FALSE(native.openUrl("https://example.com"));
  EXPECT_TRUE(logs.contains("cannot start"));
}

TEST(NativePlatform, DesktopAnswersComeFromTheSettingsElseTheDeviceIdentifier) {
  TestWorld tw;
  tw->platform().deviceUniqueIdentifier = "engine-device-id";
  DesktopNativePlatform native;
  {
    // The inner block ends this scope, so the same two questions asked after it fall back to
    // deviceUniqueIdentifier.
    engine::SettingsScope scope(settingsFrom(R"({"platform_single_id": "android-id-7", "platform_vendor_id": "vendor-9"})"));
    EXPECT_EQ(native.callApplicationString("com.example.App", "GetSingleId"), "android-id-7");
    EXPECT_EQ(native.vendorIdentifier(), "vendor-9");
  }
  EXPECT_EQ(native.callApplicationString("com.example.App", "GetSingleId"), "engine-device-id");
  EXPECT_EQ(native.vendorIdentifier(), "engine-device-id");
  engine::log::Capture logs;
  EXPECT_EQ(native.callApplicationString("com.example.App", "Unknown"), "");
  EXPECT_TRUE(logs.contains("has no method Unknown"));
  native.callActivity("openGooglePlay");
  // vendorIdentifier leaves no entry, while the unknown method is recorded although it answered
  // with an empty string.
  const std::vector<DesktopNativePlatform::Call> expected = {{"application", "com.example.App", "GetSingleId"},
                                                             {"application", "com.example.App", "GetSingleId"},
                                                             {"application", "com.example.App", "Unknown"},
                                                             {"activity", "", "openGooglePlay"}};
  EXPECT_EQ(native.calls(), expected);
}

}  // namespace
