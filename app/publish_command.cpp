// `luahost publish`: turns two content trees into the next signed update on a CDN folder. The files
// added or changed between the shipped tree and the new one (compared by SHA-256) go into package
// N.zip, its line is appended to version.txt, hotfix folders become UPK archives, and everything is
// signed with the same code `luahost sign` uses. `luahost publish --verify` checks a CDN folder the
// way a player would before it is uploaded.
//
// Every check runs before the first write, so bad input writes nothing. The writes go in an order
// that keeps the folder valid at each step: packages and archives first (unlisted, so harmless), the
// list last. The list and its record are two files; both are staged whole and then renamed back to
// back, and a run interrupted between those two renames is finished by the next run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/commands.h"
#include "app/progress_bar.h"
#include "app/release_signing.h"
#include "delivery/content_signature.h"
#include "delivery/content_update.h"
#include "delivery/crash_point.h"
#include "delivery/upk_folder_change.h"
#include "engine/core/log.h"
#include "engine/web/zip_reader.h"
#include "engine/web/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using app::CommandFailure;

// Devices start on the content that ships with the application, version 3 until a package is
// applied: lines up to it describe that content and name no package on the CDN.
constexpr int kPackagedContentVersion = 3;
constexpr const char* kListHeader = "versionNum|zipName|isMandatory|zipSize|gameVersion";
// What the host keeps for itself at the top of the data folder: a package must not overwrite them.
bool isHostFile(const std::string& path) {
  static const std::set<std::string> names = {"version.txt", "version.txt.sig", "content_version.txt"};
  return names.contains(path);
}

[[noreturn]] void fail(const std::string& line, int status = 2) { throw CommandFailure{line, status}; }

struct PublishOptions {
  std::string from, to, cdn, key, gameVersion, expiresIn, verify;
  std::vector<std::string> hotfixes;
  bool mandatory = false, dryRun = false, quiet = false;
};

// One file of a content tree.
struct TreeFile {
  fs::path full;
  std::uint64_t size = 0;
};
using Tree = std::map<std::string, TreeFile>;  // by path relative to the tree's root, "/" separated

// Every regular file below `root`. A link, a special file, an unreadable folder or a name the update
// pipeline would refuse is an error naming it: the package must unpack on every device as it stands.
Tree scanTree(const fs::path& root, const std::string& role) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) fail(role + " " + root.string() + " is not a folder");
  Tree tree;
  try {
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      const fs::directory_entry& e = *it;
      const std::string rel = e.path().lexically_relative(root).generic_string();
      const fs::file_status st = e.symlink_status();
      if (fs::is_symlink(st)) fail(role + " holds a symbolic link, which the update pipeline refuses: " + rel);
      if (fs::is_directory(st)) continue;
      if (!fs::is_regular_file(st)) fail(role + " holds " + rel + ", which is not a regular file");
      if (!engine::ZipReader::safeEntryName(rel) || rel.find('\\') != std::string::npos)
        fail(role + " holds a path the update pipeline refuses: " + rel);
      tree[rel] = TreeFile{e.path(), e.file_size()};
    }
  } catch (const fs::filesystem_error& e) {
    fail(role + ": cannot read " + e.path1().string() + ": " + e.code().message());
  }
  return tree;
}

using Digest = std::array<unsigned char, 32>;

// The SHA-256 of a file, read in large blocks; an unreadable file is an error naming it.
Digest sha256Of(const fs::path& file, std::string& error) {
  Digest d{};
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + file.string() + ": " + std::strerror(errno);
    return d;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<unsigned char> block(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "cannot read " + file.string() + ": " + std::strerror(errno);
      break;
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  EVP_DigestFinal_ex(ctx.get(), d.data(), nullptr);
  return d;
}

struct Changes {
  std::vector<std::string> added, changed, removed, leftOut;
  std::uint64_t bytes = 0;  // of the files to pack, before compression
  bool empty() const { return added.empty() && changed.empty(); }
};

// What NEW adds and changes against OLD. Files of equal size are compared by SHA-256 on a few
// threads (the disk and the hash are the cost); a file whose size differs has changed, and only its
// readability is checked.
Changes compareTrees(const Tree& oldTree, const Tree& newTree, app::ProgressBar& bar) {
  Changes c;
  std::vector<std::pair<const TreeFile*, const TreeFile*>> toHash;
  std::vector<std::string> hashedPaths;
  for (const auto& [path, file] : newTree) {
    if (isHostFile(path)) {
      c.leftOut.push_back(path);
      continue;
    }
    const auto old = oldTree.find(path);
    if (old == oldTree.end()) {
      c.added.push_back(path);
    } else if (old->second.size != file.size) {
      c.changed.push_back(path);
    } else {
      toHash.emplace_back(&old->second, &file);
      hashedPaths.push_back(path);
    }
  }
  for (const auto& [path, file] : oldTree)
    if (!newTree.contains(path) && !isHostFile(path)) c.removed.push_back(path);

  std::uint64_t total = 0;
  for (const auto& [a, b] : toHash) total += a->size + b->size;
  std::vector<char> same(toHash.size(), 0);
  std::vector<std::string> errors(toHash.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> done{0};
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  {
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t)
      pool.emplace_back([&] {
        for (std::size_t i; (i = next.fetch_add(1)) < toHash.size();) {
          std::string error;
          const Digest a = sha256Of(toHash[i].first->full, error);
          const Digest b = error.empty() ? sha256Of(toHash[i].second->full, error) : Digest{};
          same[i] = error.empty() && a == b;
          errors[i] = std::move(error);
          done += toHash[i].first->size + toHash[i].second->size;
        }
      });
    if (bar.enabled())
      while (next.load() < toHash.size()) {
        bar.show(static_cast<std::int64_t>(total), static_cast<std::int64_t>(done.load()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
  }
  for (const std::string& e : errors)
    if (!e.empty()) fail(e);
  for (std::size_t i = 0; i < toHash.size(); ++i)
    if (!same[i]) c.changed.push_back(hashedPaths[i]);
  std::sort(c.changed.begin(), c.changed.end());
  // Files that are not hashed are read when packed: an unreadable one must stop the publish now.
  for (const auto* list : {&c.added, &c.changed})
    for (const std::string& path : *list) {
      const TreeFile& f = newTree.at(path);
      if (::access(f.full.c_str(), R_OK) != 0) fail("cannot read " + f.full.string() + ": " + std::strerror(errno));
      c.bytes += f.size;
    }
  return c;
}

// A game version as devices report it: four dotted decimal integers.
bool validGameVersion(const std::string& v) {
  int parts = 0;
  std::size_t digits = 0;
  for (char ch : v) {
    if (ch == '.') {
      if (digits == 0) return false;
      ++parts, digits = 0;
    } else if (ch >= '0' && ch <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  return digits > 0 && parts == 3;
}

// The CDN's version list: its lines as they stand and what the last one says.
struct VersionList {
  std::vector<std::string> lines;  // header included, trailing empty lines dropped
  int last = kPackagedContentVersion;
  std::string lastGameVersion;
  bool exists = false;
};

std::string readText(const fs::path& file, bool& ok) {
  std::ifstream in(file, std::ios::binary);
  ok = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

VersionList readVersionList(const fs::path& file) {
  VersionList list;
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    // A new CDN: lines 1 to 3 stand for the content that ships in the application, so that line k
    // describes package k from the first package on.
    list.lines.push_back(kListHeader);
    for (int v = 1; v <= kPackagedContentVersion; ++v)
      list.lines.push_back(std::to_string(v) + "|" + std::to_string(v) + "|0|0|");
    return list;
  }
  bool ok = false;
  const std::string text = readText(file, ok);
  if (!ok) fail("cannot read " + file.string());
  list.exists = true;
  list.lines = delivery::splitManifest(text);
  while (!list.lines.empty() && list.lines.back().empty()) list.lines.pop_back();
  if (list.lines.empty()) fail(file.string() + " is empty: it needs at least its header line");
  int previous = 0;
  for (std::size_t i = 1; i < list.lines.size(); ++i) {
    const std::string& line = list.lines[i];
    if (line.empty()) continue;
    const auto m = delivery::parseManifestLine(line);
    if (!m) fail(file.string() + " line " + std::to_string(i) + " does not parse: " + line);
    if (m->zipName <= previous)
      fail(file.string() + " line " + std::to_string(i) + " does not move the version forward: " + line);
    previous = m->zipName;
    list.last = m->zipName;
    if (!m->gameVersion.empty()) list.lastGameVersion = m->gameVersion;
  }
  return list;
}

struct Hotfix {
  std::string name;
  fs::path folder;
};

Hotfix parseHotfix(const std::string& arg) {
  const auto eq = arg.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size())
    fail("--hotfix takes NAME=FOLDER (for instance s12=hotfix/s12), not " + arg);
  Hotfix h{arg.substr(0, eq), arg.substr(eq + 1)};
  if (h.name.find_first_of("/\\|") != std::string::npos || h.name == "." || h.name == "..")
    fail("--hotfix: " + h.name + " is not an archive name (the name it is served under, without .upk)");
  scanTree(h.folder, "the hotfix folder " + h.name);
  return h;
}

std::string kilobytes(std::uint64_t bytes) {
  // Rounded up: the device refuses a package larger than its declared size.
  const double kb = std::ceil(static_cast<double>(bytes) * 100.0 / 1024.0) / 100.0;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", kb);
  return text;
}

void packChanges(const fs::path& archive, const fs::path& newRoot, const Changes& c, bool quiet) {
  try {
    engine::ZipWriter zip(archive);
    for (const auto* list : {&c.added, &c.changed})
      for (const std::string& path : *list) zip.addFile(path, newRoot / path);
    app::ProgressBar bar("packing", !quiet);
    zip.close(bar.enabled() ? engine::ZipWriter::Progress([&bar](double done) {
      bar.show(1000, static_cast<std::int64_t>(done * 1000));
    })
                            : engine::ZipWriter::Progress());
  } catch (const std::runtime_error& e) {
    fail(e.what(), 1);
  }
}

fs::path pendingList(const fs::path& cdn) { return cdn / "version.txt.tmp"; }
fs::path pendingRecord(const fs::path& cdn) { return cdn / "version.txt.sig.tmp"; }

// A run interrupted between the list's record and the list leaves the new list staged beside a
// record that already describes it: that run is finished (true). Staged files of a run interrupted
// earlier describe nothing that is served and are removed.
bool finishInterrupted(const fs::path& cdn) {
  std::error_code ec;
  const fs::path staged = pendingList(cdn);
  if (!fs::exists(staged, ec)) {
    fs::remove(pendingRecord(cdn), ec);
    return false;
  }
  bool ok = false;
  const std::string recordText = readText(cdn / "version.txt.sig", ok);
  const auto record = ok ? delivery::readSignatureRecord(recordText) : std::nullopt;
  if (record && record->file == "version.txt") {
    const std::string bytes = readText(staged, ok);
    std::array<std::uint8_t, 64> digest{};
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha512(), nullptr);
    if (ok && record->size == bytes.size() && record->sha512 == digest) {
      fs::rename(staged, cdn / "version.txt", ec);
      if (ec) fail("cannot write " + (cdn / "version.txt").string() + ": " + ec.message(), 1);
      return true;
    }
  }
  fs::remove(staged, ec);
  fs::remove(pendingRecord(cdn), ec);
  return false;
}

void publish(const PublishOptions& o) {
  // Checks first: nothing below writes until every input has been read and found good.
  if (o.from.empty() || o.to.empty() || o.cdn.empty() || o.key.empty())
    fail("publish needs --from OLD --to NEW --cdn DIR --key KEYFILE (or --verify DIR --key PUBKEY)");
  std::error_code ec;
  const fs::path oldRoot = o.from, newRoot = o.to, cdn = o.cdn;
  if (fs::exists(oldRoot, ec) && fs::exists(newRoot, ec) && fs::equivalent(oldRoot, newRoot, ec))
    fail("--from and --to name the same folder " + o.to + "; nothing to compare");
  const std::vector<std::uint8_t> secret = app::readSecretKey(o.key);
  const std::int64_t signedAt = delivery::ContentSignature::currentTime();
  const auto listExpiry = app::expiryFor("version.txt", signedAt, o.expiresIn);
  const auto fileExpiry = app::expiryFor("package", signedAt, o.expiresIn);
  if (fs::exists(cdn, ec) && !fs::is_directory(cdn, ec)) fail("--cdn " + o.cdn + " is not a folder");
  std::vector<Hotfix> hotfixes;
  for (const std::string& arg : o.hotfixes) hotfixes.push_back(parseHotfix(arg));

  const VersionList list = readVersionList(cdn / "version.txt");
  if (!o.dryRun && fs::is_directory(cdn, ec) && finishInterrupted(cdn)) {
    std::cout << "finished an interrupted publish: " << (cdn / "version.txt").string()
              << " now lists its package; run the command again for a new release\n";
    return;
  }
  const Tree oldTree = scanTree(oldRoot, "OLD");
  const Tree newTree = scanTree(newRoot, "NEW");
  Changes changes;
  {
    app::ProgressBar bar("comparing", !o.quiet);
    changes = compareTrees(oldTree, newTree, bar);
  }
  for (const std::string& path : changes.removed)
    std::cerr << "luahost: warning: " << path << " is gone from NEW, but an update cannot remove files: "
              << "devices keep it (see docs/deploy.md, removing files)\n";
  if (changes.empty() && hotfixes.empty())
    fail("nothing changed between " + o.from + " and " + o.to + " (no file added or changed); nothing published");

  const int version = list.last + 1;
  const std::string gameVersion = o.gameVersion.empty() ? list.lastGameVersion : o.gameVersion;
  if (!changes.empty() && gameVersion.empty())
    fail("--game-version is needed: " + (cdn / "version.txt").string() + " names no game version yet");
  if (!validGameVersion(gameVersion) && !changes.empty())
    fail("--game-version takes four dotted numbers such as 1.0.0.161, not " + gameVersion);
  const std::string packageName = std::to_string(version) + ".zip";

  const auto lineFor = [&](const fs::path& archive) {
    return std::to_string(version) + "|" + std::to_string(version) + "|" + (o.mandatory ? "1" : "0") + "|" +
           kilobytes(fs::file_size(archive)) + "|" + gameVersion;
  };

  if (o.dryRun) {
    for (const std::string& p : changes.added) std::cout << "added    " << p << "\n";
    for (const std::string& p : changes.changed) std::cout << "changed  " << p << "\n";
    for (const std::string& p : changes.removed) std::cout << "removed  " << p << " (stays on devices)\n";
    for (const std::string& p : changes.leftOut) std::cout << "left out " << p << " (the host keeps its own)\n";
    if (!changes.empty()) {
      // The size is the packed size: the package is made in a private temporary folder, never in the
      // CDN folder, and removed.
      const fs::path scratch = fs::temp_directory_path() / ("luahost-publish-" + std::to_string(::getpid()));
      fs::create_directories(scratch, ec);
      if (ec) fail("cannot create " + scratch.string() + ": " + ec.message(), 1);
      std::string line;
      std::uintmax_t packed = 0;
      try {
        packChanges(scratch / packageName, newRoot, changes, o.quiet);
        packed = fs::file_size(scratch / packageName);
        line = lineFor(scratch / packageName);
      } catch (...) {
        fs::remove_all(scratch, ec);
        throw;
      }
      fs::remove_all(scratch, ec);
      std::cout << "package  " << packageName << ": " << changes.added.size() + changes.changed.size() << " files, "
                << changes.bytes << " bytes, " << packed << " packed\n";
      std::cout << "line     " << line << "\n";
    }
    for (const Hotfix& h : hotfixes) std::cout << "hotfix   " << h.name << ".upk from " << h.folder.string() << "\n";
    return;
  }

  fs::create_directories(cdn, ec);
  if (ec) fail("cannot create " + o.cdn + ": " + ec.message(), 1);
  std::string newLine;
  if (!changes.empty()) {
    const fs::path archive = cdn / packageName;
    packChanges(archive, newRoot, changes, o.quiet);
    delivery::crashPoint("publish:package");
    app::writeFileWhole(archive.string() + ".sig",
                        app::signatureRecord(packageName, archive, secret, signedAt, fileExpiry));
    delivery::crashPoint("publish:package_record");
    newLine = lineFor(archive);
  }
  for (const Hotfix& h : hotfixes) {
    // Scripts fetch an archive by name, unlisted: its record goes out first, so a new archive is
    // never served unsigned.
    const fs::path archive = cdn / (h.name + ".upk"), staged = archive.string() + ".tmp";
    engine::log::setEnabled(false);
    try {
      delivery::UPKFolderChange::PackFolder(h.folder.string(), staged.string());
    } catch (const delivery::UpkError& e) {
      fail(e.what(), e.kind() == delivery::UpkError::Kind::BadArchive ? 2 : 1);
    }
    app::writeFileWhole(archive.string() + ".sig",
                        app::signatureRecord(h.name + ".upk", staged, secret, signedAt, fileExpiry));
    delivery::crashPoint("publish:hotfix_record");
    fs::rename(staged, archive, ec);
    if (ec) fail("cannot write " + archive.string() + ": " + ec.message(), 1);
    delivery::crashPoint("publish:hotfix");
    std::cout << "published " << archive.string() << "\n";
  }
  if (newLine.empty()) return;

  // The list and its record are staged whole, then renamed: the record first, the list last.
  std::string text;
  for (const std::string& line : list.lines) text += line + "\n";
  text += newLine + "\n";
  {
    std::ofstream out(pendingList(cdn), std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) fail("cannot write " + pendingList(cdn).string(), 1);
  }
  {
    const std::string record = app::signatureRecord("version.txt", pendingList(cdn), secret, signedAt, listExpiry);
    std::ofstream out(pendingRecord(cdn), std::ios::binary | std::ios::trunc);
    out << record;
    out.flush();
    if (!out) fail("cannot write " + pendingRecord(cdn).string(), 1);
  }
  delivery::crashPoint("publish:list_staged");
  fs::rename(pendingRecord(cdn), cdn / "version.txt.sig", ec);
  if (ec) fail("cannot write " + (cdn / "version.txt.sig").string() + ": " + ec.message(), 1);
  delivery::crashPoint("publish:list_record");
  fs::rename(pendingList(cdn), cdn / "version.txt", ec);
  if (ec) fail("cannot write " + (cdn / "version.txt").string() + ": " + ec.message(), 1);
  delivery::crashPoint("publish:list");

  std::cout << "published " << (cdn / packageName).string() << ": " << changes.added.size() << " added, "
            << changes.changed.size() << " changed, " << changes.removed.size() << " removed (kept on devices)\n";
  std::cout << "version.txt line " << newLine << "\n";
}

// The first problem of a CDN folder, as a player would meet it; empty when there is none.
std::string verify(const PublishOptions& o) {
  if (o.key.empty()) fail("--verify needs --key PUBKEY (a file holding the public key luahost keygen printed)");
  const std::vector<std::uint8_t> publicKey = app::readPublicKey(o.key);
  const delivery::ContentSignature signature(publicKey, false);
  const fs::path cdn = o.verify;
  std::error_code ec;
  if (!fs::is_directory(cdn, ec)) fail(o.verify + " is not a folder");
  const auto recordOf = [&](const fs::path& file) {
    bool ok = false;
    const std::string text = readText(file.string() + ".sig", ok);
    return ok ? text : std::string();
  };
  const fs::path listFile = cdn / "version.txt";
  bool ok = false;
  const std::string text = readText(listFile, ok);
  if (!ok) return listFile.string() + " is missing";
  const delivery::SignatureCheck listCheck = signature.checkFile("version.txt", listFile, recordOf(listFile), true);
  if (!listCheck.ok) {
    std::string problem = listFile.string() + ": " + listCheck.problem;
    if (fs::exists(pendingList(cdn), ec))
      problem += " (an interrupted publish left " + pendingList(cdn).filename().string() +
                 "; run the publish again to finish it)";
    return problem;
  }
  const std::vector<std::string> lines = delivery::splitManifest(text);
  int packages = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const auto m = delivery::parseManifestLine(lines[i]);
    if (!m) return listFile.string() + " line " + std::to_string(i) + " does not parse: " + lines[i];
    if (m->zipName <= kPackagedContentVersion) continue;
    const std::string name = std::to_string(m->zipName) + ".zip";
    const fs::path package = cdn / name;
    if (!fs::is_regular_file(package, ec))
      return listFile.string() + " line " + std::to_string(i) + " names " + name + ", which is missing";
    // The device accepts up to the declared size plus its slack; a package far smaller than declared
    // was not the one the line was written for.
    const double actual = static_cast<double>(fs::file_size(package, ec));
    const double declared = m->zipSize * 1024.0, slack = delivery::ContentUpdate::kPackageSlackBytes;
    if (actual > declared + slack || actual < declared - slack)
      return package.string() + " is " + std::to_string(static_cast<std::uint64_t>(actual)) +
             " bytes; line " + std::to_string(i) + " declares " + std::to_string(m->zipSize) + " KB";
    const delivery::SignatureCheck c = signature.checkFile(name, package, recordOf(package));
    if (!c.ok) return package.string() + ": " + c.problem;
    ++packages;
  }
  // Hotfix archives are fetched on their own: each needs its record too.
  std::vector<fs::path> archives;
  for (const auto& e : fs::directory_iterator(cdn, ec))
    if (e.path().extension() == ".upk") archives.push_back(e.path());
  std::sort(archives.begin(), archives.end());
  for (const fs::path& a : archives) {
    const delivery::SignatureCheck c = signature.checkFile(a.filename().string(), a, recordOf(a));
    if (!c.ok) return a.string() + ": " + c.problem;
  }
  std::cout << cdn.string() << ": version.txt lists " << packages << (packages == 1 ? " package" : " packages")
            << ", each present, of its declared size and signed";
  if (!archives.empty()) std::cout << "; " << archives.size() << " hotfix archives signed";
  std::cout << "; the list expires "
            << (listCheck.expiresAt ? delivery::formatUtc(*listCheck.expiresAt) : std::string("never")) << "\n";
  return {};
}

void run(const PublishOptions& o) {
  try {
    if (!o.verify.empty()) {
      const std::string problem = verify(o);
      if (!problem.empty()) fail(problem);
    } else {
      publish(o);
    }
  } catch (const CommandFailure& f) {
    std::cerr << "luahost: " << f.line << "\n";
    throw CLI::RuntimeError(f.status);
  }
}

}  // namespace

void addPublishCommand(CLI::App& app) {
  auto o = std::make_shared<PublishOptions>();
  CLI::App* cmd = app.add_subcommand(
      "publish", "Publish the next update: pack the files NEW adds or changes against OLD into the CDN folder's next "
                 "package N.zip, append its line to version.txt, pack hotfix folders into UPK archives, and sign "
                 "them all. With --verify DIR, check a CDN folder instead.");
  cmd->add_option("--from", o->from, "OLD: the content tree the last release shipped");
  cmd->add_option("--to", o->to, "NEW: the content tree to ship now");
  cmd->add_option("--cdn", o->cdn, "DIR: the CDN folder (version.txt, packages, archives, signatures)");
  cmd->add_option("--key", o->key,
                  "KEYFILE: the secret key file made by luahost keygen; with --verify, a file holding the public key");
  cmd->add_option("--game-version", o->gameVersion,
                  "the game version devices report with this package (default: the last line's)");
  cmd->add_flag("--mandatory", o->mandatory, "mark the package mandatory");
  cmd->add_option("--hotfix", o->hotfixes, "NAME=FOLDER: also pack FOLDER into the hotfix archive NAME.upk");
  cmd->add_option("--expires-in", o->expiresIn,
                  "days until the signatures expire, or never (default: 30 for version.txt, never for the rest)");
  cmd->add_flag("--dry-run", o->dryRun, "print what would be published and write nothing");
  cmd->add_flag("--quiet", o->quiet, "no progress bar");
  cmd->add_option("--verify", o->verify,
                  "DIR: check that every line of DIR/version.txt names a package that is there, of its declared "
                  "size and validly signed, and that the list's and the archives' signatures hold");
  cmd->callback([o] { run(*o); });
}
