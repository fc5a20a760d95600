// `luahost keygen` and `luahost sign`: the release side of content signatures. keygen makes an
// Ed25519 key pair (the secret key file stays with the release team; the public key goes into the
// settings as content_public_key); sign writes FILE.sig beside each file.
#include <sys/stat.h>

#include <filesystem>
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

void sign(const std::string& keyFile, const std::vector<std::string>& files) {
  bool ok = false;
  const std::string keyText = readAll(keyFile, ok);
  if (!ok) fail("cannot read the key file " + keyFile, 2);
  std::vector<std::uint8_t> secret;
  if (!delivery::decodeBase64(keyText, secret) || secret.size() != 64)
    fail(keyFile + " does not hold a secret key made by luahost keygen", 2);
  for (const std::string& file : files) {
    const std::string bytes = readAll(file, ok);
    if (!ok) fail("cannot read " + file, 2);
    // The name signed is the one the file is served under: its last path segment.
    const std::string name = fs::path(file).filename().string();
    const std::string sig = delivery::signContent(
        name, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), secret);
    std::ofstream out(file + ".sig", std::ios::binary | std::ios::trunc);
    out << sig << "\n";
    if (!out) fail("cannot write " + file + ".sig", 1);
    std::cout << file << ".sig\n";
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
  CLI::App* sg = app.add_subcommand("sign", "Sign content files for download: writes FILE.sig beside each FILE, over "
                                            "the file's name and bytes.");
  sg->add_option("--key", *key, "the secret key file made by luahost keygen")->required();
  sg->add_option("FILE", *files, "the files to sign (version.txt, update packages)")->required();
  sg->callback([key, files] { sign(*key, *files); });
}
