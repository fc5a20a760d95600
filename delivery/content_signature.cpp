#include "delivery/content_signature.h"

#include <sodium.h>

#include <stdexcept>

#include "engine/content/settings.h"
#include "engine/core/log.h"

namespace delivery {
namespace {

bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The signed message: name, a zero byte, then the bytes.
std::vector<std::uint8_t> signedMessage(std::string_view fileName, std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> msg;
  msg.reserve(fileName.size() + 1 + bytes.size());
  msg.insert(msg.end(), fileName.begin(), fileName.end());
  msg.push_back(0);
  msg.insert(msg.end(), bytes.begin(), bytes.end());
  return msg;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
  sodiumReady();
  const std::size_t len = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(len, '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(len - 1);  // drop the terminating zero
  return out;
}

bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& out) {
  sodiumReady();
  text = trim(text);
  out.assign(text.size() / 4 * 3 + 3, 0);
  std::size_t binLen = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &binLen, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    out.clear();
    return false;
  }
  out.resize(binLen);
  return true;
}

std::string urlFileName(std::string_view url) {
  const auto cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  const auto slash = url.rfind('/');
  if (slash != std::string_view::npos) url = url.substr(slash + 1);
  return std::string(url);
}

ContentSignature::ContentSignature(std::vector<std::uint8_t> publicKey, bool allowUnsigned)
    : publicKey_(std::move(publicKey)), allowUnsigned_(allowUnsigned) {
  if (publicKey_.size() != crypto_sign_PUBLICKEYBYTES) publicKey_.clear();
}

ContentSignature ContentSignature::fromSettings() {
  const auto& s = engine::Settings::current();
  std::vector<std::uint8_t> key;
  const std::string text = s.contentPublicKey();
  if (!text.empty() && (!decodeBase64(text, key) || key.size() != crypto_sign_PUBLICKEYBYTES)) {
    engine::log::error("content_public_key is not base64 of a 32-byte Ed25519 public key; downloaded "
                       "content will be refused");
    key.clear();
  }
  const bool allow = s.allowUnsignedContent();
  if (allow)
    engine::log::warn("allow_unsigned_content is on: downloaded content without a valid signature is "
                      "accepted (development only)");
  return ContentSignature(std::move(key), allow);
}

bool ContentSignature::required() const { return !allowUnsigned_; }

bool ContentSignature::verify(std::string_view fileName, std::string_view bytes,
                              std::string_view sigText) const {
  return verify(fileName,
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                sigText);
}

bool ContentSignature::verify(std::string_view fileName, std::span<const std::uint8_t> bytes,
                              std::string_view sigText) const {
  sodiumReady();
  // Development content: a signature that is present is still checked when a key exists, so a
  // wrong one is never silently taken.
  if (allowUnsigned_ && (trim(sigText).empty() || !hasKey())) return true;
  if (!hasKey()) {
    engine::log::error("refusing {}: no content_public_key is configured", fileName);
    return false;
  }
  std::vector<std::uint8_t> sig;
  if (trim(sigText).empty()) {
    engine::log::error("refusing {}: no signature", fileName);
    return false;
  }
  if (!decodeBase64(sigText, sig) || sig.size() != crypto_sign_BYTES) {
    engine::log::error("refusing {}: the signature is not base64 of 64 bytes", fileName);
    return false;
  }
  const auto msg = signedMessage(fileName, bytes);
  if (crypto_sign_verify_detached(sig.data(), msg.data(), msg.size(), publicKey_.data()) != 0) {
    engine::log::error("refusing {}: the signature does not match", fileName);
    return false;
  }
  return true;
}

std::string signContent(std::string_view fileName, std::span<const std::uint8_t> bytes,
                        std::span<const std::uint8_t> secretKey) {
  sodiumReady();
  if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
    throw std::invalid_argument("the secret key must be 64 bytes");
  const auto msg = signedMessage(fileName, bytes);
  std::uint8_t sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, msg.data(), msg.size(), secretKey.data());
  return encodeBase64(sig);
}

SigningKeyPair generateSigningKeyPair() {
  sodiumReady();
  SigningKeyPair kp;
  kp.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
  kp.secretKey.resize(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(kp.publicKey.data(), kp.secretKey.data());
  return kp;
}

}  // namespace delivery
