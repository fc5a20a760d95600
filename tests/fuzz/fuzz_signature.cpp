// Feeds arbitrary signature records and bodies to the content signature check: it must refuse or
// accept them, never crash, and accept only a record that names the file, its size and its digest and
// has not expired. The check of bytes in memory and of the same bytes on disk must agree.
//
// Input: one byte of flags, then the record text, a zero byte and the body.
//   bit 0: the record is signed here with the target's own key (everything before its "ed25519 " line,
//          or all of it), so mutations of its fields get past the signature to the checks behind it;
//   bit 1: the check needs a signing time, as the version list's does;
//   bit 2: the body is also checked from a file.
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/content_signature.h"
#include "engine/core/log.h"

namespace fs = std::filesystem;

namespace {

// 2025-06-15, fixed so that a saved input behaves the same on every run.
constexpr std::int64_t kNow = 1750000000;
constexpr std::string_view kName = "version.txt";

struct Keys {
  std::vector<std::uint8_t> publicKey = std::vector<std::uint8_t>(crypto_sign_PUBLICKEYBYTES);
  std::vector<std::uint8_t> secretKey = std::vector<std::uint8_t>(crypto_sign_SECRETKEYBYTES);
};

// One key pair from a fixed seed, for the same reason.
const Keys& keys() {
  static const Keys k = [] {
    engine::log::setEnabled(false);
    if (sodium_init() < 0) std::abort();
    Keys out;
    std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
    seed.fill(7);
    crypto_sign_seed_keypair(out.publicKey.data(), out.secretKey.data(), seed.data());
    return out;
  }();
  return k;
}

std::string signedHere(std::string record) {
  const auto line = record.find("\ned25519 ");
  if (line != std::string::npos) record.resize(line + 1);
  if (!record.empty() && record.back() != '\n') record.push_back('\n');
  std::array<std::uint8_t, crypto_sign_BYTES> sig{};
  crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(record.data()), record.size(),
                       keys().secretKey.data());
  return record + "ed25519 " + delivery::encodeBase64(sig) + "\n";
}

// The body written for bit 2, one per fuzzing process, removed when it exits.
const fs::path& bodyFile() {
  static const fs::path p = [] {
    std::atexit([] {
      std::error_code ec;
      fs::remove(bodyFile(), ec);
    });
    return fs::temp_directory_path() / ("luahost-fuzz-signature-" + std::to_string(::getpid()));
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Keys& k = keys();
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto cut = rest.find('\0');
  std::string record(rest.substr(0, cut));
  const std::string body(cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1));
  if (flags & 1) record = signedHere(record);
  const bool needsTime = flags & 2;

  const delivery::ContentSignature check(k.publicKey, false);
  const delivery::SignatureCheck c = check.check(kName, body, record, needsTime, kNow);
  if (c.ok == !c.problem.empty()) std::abort();
  if (c.expired && (c.ok || !c.expiresAt || *c.expiresAt > kNow)) std::abort();
  if (c.ok) {
    if (c.expiresAt && *c.expiresAt <= kNow) std::abort();
    if (needsTime && c.signedAt == 0) std::abort();
    // An accepted record of the current format says what the file is.
    if (const auto r = delivery::readSignatureRecord(record)) {
      std::array<std::uint8_t, 64> digest{};
      crypto_hash_sha512(digest.data(), reinterpret_cast<const unsigned char*>(body.data()), body.size());
      if (r->file != kName || r->size != body.size() || r->sha512 != digest || r->signedAt != c.signedAt ||
          r->expiresAt != c.expiresAt)
        std::abort();
    }
  }
  if (flags & 4) {
    {
      std::ofstream f(bodyFile(), std::ios::binary | std::ios::trunc);
      f.write(body.data(), static_cast<std::streamsize>(body.size()));
    }
    const delivery::SignatureCheck fromFile = check.checkFile(kName, bodyFile(), record, needsTime, kNow);
    if (fromFile.ok != c.ok || fromFile.problem != c.problem || fromFile.signedAt != c.signedAt ||
        fromFile.expiresAt != c.expiresAt)
      std::abort();
  }
  return 0;
}
