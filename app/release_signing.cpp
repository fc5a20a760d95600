/*
 * Supplies the steps of signing a file: read a key, work out an expiry, make the record text,
 * write it to disk. The functions share no state; a caller passes the key and the expiry into
 * signatureRecord and can hand its text to writeFileWhole. Failures found here are thrown as
 * CommandFailure, with status 2 for bad input and 1 for a failed write.
 */
#include "app/release_signing.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "delivery/content_signature.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// The key of `size` bytes in `file`; a key of the other kind's size is refused with `otherKind`, and
// anything else with `notAKey`.
std::vector<std::uint8_t> readKey(const fs::path& file, std::size_t size, std::size_t otherSize,
                                  const std::string& otherKind, const std::string& notAKey) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw CommandFailure{"cannot read the key file " + file.string(), 2};
  const std::string text(std::istreambuf_iterator<char>(in), {});
  std::vector<std::uint8_t> key;
  delivery::decodeBase64(text, key);
  // The decoded length tells the two kinds apart: 32 bytes given to readSecretKey match otherSize
  // and get the message about a public key. Another length, such as 10, falls to the next check.
  if (key.size() == otherSize) throw CommandFailure{file.string() + " holds " + otherKind, 2};
  if (key.size() != size) throw CommandFailure{file.string() + " does not hold " + notAKey, 2};
  return key;
}

}  // namespace

std::vector<std::uint8_t> readSecretKey(const fs::path& file) {
  return readKey(file, 64, 32, "a public key; signing needs the secret key file made by luahost keygen",
                 "a secret key made by luahost keygen");
}

std::vector<std::uint8_t> readPublicKey(const fs::path& file) {
  return readKey(file, 32, 64, "a secret key; checking takes the public key luahost keygen printed",
                 "a public key printed by luahost keygen");
}

std::optional<std::int64_t> expiryFor(const fs::path& file, std::int64_t signedAt, const std::string& expiresIn) {
  constexpr std::int64_t kDay = 24 * 60 * 60;
  if (expiresIn == "never") return std::nullopt;
  if (expiresIn.empty()) {
    // Only the last path segment counts, so lists/version.txt gets the default too. Signed at
    // 1000, it expires at 1000 + 2592000 = 2593000.
    if (file.filename() == "version.txt") return signedAt + 30 * kDay;
    return std::nullopt;
  }
  std::int64_t days = 0;
  const auto [end, ec] = std::from_chars(expiresIn.data(), expiresIn.data() + expiresIn.size(), days);
  // The end check refuses "30d", where parsing stops at the d, and the lower bound refuses "0" and
  // "-5". The upper bound keeps days * kDay far below the 64-bit limit.
  if (ec != std::errc() || end != expiresIn.data() + expiresIn.size() || days < 1 || days > 36500)
    throw CommandFailure{"--expires-in takes a whole number of days from 1 to 36500, or never", 2};
  return signedAt + days * kDay;
}

std::string signatureRecord(const std::string& name, const fs::path& file, const std::vector<std::uint8_t>& secret,
                            std::int64_t signedAt, std::optional<std::int64_t> expiresAt) {
  try {
    return delivery::signFile(name, file, secret, signedAt, expiresAt);
  } catch (const std::invalid_argument& e) {
    // std::invalid_argument is not a std::runtime_error, so the order of the handlers does not
    // matter. Only this one puts the file's path before the message.
    throw CommandFailure{file.string() + ": " + e.what(), 2};
  } catch (const std::runtime_error& e) {
    throw CommandFailure{e.what(), 2};
  }
}

void writeFileWhole(const fs::path& target, const std::string& bytes) {
  // The temporary file sits beside the target, so the rename stays within one folder: a.sig is
  // written as a.sig.tmp.
  const fs::path temp = target.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Buffered bytes may fail only when they reach the disk, so flush before testing the stream.
    // The inner block then closes the file before it is renamed.
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      throw CommandFailure{"cannot write " + temp.string(), 1};
    }
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) throw CommandFailure{"cannot write " + target.string() + ": " + ec.message(), 1};
}

}  // namespace app
