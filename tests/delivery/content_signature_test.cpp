// Content signatures: a file is accepted only with a valid signature over its own name and bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delivery/content_signature.h"
#include "engine/content/settings.h"
#include "engine/core/log.h"

namespace {

using delivery::ContentSignature;

std::span<const std::uint8_t> asBytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ContentSignature, AcceptsOnlyTheSignedNameAndBytes) {
  const auto keys = delivery::generateSigningKeyPair();
  const auto other = delivery::generateSigningKeyPair();
  const std::string body = "PK\x03\x04 package bytes";
  const std::string sig = delivery::signContent("12.zip", asBytes(body), keys.secretKey);
  const ContentSignature check(keys.publicKey, false);
  ASSERT_TRUE(check.required());

  struct Case {
    const char* what;
    std::string name, bytes, sig;
    bool ok;
  };
  std::string flipped = body;
  flipped[5] ^= 1;
  std::string badSig = sig;
  badSig[3] = badSig[3] == 'A' ? 'B' : 'A';
  const Case cases[] = {
      {"valid", "12.zip", body, sig, true},
      {"valid with trailing newline", "12.zip", body, sig + "\n", true},
      {"another file's name", "13.zip", body, sig, false},
      {"changed byte", "12.zip", flipped, sig, false},
      {"changed signature", "12.zip", body, badSig, false},
      {"no signature", "12.zip", body, "", false},
      {"not base64", "12.zip", body, "!!!!", false},
      {"signed by another key", "12.zip", body,
       delivery::signContent("12.zip", asBytes(body), other.secretKey), false},
  };
  engine::log::Capture quiet;
  for (const auto& c : cases) EXPECT_EQ(check.verify(c.name, asBytes(c.bytes), c.sig), c.ok) << c.what;
}

TEST(ContentSignature, SettingsDecideKeyAndUnsignedContent) {
  const auto keys = delivery::generateSigningKeyPair();
  const std::string body = "x";
  const std::string sig = delivery::signContent("version.txt", asBytes(body), keys.secretKey);
  std::string wrong = delivery::signContent("other.txt", asBytes(body), keys.secretKey);
  struct Case {
    std::string settingsJson;
    bool required, acceptsSigned, acceptsUnsigned, acceptsWrong;
    const char* logged;
  };
  const std::string key = delivery::encodeBase64(keys.publicKey);
  const Case cases[] = {
      {"{}", true, false, false, false, "no content_public_key"},
      {R"({"content_public_key":")" + key + R"("})", true, true, false, false, "no signature"},
      {R"({"allow_unsigned_content":true})", false, true, true, true, "allow_unsigned_content is on"},
      // With a key, allowing unsigned content changes nothing: every file needs its signature.
      {R"({"content_public_key":")" + key + R"(","allow_unsigned_content":true})", true, true, false, false,
       "allow_unsigned_content is ignored"},
  };
  for (const auto& c : cases) {
    engine::Settings s;
    s.overlayText(c.settingsJson, "test.json");
    engine::SettingsScope scope(s);
    engine::log::Capture log;
    const auto check = ContentSignature::fromSettings();
    EXPECT_EQ(check.required(), c.required) << c.settingsJson;
    EXPECT_EQ(check.verify("version.txt", asBytes(body), sig), c.acceptsSigned) << c.settingsJson;
    EXPECT_EQ(check.verify("version.txt", asBytes(body), ""), c.acceptsUnsigned) << c.settingsJson;
    EXPECT_EQ(check.verify("version.txt", asBytes(body), wrong), c.acceptsWrong) << c.settingsJson;
    EXPECT_TRUE(log.contains(c.logged)) << c.settingsJson;
  }
}

TEST(ContentSignature, UrlFileNameIsTheLastPathSegment) {
  EXPECT_EQ(delivery::urlFileName("http://h/a/12.zip?v=3"), "12.zip");
  EXPECT_EQ(delivery::urlFileName("http://h/a/version.txt#x"), "version.txt");
  EXPECT_EQ(delivery::urlFileName("plain"), "plain");
}

}  // namespace
