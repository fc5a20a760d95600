// Content signatures: a file is accepted only with a valid record over its own name, size and digest,
// within the record's expiry; records of the first format still serve where no time is needed.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "delivery/content_signature.h"
#include "engine/content/settings.h"
#include "engine/core/log.h"
#include "tests/support/test_world.h"

namespace {

using delivery::ContentSignature;
using delivery::SignatureCheck;

// The span only views `s` and owns nothing, so the string must outlive it. The length comes from
// `s.size()`, which keeps zero bytes inside the content.
std::span<const std::uint8_t> asBytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

constexpr std::int64_t kDay = 24 * 60 * 60;
// The time of day is 15:06:40 UTC. The expiry test below spells it out in an expected message, so
// changing this value means changing that text too.
constexpr std::int64_t kNow = 1750000000;  // 2025-06-15

// A record of the first format: base64 of the signature over the name, a zero byte and the bytes.
std::string firstFormat(const std::string& name, const std::string& bytes, const std::vector<std::uint8_t>& secret) {
  // The zero byte marks where the name ends. Without it, name "a" with bytes "bc" and name "ab"
  // with bytes "c" would be the same message and share a signature.
  std::string msg = name;
  msg.push_back('\0');
  msg += bytes;
  std::uint8_t sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), secret.data());
  return delivery::encodeBase64(sig);
}

// `record` with the value of one field replaced (the signature left as it was).
std::string withField(std::string record, const std::string& field, const std::string& value) {
  // The match starts at the newline before the field, so its length plus 2 (newline and space)
  // leads to the value: 6 characters on for "file". The field must exist below the record's first
  // line; otherwise `npos` wraps round to a small index and the wrong text is replaced.
  const auto at = record.find("\n" + field + " ") + field.size() + 2;
  return record.replace(at, record.find('\n', at) - at, value);
}

TEST(ContentSignature, AcceptsOnlyTheSignedNameSizeAndBytes) {
  const auto keys = delivery::generateSigningKeyPair();
  const auto other = delivery::generateSigningKeyPair();
  const std::string body = "PK\x03\x04 package bytes";
  const std::string sig = delivery::signContent("12.zip", asBytes(body), keys.secretKey, kNow);
  const ContentSignature check(keys.publicKey, false);
  // If no signature were required, the refusals below would prove nothing, so the test stops here.
  ASSERT_TRUE(check.required());

  struct Case {
    const char* what;
    std::string name, bytes, sig;
    const char* problem;  // nullptr: accepted
  };
  // Index 5 is the 'p' of "package", which becomes 'q'. The size stays the same, so only the
  // digest can tell the two apart.
  std::string flipped = body;
  flipped[5] ^= 1;
  // Swapping between 'A' and 'B' always changes the character and keeps it valid base64. The tenth
  // character from the end lies inside the signature text, clear of its padding, so the record
  // still reads as a record and fails on the signature itself.
  std::string badSig = sig;
  badSig[badSig.size() - 10] = badSig[badSig.size() - 10] == 'A' ? 'B' : 'A';
  // In the "field edited" row the requested name and the record's name agree on 13.zip, so only
  // the signature over the fields can refuse it. The plain "another file's name" row has an intact
  // record and fails on the name instead. A first-format record has no name to report, so a wrong
  // name there shows up as a signature mismatch.
  const Case cases[] = {
      {"valid", "12.zip", body, sig, nullptr},
      {"another file's name", "13.zip", body, sig, "the signature is for 12.zip"},
      {"changed byte", "12.zip", flipped, sig, "does not match the bytes"},
      {"one byte more", "12.zip", body + "x", sig, "does not match the bytes"},
      {"changed signature", "12.zip", body, badSig, "the signature does not match"},
      {"a field edited after signing", "13.zip", body, withField(sig, "file", "13.zip"), "the signature does not match"},
      {"an expiry added after signing", "12.zip", body, withField(sig, "expires", "2030-01-01T00:00:00Z"),
       "the signature does not match"},
      {"no signature", "12.zip", body, "", "no signature"},
      {"not a record", "12.zip", body, "!!!!", "not a signature record"},
      {"a format this host does not read", "12.zip", body, "luahost-signature 3\nfile 12.zip\n",
       "a format this host does not read"},
      {"fields out of order", "12.zip", body,
       "luahost-signature 2\nsize 1\nfile 12.zip\nsha512 00\nsigned x\nexpires never\ned25519 AA==\n", "fields"},
      {"signed by another key", "12.zip", body, delivery::signContent("12.zip", asBytes(body), other.secretKey),
       "the signature does not match"},
      {"first format", "12.zip", body, firstFormat("12.zip", body, keys.secretKey), nullptr},
      {"first format, another name", "13.zip", body, firstFormat("12.zip", body, keys.secretKey),
       "the signature does not match"},
  };
  testing_support::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In memory and from a file, the same verdict.
    const SignatureCheck inMemory = check.check(c.name, c.bytes, c.sig, false, kNow);
    // Each case overwrites the same file "f". The name being checked is the one passed in, not the
    // one on disk, which is why the valid case passes here.
    const SignatureCheck fromFile = check.checkFile(c.name, dir.write("f", c.bytes), c.sig, false, kNow);
    for (const SignatureCheck& r : {inMemory, fromFile}) {
      EXPECT_EQ(r.ok, c.problem == nullptr) << r.problem;
      if (c.problem) {
        EXPECT_NE(r.problem.find(c.problem), std::string::npos) << r.problem;
      }
    }
  }
}

TEST(ContentSignature, TheSigningTimeAndExpiryAreSignedAndTheExpiryIsKept) {
  const auto keys = delivery::generateSigningKeyPair();
  const ContentSignature check(keys.publicKey, false);
  const std::string list = "versionNum|zipName|isMandatory|zipSize|gameVersion\n4|4|1|10|1.0.0.161\n";
  // Signed 10 days before `kNow` and valid for 20 days after it, 30 in all. The next record has
  // the same span but ended 10 days before `kNow`.
  const std::string thirtyDays =
      delivery::signContent("version.txt", asBytes(list), keys.secretKey, kNow - 10 * kDay, kNow + 20 * kDay);
  const std::string expired =
      delivery::signContent("version.txt", asBytes(list), keys.secretKey, kNow - 40 * kDay, kNow - 10 * kDay);
  const std::string never = delivery::signContent("version.txt", asBytes(list), keys.secretKey, kNow - kDay);

  const SignatureCheck fresh = check.check("version.txt", list, thirtyDays, true, kNow);
  EXPECT_TRUE(fresh.ok) << fresh.problem;
  EXPECT_EQ(fresh.signedAt, kNow - 10 * kDay);
  EXPECT_EQ(fresh.expiresAt, kNow + 20 * kDay);

  const SignatureCheck old = check.check("version.txt", list, expired, true, kNow);
  EXPECT_FALSE(old.ok);
  EXPECT_TRUE(old.expired);
  // `kNow` is 2025-06-15T15:06:40Z; 10 days earlier gives the expiry of 5 June and 40 days earlier
  // the signing on 6 May.
  EXPECT_EQ(old.problem, "the signature expired at 2025-06-05T15:06:40Z (signed 2025-05-06T15:06:40Z)");
  // The same record was fine before its expiry.
  EXPECT_TRUE(check.check("version.txt", list, expired, true, kNow - 20 * kDay).ok);

  // Ten years on, a record signed without an expiry still passes, and `expiresAt` stays empty
  // rather than holding some far date.
  const SignatureCheck forever = check.check("version.txt", list, never, true, kNow + 3650 * kDay);
  EXPECT_TRUE(forever.ok) << forever.problem;
  EXPECT_FALSE(forever.expiresAt.has_value());

  // A record without times cannot say how old a list is: refused where that matters.
  const std::string first = firstFormat("version.txt", list, keys.secretKey);
  const SignatureCheck timeless = check.check("version.txt", list, first, true, kNow);
  EXPECT_FALSE(timeless.ok);
  EXPECT_NE(timeless.problem.find("no signing time"), std::string::npos) << timeless.problem;
  EXPECT_TRUE(check.check("version.txt", list, first, false, kNow).ok);

  const auto record = delivery::readSignatureRecord(thirtyDays);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->file, "version.txt");
  EXPECT_EQ(record->size, list.size());
  // Reading a record takes no key and says nothing about its validity. The first format is a bare
  // signature without fields, so there is nothing to read from it.
  EXPECT_FALSE(delivery::readSignatureRecord(first));
}

TEST(ContentSignature, ALargeFileIsCheckedFromDisk) {
  const auto keys = delivery::generateSigningKeyPair();
  const ContentSignature check(keys.publicKey, false);
  testing_support::TempDir dir;
  // Several read blocks, and a last one that is not full.
  std::string bytes(3 * (1 << 20) + 12345, '\0');
  // The second term shifts the pattern every 4096 bytes, so neighbouring stretches differ: byte 0
  // is 0, byte 4096 is 1.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 12));
  const auto file = dir.write("s5.upk", bytes);
  const std::string record = delivery::signFile("s5.upk", file, keys.secretKey, kNow, std::nullopt);
  // The two texts can be compared whole because Ed25519 signatures are deterministic and the
  // signing time is fixed. Left to the current time, the records could differ.
  EXPECT_EQ(record, delivery::signContent("s5.upk", asBytes(bytes), keys.secretKey, kNow));
  EXPECT_TRUE(check.checkFile("s5.upk", file, record, false, kNow).ok);
  // The changed byte lies 7 bytes into the third MiB and the size is unchanged, so a check that
  // hashed only the start of the file would miss it.
  bytes[2 * (1 << 20) + 7] ^= 1;
  dir.write("s5.upk", bytes);
  EXPECT_FALSE(check.checkFile("s5.upk", file, record, false, kNow).ok);
  // A file that cannot be found is a refusal like any other, not an exception.
  EXPECT_FALSE(check.checkFile("s5.upk", dir.path() / "missing", record, false, kNow).ok);
}

TEST(ContentSignature, SettingsDecideKeyAndUnsignedContent) {
  const auto keys = delivery::generateSigningKeyPair();
  const std::string body = "x";
  const std::string sig = delivery::signContent("version.txt", asBytes(body), keys.secretKey);
  // A genuine signature by the right key, but for another name; it is presented for version.txt
  // below.
  std::string wrong = delivery::signContent("other.txt", asBytes(body), keys.secretKey);
  struct Case {
    std::string settingsJson;
    bool required, acceptsSigned, acceptsUnsigned, acceptsWrong;
    const char* logged;
  };
  const std::string key = delivery::encodeBase64(keys.publicKey);
  // With neither a key nor permission for unsigned content, even a correctly signed file is
  // refused. With permission and no key, everything passes, the wrong signature included, as there
  // is no key to check it against.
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
    // Capturing starts before `fromSettings()` so that messages logged while the settings are read
    // are caught as well.
    engine::log::Capture log;
    const auto check = ContentSignature::fromSettings();
    EXPECT_EQ(check.required(), c.required) << c.settingsJson;
    EXPECT_EQ(check.verify("version.txt", asBytes(body), sig), c.acceptsSigned) << c.settingsJson;
    EXPECT_EQ(check.verify("version.txt", asBytes(body), ""), c.acceptsUnsigned) << c.settingsJson;
    EXPECT_EQ(check.verify("version.txt", asBytes(body), wrong), c.acceptsWrong) << c.settingsJson;
    // This has to follow the `verify` calls: "no signature" is expected in the log only because
    // one of them passes an empty signature.
    EXPECT_TRUE(log.contains(c.logged)) << c.settingsJson;
  }
}

TEST(ContentSignature, UtcTimesReadOnlyInTheirOneSpelling) {
  std::int64_t t = 0;
  ASSERT_TRUE(delivery::parseUtc("2025-06-01T12:00:00Z", t));
  EXPECT_EQ(t, 1748779200);
  EXPECT_EQ(delivery::formatUtc(t), "2025-06-01T12:00:00Z");
  // Each entry breaks one thing: the separator, the final Z, a day that does not exist, a
  // one-digit month, a bare number, nothing at all, and an offset, which is refused rather than
  // converted.
  for (const char* bad : {"2025-06-01 12:00:00Z", "2025-06-01T12:00:00", "2025-02-30T00:00:00Z", "2025-6-01T12:00:00Z",
                          "1748779200", "", "2025-06-01T12:00:00+01:00"})
    EXPECT_FALSE(delivery::parseUtc(bad, t)) << bad;
}

TEST(ContentSignature, UrlFileNameIsTheLastPathSegment) {
  EXPECT_EQ(delivery::urlFileName("http://h/a/12.zip?v=3"), "12.zip");
  EXPECT_EQ(delivery::urlFileName("http://h/a/version.txt#x"), "version.txt");
  EXPECT_EQ(delivery::urlFileName("plain"), "plain");
  // The suffix goes onto the path, ahead of the query, which is kept. Appended at the very end it
  // would become part of the query's value and the request would still name the package.
  EXPECT_EQ(delivery::signatureUrl("http://h/a/12.zip?v=3"), "http://h/a/12.zip.sig?v=3");
}

}  // namespace
