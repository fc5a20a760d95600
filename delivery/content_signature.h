// Signatures of downloaded content (the server configuration, "version.txt", update packages, hotfix
// archives). The ".sig" file beside each file is a signature record, a short text:
//
//   luahost-signature 2
//   file version.txt
//   size 1234
//   sha512 <128 lower-case hex digits of the file's SHA-512>
//   signed 2025-06-01T12:00:00Z
//   expires 2025-07-01T12:00:00Z        (or "expires never")
//   ed25519 <base64 of the 64-byte Ed25519 signature>
//
// The Ed25519 signature covers every byte of the record before its "ed25519 " line, so the name, the
// size, the digest, the signing time and the expiry are all signed: a file signed for one name cannot
// stand in for another, and a large file is checked from disk in blocks. A record of the first format
// (base64 of a signature over name, a zero byte and the bytes, without times) is still read for
// packages and archives, never where the signing time matters.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace delivery {

// What one record says, apart from its signature.
struct SignatureRecord {
  std::string file;
  std::uint64_t size = 0;
  std::array<std::uint8_t, 64> sha512{};
  std::int64_t signedAt = 0;              // Unix seconds
  std::optional<std::int64_t> expiresAt;  // Unix seconds; none: never
};

// The outcome of checking one file against its record.
struct SignatureCheck {
  bool ok = false;
  // The record is valid but its expiry has passed (ok is false).
  bool expired = false;
  // Why the file is refused; empty when ok.
  std::string problem;
  // From the record: 0 when it carries no time (a record of the first format, or unsigned
  // development content).
  std::int64_t signedAt = 0;
  std::optional<std::int64_t> expiresAt;
};

// The size and SHA-512 of some bytes.
struct ContentDigest {
  std::uint64_t size = 0;
  std::array<std::uint8_t, 64> sha512{};
};

// Takes the digest of bytes that arrive in pieces (a download), so that the file they are written to
// need not be read back to be checked.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;
  void update(const void* data, std::size_t size);
  // The digest of everything given so far; the hasher starts over afterwards.
  ContentDigest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Checks downloaded content against signature records.
class ContentSignature {
 public:
  // No key and unsigned content refused: every check fails.
  ContentSignature() = default;
  // `publicKey` is 32 bytes (anything else counts as no key). With a key every file needs a valid
  // record; `allowUnsigned` only matters without one.
  ContentSignature(std::vector<std::uint8_t> publicKey, bool allowUnsigned);

  // From the settings: content_public_key (base64; empty = none), allow_unsigned_content. Warns in
  // the log when unsigned content is allowed, when the key makes that setting moot, and when the key
  // is malformed.
  static ContentSignature fromSettings();

  // Whether `bytes`, served as `fileName`, is acceptable with the record text `recordText` (the body
  // of the ".sig" download; empty when none was fetched) at the time `now` (Unix seconds). With
  // `needsTime` a record without a signing time is refused.
  SignatureCheck check(std::string_view fileName, std::string_view bytes, std::string_view recordText,
                       bool needsTime = false, std::int64_t now = currentTime()) const;
  // The same for a file on disk, read in blocks (a record of the first format reads it whole).
  SignatureCheck checkFile(std::string_view fileName, const std::filesystem::path& file, std::string_view recordText,
                           bool needsTime = false, std::int64_t now = currentTime()) const;
  // The same with the file's digest already known (taken as it was written); the file is read only
  // for a record of the first format.
  SignatureCheck checkFile(std::string_view fileName, const std::filesystem::path& file, const ContentDigest& digest,
                           std::string_view recordText, bool needsTime = false, std::int64_t now = currentTime()) const;

  // check() with the refusal logged; true when acceptable.
  bool verify(std::string_view fileName, std::string_view bytes, std::string_view recordText) const;
  bool verify(std::string_view fileName, std::span<const std::uint8_t> bytes, std::string_view recordText) const;

  // Whether a record must be fetched and checked: always with a key; without one unless unsigned
  // development content is allowed (then every check fails for want of a key).
  bool required() const { return hasKey() || !allowUnsigned_; }
  bool hasKey() const { return publicKey_.size() == 32; }

  static std::int64_t currentTime();

 private:
  SignatureCheck checkWith(std::string_view fileName, std::string_view recordText, bool needsTime, std::int64_t now,
                           std::uint64_t size, const std::array<std::uint8_t, 64>& digest,
                           const std::function<bool(std::string&)>& wholeBytes) const;

  std::vector<std::uint8_t> publicKey_;
  bool allowUnsigned_ = false;
};

// Signs for the tools: the record text for `bytes` served as `fileName`, signed at `signedAt` and
// valid until `expiresAt` (none: never), with a 64-byte secret key.
std::string signContent(std::string_view fileName, std::span<const std::uint8_t> bytes,
                        std::span<const std::uint8_t> secretKey, std::int64_t signedAt = ContentSignature::currentTime(),
                        std::optional<std::int64_t> expiresAt = std::nullopt);
// The same for a file on disk, read in blocks. Throws std::runtime_error when it cannot be read.
std::string signFile(std::string_view fileName, const std::filesystem::path& file, std::span<const std::uint8_t> secretKey,
                     std::int64_t signedAt, std::optional<std::int64_t> expiresAt);

// Reads a record of the current format without checking its signature (for tools and for the
// signing time of a stored list); nothing when it is not one.
std::optional<SignatureRecord> readSignatureRecord(std::string_view recordText);

// A fresh Ed25519 key pair: {public key 32 bytes, secret key 64 bytes}.
struct SigningKeyPair {
  std::vector<std::uint8_t> publicKey;
  std::vector<std::uint8_t> secretKey;
};
SigningKeyPair generateSigningKeyPair();

// Standard base64 (with padding) of bytes, and back; decodeBase64 is false (and `out` empty) for
// malformed text.
std::string encodeBase64(std::span<const std::uint8_t> bytes);
bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& out);

// Unix seconds as "2025-06-01T12:00:00Z", and back (false for any other form).
std::string formatUtc(std::int64_t seconds);
bool parseUtc(std::string_view text, std::int64_t& seconds);

// The last path segment of a URL, without query or fragment ("http://h/a/12.zip?v=3" -> "12.zip").
std::string urlFileName(std::string_view url);
// The ".sig" file beside `url`: the path gets ".sig", the query stays.
std::string signatureUrl(std::string_view url);

}  // namespace delivery
