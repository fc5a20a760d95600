#include "frame/encrypted_preferences.h"

#include <sodium.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/core/log.h"

namespace frame {

namespace {

// Stored-form markers: the first byte of a string-kind value. A sealed value is the marker and the
// base64 of nonce + secretbox; a plain text whose first byte could be taken for a marker gets the
// escape byte in front. So any text a caller stores reads back as it was, in either mode.
constexpr char kSealed = '\x01';
constexpr char kEscaped = '\x02';
// Answered by the underlying store for a missing key; never stored, because every text starting with
// a byte up to 0x03 is escaped.
constexpr std::string_view kMissing = "\x03";

constexpr char kInt = 'i', kFloat = 'f', kString = 's';

bool needsEscape(std::string_view text) {
  return !text.empty() && static_cast<unsigned char>(text.front()) <= 0x03;
}

bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

template <class T>
std::string numberText(T value) {
  std::array<char, 64> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  return ec == std::errc() ? std::string(buf.data(), end) : std::string();
}

template <class T>
std::optional<T> parseNumber(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Plaintext wiped when it goes out of scope: it holds decrypted values.
struct Plain {
  std::vector<unsigned char> bytes;
  ~Plain() {
    if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
  }
};

}  // namespace

// The derived key, in guarded memory that is locked into RAM and wiped when freed.
struct EncryptedPreferences::SecretKey {
  SecretKey() : bytes(static_cast<unsigned char*>(sodium_malloc(crypto_secretbox_KEYBYTES))) {}
  ~SecretKey() {
    if (bytes) sodium_free(bytes);
  }
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  unsigned char* bytes;
};

namespace {

using KeyId = std::array<unsigned char, crypto_generichash_BYTES>;

// Argon2id costs a noticeable fraction of a second, so each password and salt pair is derived once
// per process. Entries are found by a hash of the pair; the pair itself is not kept.
struct KeyCache {
  std::mutex mutex;
  std::vector<std::pair<KeyId, std::shared_ptr<const EncryptedPreferences::SecretKey>>> entries;
};

KeyCache& keyCache() {
  static KeyCache cache;
  return cache;
}

KeyId keyId(std::string_view password, std::string_view salt) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
  // The length keeps ("ab", "c") and ("a", "bc") apart.
  const std::uint64_t length = password.size();
  unsigned char lengthBytes[8];
  for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<unsigned char>(length >> (8 * i));
  crypto_generichash_update(&state, lengthBytes, sizeof lengthBytes);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password.data()), password.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(salt.data()), salt.size());
  KeyId id{};
  crypto_generichash_final(&state, id.data(), id.size());
  return id;
}

std::shared_ptr<const EncryptedPreferences::SecretKey> deriveKey(std::string_view password, std::string_view salt) {
  if (!sodiumReady()) {
    engine::log::error("preferences: libsodium cannot be initialised; values are stored plain");
    return nullptr;
  }
  const KeyId id = keyId(password, salt);
  KeyCache& cache = keyCache();
  std::lock_guard lock(cache.mutex);
  for (const auto& [cached, key] : cache.entries)
    if (cached == id) return key;

  auto key = std::make_shared<EncryptedPreferences::SecretKey>();
  if (!key->bytes) {
    engine::log::error("preferences: no secure memory for the store's key; values are stored plain");
    return nullptr;
  }
  // Argon2id wants a salt of a fixed size; the setting may be any text, so it is hashed to that size.
  unsigned char salt16[crypto_pwhash_SALTBYTES];
  crypto_generichash(salt16, sizeof salt16, reinterpret_cast<const unsigned char*>(salt.data()), salt.size(), nullptr,
                     0);
  if (crypto_pwhash(key->bytes, crypto_secretbox_KEYBYTES, password.data(), password.size(), salt16,
                    crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    engine::log::error("preferences: deriving the store's key failed (out of memory); values are stored plain");
    return nullptr;
  }
  cache.entries.emplace_back(id, key);
  return key;
}

}  // namespace

EncryptedPreferences::EncryptedPreferences(std::string path) : prefs_(std::move(path)) {}

EncryptedPreferences::~EncryptedPreferences() = default;

void EncryptedPreferences::Init(std::string_view password, std::string_view salt) {
  key_ = deriveKey(password, salt);
  // A new key may open what the old one could not.
  reported_.clear();
  SetEncryption(true);
}

void EncryptedPreferences::SetEncryption(bool on) {
  if (on && !key_) {
    engine::log::error("preferences: encryption of {} cannot be switched on without a key; values stay plain",
                       path());
    encrypt_ = false;
    return;
  }
  encrypt_ = on;
}

std::string EncryptedPreferences::seal(char kind, std::string_view key, std::string_view payload) const {
  // The key name is sealed with the value, so a sealed value copied under another key does not open.
  Plain plain;
  const std::uint32_t keyLength = static_cast<std::uint32_t>(key.size());
  plain.bytes.reserve(1 + 4 + key.size() + payload.size());
  plain.bytes.push_back(static_cast<unsigned char>(kind));
  for (int i = 0; i < 4; ++i) plain.bytes.push_back(static_cast<unsigned char>(keyLength >> (8 * i)));
  plain.bytes.insert(plain.bytes.end(), key.begin(), key.end());
  plain.bytes.insert(plain.bytes.end(), payload.begin(), payload.end());

  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.bytes.size());
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, plain.bytes.data(), plain.bytes.size(), box.data(),
                        key_->bytes);

  const std::size_t textSize = sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(1 + textSize, '\0');
  out[0] = kSealed;
  sodium_bin2base64(out.data() + 1, textSize, box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<EncryptedPreferences::Opened> EncryptedPreferences::open(std::string_view key,
                                                                        std::string_view stored) const {
  auto refuse = [&](const char* why) -> std::optional<Opened> {
    if (reported_.insert(std::string(key)).second)
      engine::log::warn("preferences: the value of '{}' in {} {}; reading the default", key, path(), why);
    return std::nullopt;
  };
  if (!key_) return refuse("is encrypted and no key is set");

  // Nonce, tag, and at least the kind byte and the key length.
  constexpr std::size_t kSmallestBox = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + 5;
  const std::string_view text = stored.substr(1);
  if (text.size() < sodium_base64_ENCODED_LEN(kSmallestBox, sodium_base64_VARIANT_ORIGINAL) - 1)
    return refuse("is damaged");
  std::vector<unsigned char> box(text.size());
  std::size_t boxSize = 0;
  if (sodium_base642bin(box.data(), box.size(), text.data(), text.size(), nullptr, &boxSize, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      boxSize < kSmallestBox)
    return refuse("is damaged");

  Plain plain;
  plain.bytes.resize(boxSize - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES);
  if (crypto_secretbox_open_easy(plain.bytes.data(), box.data() + crypto_secretbox_NONCEBYTES,
                                 boxSize - crypto_secretbox_NONCEBYTES, box.data(), key_->bytes) != 0)
    return refuse("cannot be decrypted (wrong password or damaged bytes)");

  const auto& p = plain.bytes;
  std::uint32_t keyLength = 0;
  for (int i = 0; i < 4; ++i) keyLength |= std::uint32_t{p[1 + i]} << (8 * i);
  if (p.size() < 5 + std::size_t{keyLength} ||
      std::string_view(reinterpret_cast<const char*>(p.data()) + 5, keyLength) != key)
    return refuse("was sealed for another key");
  const char kind = static_cast<char>(p[0]);
  if (kind != kInt && kind != kFloat && kind != kString) return refuse("is damaged");
  Opened out{kind, std::string(reinterpret_cast<const char*>(p.data()) + 5 + keyLength, p.size() - 5 - keyLength)};
  return out;
}

std::optional<std::string> EncryptedPreferences::rawString(std::string_view key) const {
  std::string text = prefs_.GetString(key, kMissing);
  if (text == kMissing) return std::nullopt;
  return text;
}

void EncryptedPreferences::SetInt(std::string_view key, int value) {
  forgetReport(key);
  if (encrypt_)
    prefs_.SetString(key, seal(kInt, key, numberText(value)));
  else
    prefs_.SetInt(key, value);
}

void EncryptedPreferences::SetFloat(std::string_view key, float value) {
  forgetReport(key);
  if (encrypt_)
    prefs_.SetString(key, seal(kFloat, key, numberText(value)));
  else
    prefs_.SetFloat(key, value);
}

void EncryptedPreferences::SetString(std::string_view key, std::string_view value) {
  forgetReport(key);
  if (encrypt_)
    prefs_.SetString(key, seal(kString, key, value));
  else if (needsEscape(value))
    prefs_.SetString(key, std::string(1, kEscaped).append(value));
  else
    prefs_.SetString(key, value);
}

int EncryptedPreferences::GetInt(std::string_view key, int fallback) const {
  if (auto raw = rawString(key)) {
    if (raw->empty() || raw->front() != kSealed) return fallback;
    auto opened = open(key, *raw);
    if (!opened || opened->kind != kInt) return fallback;
    return parseNumber<int>(opened->payload).value_or(fallback);
  }
  return prefs_.GetInt(key, fallback);
}

float EncryptedPreferences::GetFloat(std::string_view key, float fallback) const {
  if (auto raw = rawString(key)) {
    if (raw->empty() || raw->front() != kSealed) return fallback;
    auto opened = open(key, *raw);
    if (!opened || opened->kind != kFloat) return fallback;
    return parseNumber<float>(opened->payload).value_or(fallback);
  }
  return prefs_.GetFloat(key, fallback);
}

std::string EncryptedPreferences::GetString(std::string_view key, std::string_view fallback) const {
  auto raw = rawString(key);
  if (!raw) return std::string(fallback);
  if (raw->empty()) return {};
  if (raw->front() == kEscaped) return raw->substr(1);
  if (raw->front() != kSealed) return *raw;
  auto opened = open(key, *raw);
  if (!opened || opened->kind != kString) return std::string(fallback);
  return std::move(opened->payload);
}

void EncryptedPreferences::DeleteKey(std::string_view key) {
  forgetReport(key);
  prefs_.DeleteKey(key);
}

void EncryptedPreferences::DeleteAll() {
  reported_.clear();
  prefs_.DeleteAll();
}

}  // namespace frame
