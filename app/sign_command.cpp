// `luahost keygen` and `luahost sign`: the release side of content signatures. keygen makes an
// Ed25519 key pair (the secret key file stays with the release team; the public key goes into the
// settings as content_public_key); sign writes FILE.sig beside each file.
#include <sys/stat.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/commands.h"
#include "delivery/content_signature.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& line, int status) {
  std::cerr << "luahost: " << line << "\n";
  throw CLI::RuntimeError(status);
}

std::string readAll(const fs::path& p, bool& ok) {
  std::ifstream in(p, std::ios::binary);
  ok = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void keygen(const std::string& secretFile, bool force) {
  std::error_code ec;
  if (!force && fs::exists(secretFile, ec))
    fail(secretFile + " exists; pass --force to replace it (content signed with it can then no longer be checked "
                      "with its public key)", 2);
  const delivery::SigningKeyPair keys = delivery::generateSigningKeyPair();
  {
    // The secret key file is readable by its owner only, from the moment it exists.
    const mode_t old = ::umask(077);
    std::ofstream out(secretFile, std::ios::binary | std::ios::trunc);
    ::umask(old);
    out << delivery::encodeBase64(keys.secretKey) << "\n";
    if (!out) fail("cannot write " + secretFile, 1);
  }
  fs::permissions(secretFile, fs::perms::owner_read | fs::perms::owner_write, ec);
  std::cerr << "secret key written to " << secretFile << "; keep it out of the content and the repository\n";
  std::cout << delivery::encodeBase64(keys.publicKey) << "\n";
}

// The expiry of `file` signed at `signedAt`: the given days, else 30 days for a version list (an old
// list must not be replayable for ever) and none for anything else.
std::optional<std::int64_t> expiryFor(const fs::path& file, std::int64_t signedAt, const std::string& expiresIn) {
  constexpr std::int64_t kDay = 24 * 60 * 60;
  if (expiresIn == "never") return std::nullopt;
  if (expiresIn.empty()) {
    if (file.filename() == "version.txt") return signedAt + 30 * kDay;
    return std::nullopt;
  }
  std::int64_t days = 0;
  const auto [end, ec] = std::from_chars(expiresIn.data(), expiresIn.data() + expiresIn.size(), days);
  if (ec != std::errc() || end != expiresIn.data() + expiresIn.size() || days < 1 || days > 36500)
    fail("--expires-in takes a whole number of days from 1 to 36500, or never", 2);
  return signedAt + days * kDay;
}

void sign(const std::string& keyFile, const std::vector<std::string>& files, const std::string& expiresIn,
          const std::string& signedAtText) {
  bool ok = false;
  const std::string keyText = readAll(keyFile, ok);
  if (!ok) fail("cannot read the key file " + keyFile, 2);
  std::vector<std::uint8_t> secret;
  if (!delivery::decodeBase64(keyText, secret) || secret.size() != 64)
    fail(keyFile + " does not hold a secret key made by luahost keygen", 2);
  std::int64_t signedAt = delivery::ContentSignature::currentTime();
  if (!signedAtText.empty() && !delivery::parseUtc(signedAtText, signedAt))
    fail("--signed-at takes a UTC time such as 2025-06-01T12:00:00Z", 2);
  for (const std::string& file : files) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) fail("cannot read " + file, 2);
    // The name signed is the one the file is served under: its last path segment.
    const std::string name = fs::path(file).filename().string();
    const std::optional<std::int64_t> expiresAt = expiryFor(file, signedAt, expiresIn);
    std::string record;
    try {
      record = delivery::signFile(name, file, secret, signedAt, expiresAt);
    } catch (const std::invalid_argument& e) {
      fail(file + ": " + e.what(), 2);
    } catch (const std::runtime_error& e) {
      fail(e.what(), 2);
    }
    // Written whole under another name first: a CDN sync never picks up half a record.
    const std::string target = file + ".sig", temp = target + ".tmp";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << record;
      if (!out) fail("cannot write " + temp, 1);
    }
    fs::rename(temp, target, ec);
    if (ec) fail("cannot write " + target + ": " + ec.message(), 1);
    std::cout << target << "\n";
  }
}

}  // namespace

void addSignCommands(CLI::App& app) {
  auto secretFile = std::make_shared<std::string>("content_signing.key");
  auto force = std::make_shared<bool>(false);
  CLI::App* kg = app.add_subcommand("keygen", "Make an Ed25519 key pair for content signing: writes the secret key "
                                              "file and prints the public key (the content_public_key setting).");
  kg->add_option("--secret", *secretFile, "the secret key file to write")->capture_default_str();
  kg->add_flag("--force", *force, "replace an existing secret key file");
  kg->callback([secretFile, force] { keygen(*secretFile, *force); });

  auto key = std::make_shared<std::string>();
  auto files = std::make_shared<std::vector<std::string>>();
  auto expiresIn = std::make_shared<std::string>();
  auto signedAt = std::make_shared<std::string>();
  CLI::App* sg = app.add_subcommand("sign", "Sign content files for download: writes the signature record FILE.sig "
                                            "beside each FILE, over the file's name, size, SHA-512, signing time and "
                                            "expiry.");
  sg->add_option("--key", *key, "the secret key file made by luahost keygen")->required();
  sg->add_option("--expires-in", *expiresIn,
                 "days until the signatures expire, or never (default: 30 for version.txt, never for other files)");
  sg->add_option("--signed-at", *signedAt, "the signing time to record, as 2025-06-01T12:00:00Z (default: now)");
  sg->add_option("FILE", *files, "the files to sign (the server configuration, version.txt, update packages, "
                                  "hotfix archives)")
      ->required();
  sg->callback([key, files, expiresIn, signedAt] { sign(*key, *files, *expiresIn, *signedAt); });
}
