// Detached Ed25519 signatures of downloaded content ("version.txt", update packages). The ".sig"
// file beside each file holds base64 of the signature over the file name (last URL path segment), a
// zero byte, and the bytes, so a validly signed file cannot stand in for another.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace delivery {

// Checks detached Ed25519 signatures of downloaded content.
class ContentSignature {
 public:
  // No key and unsigned content refused: every check fails.
  ContentSignature() = default;
  // `publicKey` is 32 bytes (anything else counts as no key).
  ContentSignature(std::vector<std::uint8_t> publicKey, bool allowUnsigned);

  // From the settings: content_public_key (base64; empty = none), allow_unsigned_content. Warns in
  // the log when unsigned content is allowed and when the key is malformed.
  static ContentSignature fromSettings();

  // True when `bytes` named `fileName` is acceptable given the signature text `sigText` (the body
  // of the ".sig" download, may be empty when none was fetched). Logs why it is not.
  bool verify(std::string_view fileName, std::span<const std::uint8_t> bytes,
              std::string_view sigText) const;
  bool verify(std::string_view fileName, std::string_view bytes, std::string_view sigText) const;

  // Whether a signature must be fetched at all (false only for allowed unsigned development content).
  bool required() const;
  bool hasKey() const { return publicKey_.size() == 32; }

 private:
  std::vector<std::uint8_t> publicKey_;
  bool allowUnsigned_ = false;
};

// Signs for the tools: base64 signature text for (fileName, bytes) with a 64-byte secret key.
std::string signContent(std::string_view fileName, std::span<const std::uint8_t> bytes,
                        std::span<const std::uint8_t> secretKey);

// A fresh Ed25519 key pair: {public key 32 bytes, secret key 64 bytes}.
struct SigningKeyPair {
  std::vector<std::uint8_t> publicKey;
  std::vector<std::uint8_t> secretKey;
};
SigningKeyPair generateSigningKeyPair();

// Standard base64 (with padding) of bytes, and back; decodeBase64 gives nullopt-like empty result
// plus false on malformed text.
std::string encodeBase64(std::span<const std::uint8_t> bytes);
bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& out);

// The last path segment of a URL, without query or fragment ("http://h/a/12.zip?v=3" -> "12.zip").
std::string urlFileName(std::string_view url);

}  // namespace delivery
