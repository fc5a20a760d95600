// The demo game with the platform's side simulated: network comes after a moment, the SDK logs the
// player in as a guest, and an injected platform message reaches the scripts as an event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"

namespace {

using e2e::demoArgs;

// Runs the demo as a process of its own and reads its two streams: what the scripts print comes on
// standard output, and the engine's log on standard error.
TEST(PlatformDemo, TheGuestLoginAndACountryListReachTheScripts) {
  testing_support::TempDir data;
  const auto inject = (testing_support::sourceDir() / "content/demo/platform.jsonl").string();
  const auto r = e2e::luahost(demoArgs(data, {"--inject", inject, "--log-level", "info"}));
  // Checked first, because the searches below mean little if the run broke off.
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string login = "[demo] platform: CorvaneSDK_Login_Success loginsuccess";
  const std::string country = "[demo] platform: country_codde_info_event {\"country\":\"DE\"}";
  EXPECT_NE(r.out.find("[demo] platform: device id known"), std::string::npos) << r.out;
  ASSERT_NE(r.out.find(login), std::string::npos) << r.out << r.err;
  ASSERT_NE(r.out.find(country), std::string::npos) << r.out;
  // Searches again from one character past the first hit, so a second login line would be found.
  EXPECT_EQ(r.out.find(login, r.out.find(login) + 1), std::string::npos) << "logged in twice";
  EXPECT_NE(r.err.find("[corsdk] SDK successfully installed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[corsdk] guest login: player cv-guest-0001"), std::string::npos) << r.err;
  // The simulated session key never reaches the log.
  EXPECT_EQ(r.err.find("guest-session-key"), std::string::npos) << r.err;
}

TEST(PlatformDemo, TheLoadingScreenTakesItsPlatformMessagesByName) {
  testing_support::TempDir data;
  // One JSON object a line, with the frame in which the message is delivered. The second names a
  // method that the receiver does not have.
  const auto inject = data.write("loading.jsonl",
                                 R"({"frame": 2, "message": {"object": "Loading", "method": "OnDataReceive2", "payload": "hello"}}
{"frame": 3, "message": {"object": "Loading", "method": "NoSuchMessage", "payload": "x"}}
)");
  const auto r = e2e::luahost(demoArgs(data, {"--inject", inject.string(), "--log-level", "info"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(">>>>>>>>>>>>>>>>>>>>>>>>>>> gameloading ondatarecive2 = hello"), std::string::npos) << r.err;
  // An unknown message is logged and dropped, and the run still ends with status 0.
  EXPECT_NE(r.err.find("native message Loading.NoSuchMessage: the receiver takes no such message; dropped"),
            std::string::npos)
      << r.err;
}

// No injection file is given, so nothing brings the network up during the run.
TEST(PlatformDemo, WithoutNetworkTheSdkInstallsButNobodyLogsIn) {
  testing_support::TempDir data;
  const auto r = e2e::luahost(demoArgs(data, {"--log-level", "info"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // Shows that the SDK got as far as its install, so the missing login line below is not due to a
  // run that ended too early.
  EXPECT_NE(r.err.find("[corsdk] SDK successfully installed"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("CorvaneSDK_Login_Success"), std::string::npos) << r.out;
}

}  // namespace
