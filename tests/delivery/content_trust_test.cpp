// What the start-up trusts: a server configuration only with its signature (fetched or stored), a
// version list only while it is fresh (not expired, not older than the newest one accepted), and a
// version list line only with a size that reads.
#include <sodium.h>

#include "tests/delivery/update_fixture.h"

namespace {

using namespace update_test;

constexpr std::int64_t kDay = 24 * 60 * 60;

// The configuration URLs are tried in order; a document whose signature is missing or wrong counts as
// a failed fetch (the next URL, then the stored copy), and only a signed document is kept.
TEST_F(UpdateTest, TheServerConfigurationNeedsItsSignature) {
  struct Case {
    const char* what;
    std::function<void(UpdateTest&)> setUp;
    bool cdnBUsed;
    std::vector<int> configRequests;  // of /c0, /c1, /c2
    const char* logged;
  };
  const Case cases[] = {
      {"the first URL's document has no signature: the second's is used",
       [](UpdateTest& t) {
         t.config.reply("/c0", {200, {}, t.configDoc({t.cdnUrlA()})});
         t.publish(t.config, "/c1", t.configDoc({t.cdnUrlB()}));
       },
       true, {1, 1, 0}, "is refused: no signature"},
      {"the first URL's signature is for other bytes: the second's is used",
       [](UpdateTest& t) {
         t.config.reply("/c0", {200, {}, t.configDoc({t.cdnUrlA()})});
         t.config.reply("/c0.sig", {200, {}, t.sign("c0", t.configDoc({t.cdnUrlB()}))});
         t.publish(t.config, "/c1", t.configDoc({t.cdnUrlB()}));
       },
       true, {1, 1, 0}, "does not match the bytes"},
      {"another file's signature: refused",
       [](UpdateTest& t) {
         t.config.reply("/c0", {200, {}, t.configDoc({t.cdnUrlA()})});
         t.config.reply("/c0.sig", {200, {}, t.sign("c1", t.configDoc({t.cdnUrlA()}))});
         t.publish(t.config, "/c1", t.configDoc({t.cdnUrlB()}));
       },
       true, {1, 1, 0}, "the signature is for c1"},
      {"every URL refused: the signed stored copy is used",
       [](UpdateTest& t) {
         for (const char* p : {"/c0", "/c1", "/c2"}) t.config.reply(p, {200, {}, t.configDoc({t.cdnUrlA()})});
         t.presetConfig(t.configDoc({t.cdnUrlB()}));
       },
       true, {1, 1, 1}, "no url to try, next!"},
      {"every URL refused and the stored copy changed: no configuration",
       [](UpdateTest& t) {
         for (const char* p : {"/c0", "/c1", "/c2"}) t.config.reply(p, {200, {}, t.configDoc({t.cdnUrlB()})});
         t.presetConfig(t.configDoc({t.cdnUrlA()}));
         t.preset("serverConfig", t.configDoc({t.cdnUrlB()}));
       },
       false, {1, 1, 1}, "the stored server configuration is not used"},
      {"a stored copy kept before configurations were signed: not used",
       [](UpdateTest& t) {
         t.config.reply("/c0", {404});
         t.preset("serverConfig", t.configDoc({t.cdnUrlB()}));
       },
       false, {1, 0, 0}, "the stored server configuration is not used: it has no signature"},
      {"a document signed before the one kept: refused, the kept one is used",
       [](UpdateTest& t) {
         const std::string kept = t.configDoc({t.cdnUrlB()});
         t.preset("serverConfig", kept);
         t.preset("serverConfigSig", t.signAt("c0", kept, delivery::ContentSignature::currentTime() - kDay));
         const std::string old = t.configDoc({t.cdnUrlA()});
         t.config.reply("/c0", {200, {}, old});
         t.config.reply("/c0.sig", {200, {}, t.signAt("c0", old, delivery::ContentSignature::currentTime() - 2 * kDay)});
       },
       true, {1, 1, 0}, "before the one kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(data.path(), ec);
    fs::create_directories(data.path());
    for (const char* p : {"/c0", "/c1", "/c2", "/c0.sig", "/c1.sig", "/c2.sig"}) config.reply(p, {404});
    release(cdnA, "/a/", {"4|4|1|10|1.0.0.161"}, {{4, packageFor(4)}});
    release(cdnB, "/b/", {"4|4|1|10|1.0.0.161"}, {{4, packageFor(4)}});
    c.setUp(*this);
    const auto before = config.requests().size();
    const auto bBefore = requestsFor(cdnB, "/b/version.txt");
    start();
    ASSERT_TRUE(runToScripts());
    std::vector<int> counts;
    const auto after = config.requests();
    for (const char* p : {"/c0", "/c1", "/c2"}) {
      int n = 0;
      for (std::size_t i = before; i < after.size(); ++i) n += after[i].target == p;
      counts.push_back(n);
    }
    EXPECT_EQ(counts, c.configRequests);
    EXPECT_EQ(requestsFor(cdnB, "/b/version.txt") > bBefore, c.cdnBUsed);
    EXPECT_TRUE(log.contains(c.logged)) << c.logged;
    // What is kept after a fetch is a document that verifies with its kept record.
    if (c.cdnBUsed) {
      const std::string kept = frame::DataManager::store().GetString("serverConfig", "");
      const std::string keptSig = frame::DataManager::store().GetString("serverConfigSig", "");
      EXPECT_EQ(kept, configDoc({cdnUrlB()}));
      const auto record = delivery::readSignatureRecord(keptSig);
      ASSERT_TRUE(record);
      EXPECT_TRUE(pipeline()->signature().check(record->file, kept, keptSig).ok);
    }
    stop();
  }
}

// A signed list can be replayed by anyone who kept it: an older one is refused, an expired one too,
// and a store that forgot everything learns from the data folder what it holds.
TEST_F(UpdateTest, AVersionListCannotBeReplayed) {
  const std::int64_t now = delivery::ContentSignature::currentTime();
  publish(config, "/c0", configDoc({cdnUrlA()}));
  const std::string first = manifestOf({"4|4|1|10|1.0.0.161"});
  const std::string second = manifestOf({"4|4|1|10|1.0.0.161", "5|5|1|10|1.0.0.162"});
  const auto serveList = [&](const std::string& list, const std::string& record) {
    cdnA.reply("/a/version.txt", {200, {}, list});
    cdnA.reply("/a/version.txt.sig", {200, {}, record});
  };
  publish(cdnA, "/a/4.zip", packageFor(4));
  publish(cdnA, "/a/5.zip", packageFor(5));
  const std::string firstSig = signAt("version.txt", first, now - 2 * kDay, now + 28 * kDay);

  serveList(first, firstSig);
  start();
  ASSERT_TRUE(runToScripts());
  EXPECT_EQ(currVersion(), 4);

  serveList(second, signAt("version.txt", second, now - kDay, now + 29 * kDay));
  start();
  ASSERT_TRUE(runToScripts());
  ASSERT_EQ(currVersion(), 5);
  // The same list again is no replay.
  start();
  ASSERT_TRUE(runToScripts());
  EXPECT_EQ(logged("version.txt from"), 0);

  // The first list comes back (a replay by someone on the network, or a stale mirror).
  serveList(first, firstSig);
  start();
  ASSERT_TRUE(runToScripts());
  EXPECT_TRUE(log.contains("before the list already accepted"));
  EXPECT_EQ(currVersion(), 5);
  EXPECT_EQ(readFile(dataPath() / "version.txt"), second);

  // The store is lost: the data folder still says what it holds and which list it accepted.
  loseStore();
  start();
  ASSERT_TRUE(runToScripts());
  EXPECT_TRUE(log.contains("the data folder's record is used"));
  EXPECT_TRUE(log.contains("before the list already accepted"));
  EXPECT_EQ(currVersion(), 5);
  EXPECT_EQ(gameVersion(), "1.0.0.162");
  EXPECT_EQ(frame::AppConst::game_version(), "1.0.0.162");
  EXPECT_EQ(extra(), "extra = 5\n");

  // A newer list that has expired: refused with one warning that names the expiry.
  const std::string third = manifestOf({"4|4|1|10|1.0.0.161", "5|5|1|10|1.0.0.162", "6|6|1|10|1.0.0.163"});
  publish(cdnA, "/a/6.zip", packageFor(6));
  serveList(third, signAt("version.txt", third, now - 3600, now - 60));
  start();
  ASSERT_TRUE(runToScripts());
  EXPECT_EQ(logged("the signature expired at " + delivery::formatUtc(now - 60)), 1);
  EXPECT_EQ(currVersion(), 5);
  EXPECT_EQ(requestsFor(cdnA, "/a/6.zip"), 0);

  // A record without a signing time says nothing of its age.
  const std::string timeless = manifestOf({"6|6|1|10|1.0.0.163"});
  {
    std::string msg = "version.txt";
    msg.push_back('\0');
    msg += timeless;
    std::uint8_t sig[64];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                         keys.secretKey.data());
    serveList(timeless, delivery::encodeBase64(sig));
  }
  start();
  ASSERT_TRUE(runToScripts());
  EXPECT_TRUE(log.contains("no signing time"));
  EXPECT_EQ(currVersion(), 5);
}

TEST(ManifestLine, ASizeThatDoesNotReadMakesTheLineInvalid) {
  const struct {
    const char* line;
    bool valid;
  } cases[] = {
      {"4|4|0|10|1.0.0.161", true},        {"4|4|0|10.5|1.0.0.161", true},  {"4|4|0|0|1.0.0.161", true},
      {"4|4|0|nan|1.0.0.161", false},      {"4|4|0|NaN|1.0.0.161", false},  {"4|4|0|inf|1.0.0.161", false},
      {"4|4|0|-inf|1.0.0.161", false},     {"4|4|0|1e300|1.0.0.161", false}, {"4|4|0|-1|1.0.0.161", false},
      {"4|4|0| |1.0.0.161", false},        {"4|4|0|10kb|1.0.0.161", false},
  };
  for (const auto& c : cases) EXPECT_EQ(delivery::parseManifestLine(c.line).has_value(), c.valid) << c.line;
}

}  // namespace
