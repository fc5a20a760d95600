// The release side of content signatures, shared by `luahost sign` and `luahost publish`: reading the
// key files keygen makes, the expiry a file gets, and writing a FILE.sig record whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app {

// Thrown with the one line a command prints, and its exit status (2: bad input, 1: I/O failure).
struct CommandFailure {
  std::string line;
  int status = 2;
};

// The 64-byte secret key in `file` (base64, as keygen writes it). A public key or anything else is a
// CommandFailure naming the file.
std::vector<std::uint8_t> readSecretKey(const std::filesystem::path& file);
// The 32-byte public key in `file` (base64, as keygen prints it). A secret key file is refused: the
// checking side never needs it.
std::vector<std::uint8_t> readPublicKey(const std::filesystem::path& file);

// The expiry of `file` signed at `signedAt`: `expiresIn` days, "never", or when empty the default:
// 30 days for a version list (an old list must not be replayable for ever), none for anything else.
std::optional<std::int64_t> expiryFor(const std::filesystem::path& file, std::int64_t signedAt,
                                      const std::string& expiresIn);

// Signs `file` to be served as `name` (the last path segment of its URL) and returns the record text.
std::string signatureRecord(const std::string& name, const std::filesystem::path& file, const std::vector<std::uint8_t>& secret,
                            std::int64_t signedAt, std::optional<std::int64_t> expiresAt);

// Writes `bytes` to `target` under a temporary name first and renames it into place, so a CDN sync
// never picks up half a file.
void writeFileWhole(const std::filesystem::path& target, const std::string& bytes);

}  // namespace app
