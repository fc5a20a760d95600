/*
 * Signs content and checks signatures with Ed25519 through libsodium. A record is text: a first
 * line naming the format, five fields describing the file, and a signature over everything before
 * its own line. For signing, signContent and signFile hash the bytes and pass the result to
 * recordText; for checking, check and checkFile hash them and meet in checkWith, which verifies
 * the signature before it relies on any field. ContentHasher yields the same kind of digest from
 * data that arrives in pieces, so that checkFile need not hash the file again. The older first
 * format has no digest and needs the whole content in memory.
 */
#include "delivery/content_signature.h"

#include <sodium.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include "engine/content/settings.h"
#include "engine/core/log.h"

namespace delivery {
namespace {

// The newline belongs to the constant, so starts_with compares the entire first line and
// "luahost-signature 21" does not pass for format 2.
constexpr std::string_view kMagic = "luahost-signature 2\n";
constexpr std::string_view kSignatureField = "ed25519 ";
// A record of the first format is checked with the whole file in memory: larger files need a record
// of the current format.
constexpr std::uint64_t kMaxFirstFormatBytes = 1ull << 30;
constexpr std::size_t kBlock = 1 << 20;

// The static is initialised once, even with several threads calling. sodium_init returns 1 when
// the library was already set up, hence the test for 0 or more.
bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Takes lowercase digits only, the spelling hex writes, and the exact length: a 64-byte digest
// needs 128 characters. On a bad digit `out` may be partly filled.
bool unhex(std::string_view text, std::span<std::uint8_t> out) {
  if (text.size() != out.size() * 2) return false;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

bool readUnsigned(std::string_view text, std::uint64_t& out) {
  // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so the loop cannot
  // overflow; twenty digits could.
  if (text.empty() || text.size() > 19) return false;
  out = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// A name a record may carry: one path segment of printable characters.
bool plainName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  // A line break in the name would end the record's "file" line early and shift the fields after
  // it. Bytes from 0x80 up pass, so UTF-8 names are accepted.
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '/') return false;
  return true;
}

using Digest = ContentDigest;

Digest digestOf(std::string_view bytes) {
  sodiumReady();
  Digest d;
  d.size = bytes.size();
  crypto_hash_sha512(d.sha512.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return d;
}

// The file's size and digest, read in blocks; false with `error` when it cannot be read.
bool digestOfFile(const std::filesystem::path& file, Digest& d, std::string& error) {
  sodiumReady();
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot read " + file.string();
    return false;
  }
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  std::vector<char> block(kBlock);
  d.size = 0;
  // The last read usually comes up short and puts the stream in a failed state, yet gcount still
  // tells how many bytes arrived; they are hashed before the loop looks at the stream again. A
  // file of exactly one block ends with a read of 0 bytes.
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char*>(block.data()), n);
    d.size += n;
  }
  // Reaching the end sets the fail bit as well, so only bad() tells a real read error from a
  // normal end.
  if (in.bad()) {
    error = "cannot read " + file.string();
    return false;
  }
  crypto_hash_sha512_final(&state, d.sha512.data());
  return true;
}

// signedText is a view into the text given to parseRecord and is valid only as long as that text
// lives; the other members own their data.
struct ParsedRecord {
  SignatureRecord record;
  std::string_view signedText;
  std::vector<std::uint8_t> signature;
};

// Strict: the fields in their order, nothing else; `error` says what is wrong.
std::optional<ParsedRecord> parseRecord(std::string_view text, std::string& error) {
  ParsedRecord p;
  if (!text.starts_with(kMagic)) {
    error = text.starts_with("luahost-signature ") ? "a signature record of a format this host does not read"
                                                    : "not a signature record";
    return std::nullopt;
  }
  // The search includes the line break, so "ed25519 " counts only at the start of a line. The
  // magic's single newline is its last character, so the match cannot lie before it and the substr
  // calls below stay in range.
  const auto sigAt = text.find(std::string("\n") + std::string(kSignatureField));
  if (sigAt == std::string_view::npos) {
    error = "the record has no ed25519 line";
    return std::nullopt;
  }
  // The signed part keeps its final newline, just as recordText signs it; one byte more or less
  // and the signature would fail.
  p.signedText = text.substr(0, sigAt + 1);
  std::string_view rest = p.signedText.substr(kMagic.size());
  // Takes one "name value" line off the front of `rest`. For "size 12\n" the newline is at 7, so
  // the value starts at 5 and is 7 - 4 - 1 = 2 characters long. The newline is always found,
  // because signedText ends with one.
  const auto field = [&rest](std::string_view name, std::string_view& value) {
    if (!rest.starts_with(name) || rest.size() <= name.size() || rest[name.size()] != ' ') return false;
    const auto end = rest.find('\n');
    value = rest.substr(name.size() + 1, end - name.size() - 1);
    rest.remove_prefix(end + 1);
    return true;
  };
  std::string_view file, size, sha, signedText, expires;
  // The || chain runs from left to right and each call consumes its line, which fixes the order of
  // the fields. The last test refuses extra lines.
  if (!field("file", file) || !field("size", size) || !field("sha512", sha) || !field("signed", signedText) ||
      !field("expires", expires) || !rest.empty()) {
    error = "the record's fields are not file, size, sha512, signed, expires";
    return std::nullopt;
  }
  if (!plainName(file) || !readUnsigned(size, p.record.size) || !unhex(sha, p.record.sha512) ||
      !parseUtc(signedText, p.record.signedAt)) {
    error = "the record has a malformed field";
    return std::nullopt;
  }
  p.record.file = std::string(file);
  if (expires != "never") {
    std::int64_t at = 0;
    if (!parseUtc(expires, at)) {
      error = "the record has a malformed expiry";
      return std::nullopt;
    }
    p.record.expiresAt = at;
  }
  // Trimming lets the record's closing newline through; anything else after the base64 makes the
  // decoding fail.
  const std::string_view b64 = trim(text.substr(sigAt + 1 + kSignatureField.size()));
  if (!decodeBase64(b64, p.signature) || p.signature.size() != crypto_sign_BYTES) {
    error = "the record's signature is not base64 of 64 bytes";
    return std::nullopt;
  }
  return p;
}

// Writes what parseRecord reads, so the order and spelling of the fields must change in both
// together. Throws std::invalid_argument for a secret key of the wrong length or a name that
// parseRecord would refuse.
std::string recordText(const SignatureRecord& r, std::span<const std::uint8_t> secretKey) {
  sodiumReady();
  if (secretKey.size() != crypto_sign_SECRETKEYBYTES) throw std::invalid_argument("the secret key must be 64 bytes");
  if (!plainName(r.file)) throw std::invalid_argument("a signed name is one path segment of printable characters");
  std::string text(kMagic);
  text += "file " + r.file + "\n";
  text += "size " + std::to_string(r.size) + "\n";
  text += "sha512 " + hex(r.sha512) + "\n";
  text += "signed " + formatUtc(r.signedAt) + "\n";
  text += "expires " + (r.expiresAt ? formatUtc(*r.expiresAt) : std::string("never")) + "\n";
  std::uint8_t sig[crypto_sign_BYTES];
  // Signs the text built so far, before the signature line is added. The null pointer skips the
  // length output, as a detached signature has a fixed length.
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       secretKey.data());
  text += std::string(kSignatureField) + encodeBase64(sig) + "\n";
  return text;
}

}  // namespace

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
  sodiumReady();
  // This length counts the terminating zero: 64 bytes give 88 characters and a length of 89.
  const std::size_t len = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(len, '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(len - 1);  // drop the terminating zero
  return out;
}

// Surrounding white space is dropped, but white space inside the text fails. Empty text succeeds
// with no bytes, so callers check the decoded length themselves. `out` is empty after a failure.
bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& out) {
  sodiumReady();
  text = trim(text);
  // Room for the largest result, rounded up: 88 characters give 22 * 3 + 3 = 69 bytes for the 64
  // decoded. It is cut to the real length afterwards.
  out.assign(text.size() / 4 * 3 + 3, 0);
  std::size_t binLen = 0;
  const char* end = nullptr;
  // Given `end`, sodium reports success even if it stopped at a character it could not read, so
  // the comparison with the end of the text is what refuses trailing characters.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &binLen, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    out.clear();
    return false;
  }
  out.resize(binLen);
  return true;
}

std::string formatUtc(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool parseUtc(std::string_view text, std::int64_t& seconds) {
  // The fixed length of "2025-01-02T03:04:05Z". Sscanf alone is lenient about blanks and signs;
  // writing the result out again and comparing it catches those.
  if (text.size() != 20) return false;
  const std::string s(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  char z = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &sec, &z) != 7 || z != 'Z')
    return false;
  std::tm utc{};
  utc.tm_year = y - 1900;
  utc.tm_mon = mo - 1;
  utc.tm_mday = d;
  utc.tm_hour = h;
  utc.tm_min = mi;
  utc.tm_sec = sec;
  // timegm normalises instead of failing: 2025-02-30 becomes 2025-03-02, which then differs from
  // the input text.
  const std::time_t t = timegm(&utc);
  // Only the canonical spelling of a real moment reads (no 2025-02-30, no leap seconds).
  if (formatUtc(t) != s) return false;
  seconds = static_cast<std::int64_t>(t);
  return true;
}

std::string urlFileName(std::string_view url) {
  // The query goes first, since it may hold a slash itself: "a/b.zip?from=x/y" gives "b.zip". A
  // URL ending in a slash gives an empty name.
  const auto cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  const auto slash = url.rfind('/');
  if (slash != std::string_view::npos) url = url.substr(slash + 1);
  return std::string(url);
}

// The suffix goes on the path, not on the query: "b.zip?v=2" becomes "b.zip.sig?v=2".
std::string signatureUrl(std::string_view url) {
  const auto q = url.find_first_of("?#");
  if (q == std::string_view::npos) return std::string(url) + ".sig";
  return std::string(url.substr(0, q)) + ".sig" + std::string(url.substr(q));
}

std::int64_t ContentSignature::currentTime() { return static_cast<std::int64_t>(std::time(nullptr)); }

ContentSignature::ContentSignature(std::vector<std::uint8_t> publicKey, bool allowUnsigned)
    : publicKey_(std::move(publicKey)), allowUnsigned_(allowUnsigned) {
  // Verification reads exactly 32 bytes from the key, so a key of another length is dropped rather
  // than kept.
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
  // checkWith looks at allowUnsigned_ only when there is no key, so with a key the setting has no
  // effect beyond this warning.
  if (allow && !key.empty())
    engine::log::warn("allow_unsigned_content is ignored: with content_public_key set, every download needs a "
                      "valid signature");
  else if (allow)
    engine::log::warn("allow_unsigned_content is on: downloaded content without a valid signature is "
                      "accepted (development only)");
  return ContentSignature(std::move(key), allow);
}

// Shared by the checks of memory and of files. `size` and `digest` describe the content for the
// current format; `wholeBytes` appends the content itself to its argument and is called only for
// the first format. On failure `problem` tells the first reason met.
SignatureCheck ContentSignature::checkWith(std::string_view fileName, std::string_view recordText, bool needsTime,
                                           std::int64_t now, std::uint64_t size,
                                           const std::array<std::uint8_t, 64>& digest,
                                           const std::function<bool(std::string&)>& wholeBytes) const {
  sodiumReady();
  SignatureCheck c;
  if (!hasKey()) {
    // Development content: nothing to check against.
    if (allowUnsigned_) c.ok = true;
    else c.problem = "no content_public_key is configured";
    return c;
  }
  const std::string_view trimmed = trim(recordText);
  if (trimmed.empty()) {
    c.problem = "no signature";
    return c;
  }
  if (!trimmed.starts_with("luahost-signature ")) {
    // The first format: base64 of a signature over the name, a zero byte and the bytes.
    std::vector<std::uint8_t> sig;
    if (!decodeBase64(trimmed, sig) || sig.size() != crypto_sign_BYTES) {
      c.problem = "the signature is not a signature record";
      return c;
    }
    // A first-format signature carries no time, so a caller that compares ages cannot accept it.
    // Current records always have one, as parseRecord requires the field.
    if (needsTime) {
      c.problem = "the signature has no signing time (a record of the first format); sign it again with luahost sign";
      return c;
    }
    // Tested before wholeBytes, which makes room for the entire content: this keeps the allocation
    // to about 1 GiB.
    if (size > kMaxFirstFormatBytes) {
      c.problem = "the file is too large for a signature of the first format; sign it again with luahost sign";
      return c;
    }
    // The zero byte marks where the name ends: without it, name "ab" with content "c" and name "a"
    // with content "bc" would give the same message.
    std::string msg(fileName);
    msg.push_back('\0');
    if (!wholeBytes(msg)) {
      c.problem = "the file cannot be read back";
      return c;
    }
    if (crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                                    publicKey_.data()) != 0) {
      c.problem = "the signature does not match";
      return c;
    }
    c.ok = true;
    return c;
  }
  std::string error;
  const auto parsed = parseRecord(recordText, error);
  if (!parsed) {
    c.problem = error;
    return c;
  }
  // Comes before the comparisons below, because the name, digest and times mean nothing until the
  // signature over them holds.
  if (crypto_sign_verify_detached(parsed->signature.data(),
                                  reinterpret_cast<const unsigned char*>(parsed->signedText.data()),
                                  parsed->signedText.size(), publicKey_.data()) != 0) {
    c.problem = "the signature does not match";
    return c;
  }
  const SignatureRecord& r = parsed->record;
  // Ties the record to one name, so a valid record of another file is refused even if the bytes
  // are the same.
  if (r.file != fileName) {
    c.problem = "the signature is for " + r.file;
    return c;
  }
  if (r.size != size || sodium_memcmp(r.sha512.data(), digest.data(), digest.size()) != 0) {
    c.problem = "the signature does not match the bytes";
    return c;
  }
  // Set before the expiry test, so an expired result still tells when it was signed and when it
  // ran out.
  c.signedAt = r.signedAt;
  c.expiresAt = r.expiresAt;
  // The expiry moment itself already counts as expired. A caller that passes 0 for `now` turns the
  // test off for expiries after 1970.
  if (r.expiresAt && now >= *r.expiresAt) {
    c.expired = true;
    c.problem = "the signature expired at " + formatUtc(*r.expiresAt) + " (signed " + formatUtc(r.signedAt) + ")";
    return c;
  }
  c.ok = true;
  return c;
}

SignatureCheck ContentSignature::check(std::string_view fileName, std::string_view bytes, std::string_view recordText,
                                       bool needsTime, std::int64_t now) const {
  // Without a key checkWith returns before it reads the digest, so the hashing is skipped and an
  // empty one passed.
  const Digest d = hasKey() ? digestOf(bytes) : Digest{};
  return checkWith(fileName, recordText, needsTime, now, bytes.size(), d.sha512, [bytes](std::string& msg) {
    msg.append(bytes);
    return true;
  });
}

// The running hash and byte count, kept out of the header along with sodium's type. The
// constructor readies sodium before the hash starts.
struct ContentHasher::State {
  crypto_hash_sha512_state sha;
  std::uint64_t size = 0;
  State() {
    sodiumReady();
    crypto_hash_sha512_init(&sha);
  }
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) {}
// Defined here because destroying the unique_ptr needs the complete State.
ContentHasher::~ContentHasher() = default;

void ContentHasher::update(const void* data, std::size_t size) {
  crypto_hash_sha512_update(&state_->sha, static_cast<const unsigned char*>(data), size);
  state_->size += size;
}

ContentDigest ContentHasher::finish() {
  ContentDigest d;
  d.size = state_->size;
  crypto_hash_sha512_final(&state_->sha, d.sha512.data());
  // A finalised hash state cannot take more data; the fresh one lets the same hasher start on the
  // next content.
  state_ = std::make_unique<State>();
  return d;
}

SignatureCheck ContentSignature::checkFile(std::string_view fileName, const std::filesystem::path& file,
                                           std::string_view recordText, bool needsTime, std::int64_t now) const {
  Digest d;
  if (hasKey()) {
    std::string error;
    if (!digestOfFile(file, d, error)) {
      SignatureCheck c;
      c.problem = error;
      return c;
    }
  }
  return checkFile(fileName, file, d, recordText, needsTime, now);
}

// For callers that already have the digest. The file is opened only for a first-format record;
// otherwise `d` alone stands for the content, so it must come from this very file.
SignatureCheck ContentSignature::checkFile(std::string_view fileName, const std::filesystem::path& file,
                                           const ContentDigest& d, std::string_view recordText, bool needsTime,
                                           std::int64_t now) const {
  return checkWith(fileName, recordText, needsTime, now, d.size, d.sha512, [&file, &d](std::string& msg) {
    std::ifstream in(file, std::ios::binary);
    const std::size_t prefix = msg.size();
    // d.size has passed checkWith's size limit by now. The content goes in after the name and zero
    // byte already in `msg`; a file that has become shorter than d.size makes the read fail.
    msg.resize(prefix + static_cast<std::size_t>(d.size));
    in.read(msg.data() + prefix, static_cast<std::streamsize>(d.size));
    return static_cast<bool>(in) && static_cast<std::uint64_t>(in.gcount()) == d.size;
  });
}

bool ContentSignature::verify(std::string_view fileName, std::string_view bytes, std::string_view recordText) const {
  const SignatureCheck c = check(fileName, bytes, recordText);
  if (!c.ok) engine::log::error("refusing {}: {}", fileName, c.problem);
  return c.ok;
}

bool ContentSignature::verify(std::string_view fileName, std::span<const std::uint8_t> bytes,
                              std::string_view recordText) const {
  return verify(fileName, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), recordText);
}

// The name becomes part of the signed text and must equal the one given when checking. The record
// is filled by position, so this call and the one in signFile depend on the order of
// SignatureRecord's members.
std::string signContent(std::string_view fileName, std::span<const std::uint8_t> bytes,
                        std::span<const std::uint8_t> secretKey, std::int64_t signedAt,
                        std::optional<std::int64_t> expiresAt) {
  const Digest d = digestOf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return recordText({std::string(fileName), d.size, d.sha512, signedAt, expiresAt}, secretKey);
}

// Hashes the file in blocks, so its size is not bound by memory. Throws std::runtime_error when it
// cannot be read, besides what recordText throws.
std::string signFile(std::string_view fileName, const std::filesystem::path& file, std::span<const std::uint8_t> secretKey,
                     std::int64_t signedAt, std::optional<std::int64_t> expiresAt) {
  Digest d;
  std::string error;
  if (!digestOfFile(file, d, error)) throw std::runtime_error(error);
  return recordText({std::string(fileName), d.size, d.sha512, signedAt, expiresAt}, secretKey);
}

// Only parses: the signature is not compared with any key, so the result tells what a record
// claims, not that it holds.
std::optional<SignatureRecord> readSignatureRecord(std::string_view text) {
  std::string error;
  auto parsed = parseRecord(text, error);
  if (!parsed) return std::nullopt;
  return parsed->record;
}

SigningKeyPair generateSigningKeyPair() {
  sodiumReady();
  SigningKeyPair kp;
  // sodium writes through plain pointers, so both vectors need their full size first: 32 bytes for
  // the public key and 64 for the secret one.
  kp.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
  kp.secretKey.resize(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(kp.publicKey.data(), kp.secretKey.data());
  return kp;
}

}  // namespace delivery
