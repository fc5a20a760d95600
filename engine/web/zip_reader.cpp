#include "engine/web/zip_reader.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <iterator>
#include <set>
#include <string_view>
#include <system_error>

namespace engine {
namespace fs = std::filesystem;

namespace {

std::mutex gateMutex;
std::function<bool(std::uint64_t)> writeGate;
std::function<int(const fs::path&)> renameGate;
std::atomic<std::uint64_t> writtenTotal{0};

int renameRefusal(const fs::path& target) {
  std::lock_guard lock(gateMutex);
  return renameGate ? renameGate(target) : 0;
}

// Names of what an unpack stages beside its targets: ".unzip-" and 16 hex digits, or ".unzip-bak-"
// and 16 hex digits for a kept old file.
bool isStagedName(std::string_view name) {
  const auto at = name.rfind(".unzip-");
  if (at == std::string_view::npos) return false;
  std::string_view tail = name.substr(at + 7);
  if (tail.starts_with("bak-")) tail.remove_prefix(4);
  return tail.size() == 16 && tail.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool gateAllows() {
  std::lock_guard lock(gateMutex);
  return !writeGate || writeGate(writtenTotal.load());
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string zipErrorText(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

ZipPtr openFile(const fs::path& archive, std::string& error) {
  std::error_code ec;
  // libzip reads an empty file as an empty archive; a package is never empty.
  if (fs::is_regular_file(archive, ec) && fs::file_size(archive, ec) == 0) {
    error = archive.string() + ": an empty file is not a zip archive";
    return nullptr;
  }
  int code = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!z) error = archive.string() + ": not a readable zip archive (" + zipErrorText(code) + ")";
  return ZipPtr(z);
}

ZipPtr openMemory(std::span<const std::uint8_t> bytes, std::string& error) {
  if (bytes.empty()) {
    error = "no bytes: not a zip archive";
    return nullptr;
  }
  zip_error_t e;
  zip_error_init(&e);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &e);
  if (!src) {
    error = std::string("cannot read the archive bytes: ") + zip_error_strerror(&e);
    zip_error_fini(&e);
    return nullptr;
  }
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &e);
  if (!z) {
    error = std::string("not a readable zip archive (") + zip_error_strerror(&e) + ")";
    zip_source_free(src);
  }
  zip_error_fini(&e);
  return ZipPtr(z);
}

bool isSymlinkEntry(zip_t* z, zip_uint64_t i) {
  zip_uint8_t os = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(z, i, 0, &os, &attr) != 0) return false;
  if (os != ZIP_OPSYS_UNIX) return false;
  const mode_t mode = static_cast<mode_t>(attr >> 16);
  return S_ISLNK(mode);
}

// True when `p` (lexically below `root`) stays inside `root` once the symbolic links already on disk
// are followed.
bool staysInside(const fs::path& root, const fs::path& p) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(p, ec);
  if (ec) return false;
  auto r = root.begin();
  auto q = real.begin();
  for (; r != root.end(); ++r, ++q) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (q == real.end() || *q != *r) return false;
  }
  return true;
}

struct Entry {
  zip_uint64_t index;
  std::string name;
  bool directory;
  // The file's bytes in the staging folder (empty for a folder entry).
  fs::path staged;
};

constexpr std::string_view kStagePrefix = ".unzip-stage-";

bool isHex16(std::string_view tail) {
  return tail.size() == 16 && tail.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string randomHex16() {
  static thread_local std::mt19937_64 rng(std::random_device{}());
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(rng()));
  return text;
}

// The folder checks: every entry stays inside `root` once the symbolic links already on disk are
// followed, and no target is in the way (a folder where the archive has a file, a file where it needs
// a folder). Empty when none fails.
std::string folderProblem(const fs::path& root, const std::vector<Entry>& entries) {
  std::error_code ec;
  for (const Entry& e : entries)
    if (!staysInside(root, root / fs::path(e.name).relative_path()))
      return "entry \"" + e.name + "\" would land outside " + root.string();
  std::set<std::string> fileTargets;
  for (const Entry& e : entries)
    if (!e.directory) fileTargets.insert(e.name);
  for (const Entry& e : entries) {
    const std::string_view bare = e.directory ? std::string_view(e.name).substr(0, e.name.size() - 1) : e.name;
    const fs::path rel = fs::path(bare).relative_path();
    const fs::path target = root / rel;
    if (!e.directory && fs::is_directory(fs::symlink_status(target, ec)))
      return "entry \"" + e.name + "\": a folder is in its place in " + root.string();
    fs::path ancestor = root;
    std::string prefix;
    for (auto part = rel.begin(); part != rel.end(); ++part) {
      if (std::next(part) == rel.end() && !e.directory) break;
      ancestor /= *part;
      prefix += (prefix.empty() ? "" : "/") + part->string();
      const auto st = fs::status(ancestor, ec);
      if (fileTargets.count(prefix) || (fs::exists(st) && !fs::is_directory(st)))
        return "entry \"" + e.name + "\" needs a folder where " + prefix + " is a file";
    }
  }
  return {};
}

}  // namespace

struct StagedUnzip::State {
  fs::path root;
  fs::path stageDir;
  std::vector<Entry> entries;
  std::uint64_t bytes = 0;
  std::string error;
  bool done = false;

  void dropStage() {
    std::error_code ignored;
    if (!stageDir.empty()) fs::remove_all(stageDir, ignored);
    stageDir.clear();
  }
};

namespace {

// Checks the archive and writes every file into a fresh staging folder inside `folder`.
StagedUnzip::State stage(zip_t* z, const fs::path& folder) {
  StagedUnzip::State st;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    st.error = "cannot create " + folder.string() + ": " + ec.message();
    return st;
  }
  st.root = fs::canonical(folder, ec);
  if (ec) {
    st.error = "cannot resolve " + folder.string() + ": " + ec.message();
    return st;
  }

  // Every entry is checked before anything is written, so a hostile archive changes nothing.
  const zip_int64_t count = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!raw) {
      st.error = "entry " + std::to_string(i) + " has no readable name";
      return st;
    }
    std::string name = raw;
    if (!ZipReader::safeEntryName(name)) {
      st.error = "unsafe entry path \"" + name + "\"";
      return st;
    }
    if (isSymlinkEntry(z, static_cast<zip_uint64_t>(i))) {
      st.error = "entry \"" + name + "\" is a symbolic link";
      return st;
    }
    const bool dir = name.back() == '/';
    st.entries.push_back({static_cast<zip_uint64_t>(i), std::move(name), dir, {}});
  }
  // What is in the way now stays in the way (an archive moved in later only adds files), so the
  // package is refused here rather than after its files were written out.
  if (std::string problem = folderProblem(st.root, st.entries); !problem.empty()) {
    st.error = std::move(problem);
    return st;
  }

  // Every file is written whole into the staging folder first: a full disk or a damaged entry leaves
  // the folder as it was. The staging folder is flat, so staging makes no folder the archive names.
  st.stageDir = st.root / (std::string(kStagePrefix) + randomHex16());
  if (!fs::create_directory(st.stageDir, ec) || ec) {
    st.error = "cannot write into " + st.root.string() + ": " + (ec ? ec.message() : "the staging folder exists");
    st.stageDir.clear();
    return st;
  }
  std::vector<char> buffer(256 * 1024);
  for (std::size_t k = 0; k < st.entries.size(); ++k) {
    Entry& e = st.entries[k];
    if (e.directory) continue;
    ZipFilePtr in(zip_fopen_index(z, e.index, 0));
    if (!in) {
      st.error = "cannot read entry \"" + e.name + "\": " + zip_strerror(z);
      st.dropStage();
      return st;
    }
    const fs::path target = st.root / fs::path(e.name).relative_path();
    e.staged = st.stageDir / std::to_string(k);
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(e.staged.c_str(), "wb"));
    if (!out) {
      st.error = "cannot write " + target.string() + ": " + std::strerror(errno);
      st.dropStage();
      return st;
    }
    std::string failure;
    for (;;) {
      const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
      if (n < 0) {
        failure = "entry \"" + e.name + "\" is damaged: " + zip_file_strerror(in.get());
        break;
      }
      if (n == 0) break;
      if (!ZipReader::writeAllowed(static_cast<std::uint64_t>(n))) {
        failure = "cannot write " + target.string() + ": " + std::strerror(ENOSPC);
        break;
      }
      if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), out.get()) != static_cast<std::size_t>(n)) {
        failure = "cannot write " + target.string() + ": " + std::strerror(errno);
        break;
      }
      st.bytes += static_cast<std::uint64_t>(n);
    }
    // A full disk often shows only when the buffered bytes are flushed.
    if (failure.empty() && (std::fflush(out.get()) != 0 || std::ferror(out.get())))
      failure = "cannot write " + target.string() + ": " + std::strerror(errno);
    std::FILE* f = out.release();
    if (std::fclose(f) != 0 && failure.empty())
      failure = "cannot write " + target.string() + ": " + std::strerror(errno);
    if (!failure.empty()) {
      st.error = std::move(failure);
      st.dropStage();
      return st;
    }
  }
  return st;
}

// Moves the staged files into place. What each rename replaces is kept (a second link, or the old
// file moved aside) until all of them succeeded, so a rename that fails half-way (a full disk, a file
// that cannot be replaced) puts every earlier file back and the folder shows the old content whole.
UnzipResult moveIntoPlace(StagedUnzip::State& st, const ZipReader::FileDone& afterFile) {
  UnzipResult result;
  std::error_code ec;
  // Another archive may have been moved in since this one was staged.
  if (std::string problem = folderProblem(st.root, st.entries); !problem.empty()) {
    result.error = std::move(problem);
    return result;
  }
  // Folders made for the package, so that a refused package takes them away again.
  std::vector<fs::path> madeFolders;
  auto makeFolders = [&madeFolders](const fs::path& folder, std::error_code& error) {
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, error)); p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    fs::create_directories(folder, error);
    if (!error) madeFolders.insert(madeFolders.end(), missing.rbegin(), missing.rend());
  };
  auto dropMadeFolders = [&madeFolders] {
    std::error_code ignored;
    // Deepest first; a folder that holds anything else stays.
    for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) fs::remove(*it, ignored);
  };
  for (const Entry& e : st.entries) {
    const fs::path target = st.root / fs::path(e.name).relative_path();
    const fs::path folder = e.directory ? target : target.parent_path();
    makeFolders(folder, ec);
    if (ec) {
      result.error = "cannot create " + folder.string() + ": " + ec.message();
      dropMadeFolders();
      return result;
    }
  }

  struct Replaced {
    fs::path target, backup;
    const Entry* entry;
  };
  std::vector<Replaced> done;
  std::string failure;
  for (const Entry& e : st.entries) {
    if (e.directory) continue;
    const fs::path target = st.root / fs::path(e.name).relative_path();
    fs::path backup;
    if (fs::exists(fs::symlink_status(target, ec))) {
      backup = target.parent_path() / (target.filename().string() + ".unzip-bak-" + randomHex16());
      if (::link(target.c_str(), backup.c_str()) != 0 && ::rename(target.c_str(), backup.c_str()) != 0) {
        failure = "cannot keep " + target.string() + " while it is replaced: " + std::strerror(errno);
        break;
      }
    }
    const int refused = renameRefusal(target);
    if (refused != 0 || ::rename(e.staged.c_str(), target.c_str()) != 0) {
      failure = "cannot move " + target.string() + " into place: " + std::strerror(refused ? refused : errno);
      // The old file goes back at once when it was moved aside rather than linked.
      if (!backup.empty() && !fs::exists(fs::symlink_status(target, ec))) ::rename(backup.c_str(), target.c_str());
      else if (!backup.empty()) ::unlink(backup.c_str());
      break;
    }
    done.push_back({target, backup, &e});
  }
  if (!failure.empty()) {
    result.error = std::move(failure);
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      const bool back = it->backup.empty() ? ::unlink(it->target.c_str()) == 0
                                           : ::rename(it->backup.c_str(), it->target.c_str()) == 0;
      if (!back) {
        result.unchanged = false;
        result.error += "; and " + it->target.string() + " cannot be put back: " + std::strerror(errno);
      }
    }
    if (result.unchanged) dropMadeFolders();
    return result;
  }
  for (const Replaced& r : done) {
    if (!r.backup.empty()) ::unlink(r.backup.c_str());
    ++result.files;
    if (afterFile) afterFile(r.entry->name);
  }
  result.bytes = st.bytes;
  result.ok = true;
  return result;
}

}  // namespace

bool ZipReader::safeEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

StagedUnzip::StagedUnzip() = default;
StagedUnzip::StagedUnzip(StagedUnzip&&) noexcept = default;
StagedUnzip& StagedUnzip::operator=(StagedUnzip&& o) noexcept {
  if (this != &o) {
    if (state_) state_->dropStage();
    state_ = std::move(o.state_);
  }
  return *this;
}
StagedUnzip::~StagedUnzip() {
  if (state_) state_->dropStage();
}

bool StagedUnzip::ok() const { return state_ && state_->error.empty() && !state_->done; }

const std::string& StagedUnzip::error() const {
  static const std::string nothing = "nothing is staged";
  return state_ ? state_->error : nothing;
}

UnzipResult StagedUnzip::commit(const FileDone& afterFile) {
  UnzipResult result;
  if (!state_ || state_->done) {
    result.error = state_ ? "the archive was moved into place already" : error();
    return result;
  }
  if (!state_->error.empty()) {
    result.error = state_->error;
    return result;
  }
  state_->done = true;
  result = moveIntoPlace(*state_, afterFile);
  // What was not moved in (all of it, after a failure) goes with the staging folder.
  state_->dropStage();
  return result;
}

StagedUnzip ZipReader::stageFile(const fs::path& archive, const fs::path& folder) {
  StagedUnzip staged;
  staged.state_ = std::make_unique<StagedUnzip::State>();
  ZipPtr z = openFile(archive, staged.state_->error);
  if (z) *staged.state_ = stage(z.get(), folder);
  return staged;
}

StagedUnzip ZipReader::stageMemory(std::span<const std::uint8_t> bytes, const fs::path& folder) {
  StagedUnzip staged;
  staged.state_ = std::make_unique<StagedUnzip::State>();
  ZipPtr z = openMemory(bytes, staged.state_->error);
  if (z) *staged.state_ = stage(z.get(), folder);
  return staged;
}

UnzipResult ZipReader::unzipFile(const fs::path& archive, const fs::path& folder, const FileDone& afterFile) {
  return stageFile(archive, folder).commit(afterFile);
}

UnzipResult ZipReader::unzipMemory(std::span<const std::uint8_t> bytes, const fs::path& folder,
                                   const FileDone& afterFile) {
  return stageMemory(bytes, folder).commit(afterFile);
}

std::vector<std::string> ZipReader::entryNames(const fs::path& archive, std::string& error) {
  std::vector<std::string> names;
  ZipPtr z = openFile(archive, error);
  if (!z) return names;
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i)
    if (const char* n = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)) names.emplace_back(n);
  return names;
}

bool ZipReader::writeAllowed(std::uint64_t bytes) {
  if (!gateAllows()) return false;
  writtenTotal += bytes;
  return true;
}

void ZipReader::setRenameGate(std::function<int(const fs::path& target)> gate) {
  std::lock_guard lock(gateMutex);
  renameGate = std::move(gate);
}

std::size_t ZipReader::removeStagingFolders(const fs::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    if (!name.starts_with(kStagePrefix) || !isHex16(std::string_view(name).substr(kStagePrefix.size())) ||
        !it->is_directory(kind) || it->is_symlink(kind))
      continue;
    std::error_code gone;
    for (fs::recursive_directory_iterator f(it->path(), gone), fend; !gone && f != fend; f.increment(gone))
      removed += f->is_regular_file(kind);
    fs::remove_all(it->path(), gone);
  }
  return removed;
}

std::size_t ZipReader::removeStaged(const fs::path& folder) {
  std::size_t removed = removeStagingFolders(folder);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_regular_file(kind) || !isStagedName(it->path().filename().string())) continue;
    std::error_code gone;
    if (fs::remove(it->path(), gone)) ++removed;
  }
  return removed;
}

void ZipReader::setWriteGate(std::function<bool(std::uint64_t)> gate) {
  std::lock_guard lock(gateMutex);
  writeGate = std::move(gate);
}

}  // namespace engine
