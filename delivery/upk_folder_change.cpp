#include "delivery/upk_folder_change.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/value.h"
#include "engine/core/world.h"
#include "frame/event_manager.h"
#include "frame/facade.h"

namespace delivery {

namespace fs = std::filesystem;

namespace {

// Progress is reported per chunk of this many bytes of one file, whatever the I/O block size is.
constexpr std::int64_t kChunk = 1024;
// File I/O moves this much at a time; a multiple of kChunk.
constexpr std::size_t kBlock = 1 << 20;
constexpr std::int64_t kEntryHeader = 16;
// No stored path of a real tree comes near this; a larger length is a broken or hostile table.
constexpr std::int32_t kMaxPathLength = 4096;
constexpr std::int64_t kMaxArchive = std::numeric_limits<std::int32_t>::max();
// The longest file name the file systems we write to take, and the most a temporary name (below)
// adds to a file's own name: ".", ".upk-", a pid of up to 7 digits, "-" and a counter of up to 10.
constexpr std::size_t kMaxNameLength = 255;
constexpr std::size_t kTempNameExtra = 24;

[[noreturn]] void bad(const std::string& archive, const std::string& why) {
  throw UpkError(UpkError::Kind::BadArchive, "bad UPK archive " + archive + ": " + why);
}

[[noreturn]] void ioFailure(const std::string& what, const std::string& path, int err = errno) {
  throw UpkError(UpkError::Kind::Io, what + " " + path + ": " + std::strerror(err));
}

// An open file descriptor, closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now, so that a failed close (a late write error) is seen.
  int close() { return ::close(std::exchange(fd_, -1)); }
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

// A file written under a temporary name beside its final one and renamed there when complete; removed
// if it is dropped before that, so a failure never leaves a partial file under the final name.
class PendingFile {
 public:
  explicit PendingFile(fs::path target) : target_(std::move(target)) {
    static std::atomic<unsigned> counter{0};
    const std::string name = "." + target_.filename().string() + ".upk-" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter.fetch_add(1));
    temp_ = target_.parent_path() / name;
    fd_ = Fd(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd_) ioFailure("cannot create", temp_.string());
  }
  ~PendingFile() {
    if (!committed_) {
      fd_.reset();
      ::unlink(temp_.c_str());
    }
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  int fd() const { return fd_.get(); }
  void commit() {
    if (fd_.close() != 0) ioFailure("cannot write", temp_.string());
    if (::rename(temp_.c_str(), target_.c_str()) != 0) ioFailure("cannot rename to", target_.string());
    committed_ = true;
  }

 private:
  fs::path target_;
  fs::path temp_;
  Fd fd_;
  bool committed_ = false;
};

// Emits the reports of one file's chunks that end in (before, after]: every multiple of kChunk below
// `after`, and `after` itself when it closes a chunk or the file.
void reportChunks(const CodeProgress& progress, std::int64_t total, std::int64_t base, std::int64_t before,
                  std::int64_t after, std::int64_t fileSize) {
  if (!progress) return;
  for (std::int64_t x = (before / kChunk + 1) * kChunk; x < after; x += kChunk)
    progress.SetProgressPercent(total, base + x);
  if (after % kChunk == 0 || after == fileSize) progress.SetProgressPercent(total, base + after);
}

void writeAll(int fd, const char* data, std::size_t n, const std::string& path) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      ioFailure("cannot write", path);
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Copies `size` bytes from `in` (at `inOffset`, or its position when negative) to the end of `out`,
// calling onBlock(before, after) after each block. Uses the kernel's copy when the files allow it.
template <class OnBlock>
void copyBytes(int in, std::int64_t inOffset, int out, std::int64_t size, std::vector<char>& buffer,
               const std::string& inName, const std::string& outName, OnBlock&& onBlock) {
  std::int64_t done = 0;
  bool kernelCopy = true;
  while (done < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(size - done, kBlock));
    ssize_t n = -1;
    if (kernelCopy) {
      loff_t off = inOffset + done;
      n = ::copy_file_range(in, inOffset >= 0 ? &off : nullptr, out, nullptr, want, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF)) {
        kernelCopy = false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ioFailure("cannot copy", inName + " to " + outName);
    } else {
      if (buffer.empty()) buffer.resize(kBlock);
      n = inOffset >= 0 ? ::pread(in, buffer.data(), want, inOffset + done) : ::read(in, buffer.data(), want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ioFailure("cannot read", inName);
      if (n > 0) writeAll(out, buffer.data(), static_cast<std::size_t>(n), outName);
    }
    if (n == 0) throw UpkError(UpkError::Kind::Io, "unexpected end of " + inName);
    onBlock(done, done + n);
    done += n;
  }
}

std::string slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

bool hasExtension(const fs::path& p, std::string_view ext) { return p.extension().string() == ext; }

// The stored path of `file` (absolute, normal). Its folder D, and P the folder above D (for ".lua"
// two levels higher still): the stored path is `file` without P + "/"; other files then get their
// own first folder in front again, so that dropping one level on unpack gives back folder/name.
std::string storedPath(const fs::path& file) {
  fs::path p = file.parent_path().parent_path();
  if (hasExtension(file, ".lua")) p = p.parent_path().parent_path();
  const std::string f = slashes(file.string());
  std::string prefix = slashes(p.string());
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  std::string stored = f.compare(0, prefix.size(), prefix) == 0 ? f.substr(prefix.size()) : f;
  if (!hasExtension(file, ".lua")) {
    const auto slash = stored.rfind('/');
    if (slash != std::string::npos) stored = stored.substr(0, slash) + "/" + stored;
  }
  return stored;
}

struct PackItem {
  fs::path file;
  OneFileInfor entry;
};

void putInt(std::string& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
}

std::int32_t getInt(const unsigned char* p) {
  const std::uint32_t u = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                          std::uint32_t(p[3]) << 24;
  return static_cast<std::int32_t>(u);
}

void pack(const std::string& inpath, const std::string& outpath, const CodeProgress& progress) {
  engine::log::info("遍历文件夹 {}", inpath);
  std::error_code ec;
  const fs::path root = fs::absolute(inpath, ec).lexically_normal();
  if (ec || !fs::is_directory(root, ec)) throw UpkError(UpkError::Kind::Io, "not a folder: " + inpath);

  std::vector<PackItem> items;
  std::int64_t total = 0, tableEnd = 4;
  fs::recursive_directory_iterator it(root, ec), end;
  if (ec) ioFailure("cannot walk", inpath, ec.value());
  for (; it != end; it.increment(ec)) {
    if (ec) ioFailure("cannot walk", inpath, ec.value());
    // Folders are walked (a link to a folder is not followed, so the walk stays inside `inpath`);
    // every other entry must be a file that can be read.
    std::error_code kindError;
    if (it->is_directory(kindError) || hasExtension(it->path(), ".meta")) continue;
    const fs::path file = it->path();
    // Each file is opened once now, so an unreadable one stops packing before anything is written. A
    // dangling link fails to open; a pipe or device opens (without blocking) but is no file.
    Fd probe(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!probe || ::fstat(probe.get(), &st) != 0) {
      const int err = errno;
      engine::log::error("读取文件失败 ： {}", slashes(file.string()));
      ioFailure("cannot read", file.string(), err);
    }
    if (!S_ISREG(st.st_mode)) {
      engine::log::error("读取文件失败 ： {}", slashes(file.string()));
      throw UpkError(UpkError::Kind::Io, "cannot read " + file.string() + ": not a regular file");
    }
    PackItem item{file, {}};
    item.entry.id = static_cast<std::int32_t>(items.size());
    item.entry.path = storedPath(file);
    if (item.entry.path.size() > static_cast<std::size_t>(kMaxPathLength))
      throw UpkError(UpkError::Kind::Io, "path too long for an archive: " + file.string());
    // Such a name packs, but the unpacker's temporary name for it would be too long to create.
    if (file.filename().string().size() + kTempNameExtra > kMaxNameLength)
      throw UpkError(UpkError::Kind::Io, "file name too long to unpack (at most " + std::to_string(kMaxNameLength - kTempNameExtra) +
                                             " bytes): " + file.string());
    item.entry.pathLength = static_cast<std::int32_t>(item.entry.path.size());
    total += st.st_size;
    tableEnd += kEntryHeader + item.entry.pathLength;
    if (total + tableEnd > kMaxArchive) throw UpkError(UpkError::Kind::Io, "folder too large for one archive (2 GiB): " + inpath);
    item.entry.size = static_cast<std::int32_t>(st.st_size);
    engine::log::info("{} : {} 文件大小: {}", item.entry.id, item.entry.path, item.entry.size);
    items.push_back(std::move(item));
  }
  engine::log::info("文件数量 : {}", items.size());
  engine::log::info("文件总大小 : {}", total);

  // The offsets follow from the sizes: the data start right after the table, in id order.
  std::string head;
  head.reserve(static_cast<std::size_t>(tableEnd));
  putInt(head, static_cast<std::int32_t>(items.size()));
  std::int64_t pos = tableEnd;
  for (auto& item : items) {
    item.entry.startPos = static_cast<std::int32_t>(pos);
    pos += item.entry.size;
    putInt(head, item.entry.id);
    putInt(head, item.entry.startPos);
    putInt(head, item.entry.size);
    putInt(head, item.entry.pathLength);
    head += item.entry.path;
  }

  const fs::path target = fs::absolute(outpath, ec);
  PendingFile out(target);
  writeAll(out.fd(), head.data(), head.size(), outpath);
  std::vector<char> buffer;
  std::int64_t written = 0;
  for (const auto& item : items) {
    Fd in(::open(item.file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in) {
      const int err = errno;
      engine::log::error("读取文件失败 ： {}", slashes(item.file.string()));
      ioFailure("cannot read", item.file.string(), err);
    }
    const std::int64_t size = item.entry.size;
    copyBytes(in.get(), 0, out.fd(), size, buffer, item.file.string(), outpath,
              [&](std::int64_t before, std::int64_t after) { reportChunks(progress, total, written, before, after, size); });
    written += size;
  }
  out.commit();
  engine::log::info("打包完成");
}

// Checks one unpacked path: relative, no empty, "." or ".." part, no NUL.
bool safeRelative(const std::string& p) {
  if (p.empty() || p.front() == '/' || p.back() == '/' || p.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  while (start <= p.size()) {
    const auto slash = std::min(p.find('/', start), p.size());
    const std::string_view part(p.data() + start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

bool inside(const fs::path& path, const fs::path& root) {
  auto r = root.begin(), p = path.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return true;
}

struct Table {
  std::vector<OneFileInfor> entries;  // in table order, stored paths
  std::int64_t total = 0;
};

Table readTable(int fd, const std::string& archive) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) ioFailure("cannot read", archive);
  const std::int64_t fileSize = st.st_size;
  if (fileSize < 4) bad(archive, "truncated (" + std::to_string(fileSize) + " bytes, no entry count)");
  if (fileSize > kMaxArchive) bad(archive, "larger than 2 GiB");
  // The table is read whole; it holds no file contents.
  unsigned char countBytes[4];
  if (::pread(fd, countBytes, 4, 0) != 4) ioFailure("cannot read", archive);
  const std::int32_t count = getInt(countBytes);
  engine::log::info("filecount={}", count);
  if (count < 0) bad(archive, "negative entry count " + std::to_string(count));
  if (count > (fileSize - 4) / kEntryHeader)
    bad(archive, "entry count " + std::to_string(count) + " larger than a " + std::to_string(fileSize) + "-byte file can hold");

  Table t;
  t.entries.reserve(static_cast<std::size_t>(count));
  std::vector<bool> seen(static_cast<std::size_t>(count), false);
  std::int64_t pos = 4;
  for (std::int32_t i = 0; i < count; ++i) {
    unsigned char h[kEntryHeader];
    if (pos + kEntryHeader > fileSize) bad(archive, "table truncated at entry " + std::to_string(i));
    if (::pread(fd, h, kEntryHeader, pos) != kEntryHeader) ioFailure("cannot read", archive);
    OneFileInfor e;
    e.id = getInt(h);
    e.startPos = getInt(h + 4);
    e.size = getInt(h + 8);
    e.pathLength = getInt(h + 12);
    const std::string where = "entry " + std::to_string(i);
    if (e.pathLength <= 0 || e.pathLength > kMaxPathLength)
      bad(archive, where + " has path length " + std::to_string(e.pathLength));
    if (pos + kEntryHeader + e.pathLength > fileSize) bad(archive, "table truncated at " + where);
    e.path.resize(static_cast<std::size_t>(e.pathLength));
    if (::pread(fd, e.path.data(), e.path.size(), pos + kEntryHeader) != e.pathLength) ioFailure("cannot read", archive);
    pos += kEntryHeader + e.pathLength;
    if (e.id < 0 || e.id >= count) bad(archive, where + " has id " + std::to_string(e.id) + " outside 0.." + std::to_string(count - 1));
    if (seen[static_cast<std::size_t>(e.id)]) bad(archive, "duplicate id " + std::to_string(e.id));
    seen[static_cast<std::size_t>(e.id)] = true;
    if (e.size < 0) bad(archive, where + " has negative size " + std::to_string(e.size));
    t.entries.push_back(std::move(e));
  }
  // The data follow the table back to back, in entry order, and end the file.
  std::int64_t expect = pos;
  for (std::size_t i = 0; i < t.entries.size(); ++i) {
    const auto& e = t.entries[i];
    if (e.startPos != expect)
      bad(archive, "entry " + std::to_string(i) + " starts at " + std::to_string(e.startPos) + ", expected " + std::to_string(expect));
    expect += e.size;
    if (expect > fileSize) bad(archive, "entry " + std::to_string(i) + " runs past the end of the file");
  }
  if (expect != fileSize)
    bad(archive, std::to_string(fileSize - expect) + " bytes after the last entry's data");
  for (const auto& e : t.entries) t.total += e.size;
  return t;
}

// Every unpacked path must stay inside `folder`: relative, no "..", no file where another entry needs
// a folder, and no link already in the folder that leads outside it.
void checkTargets(const Table& t, const fs::path& folder, const std::string& archive) {
  std::unordered_set<std::string> files, dirs;
  for (const auto& e : t.entries) {
    const std::string p = UPKFolderChange::UnpackedPath(e.path);
    if (!safeRelative(p)) bad(archive, "entry " + std::to_string(e.id) + " has unsafe path \"" + p + "\"");
    files.insert(p);
    for (auto slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1)) dirs.insert(p.substr(0, slash));
  }
  for (const auto& d : dirs)
    if (files.count(d)) bad(archive, "\"" + d + "\" is both a file and a folder");

  std::error_code ec;
  if (!fs::exists(folder, ec)) return;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) ioFailure("cannot resolve", folder.string(), ec.value());
  auto escapes = [&](const std::string& rel) {
    const fs::path p = folder / rel;
    const auto s = fs::symlink_status(p, ec);
    if (ec || !fs::is_symlink(s)) return false;
    const fs::path resolved = fs::weakly_canonical(p, ec);
    return ec || !inside(resolved, root);
  };
  for (const auto& d : dirs)
    if (escapes(d)) bad(archive, "folder \"" + d + "\" is a link out of " + folder.string());
  for (const auto& f : files)
    if (escapes(f)) bad(archive, "file \"" + f + "\" is a link out of " + folder.string());
}

void postCompletion(engine::World* world, const std::string& gameVersion, const std::string& isLastZip) {
  int version = 0;
  const auto [ptr, err] = std::from_chars(gameVersion.data(), gameVersion.data() + gameVersion.size(), version);
  if (err != std::errc{} || ptr != gameVersion.data() + gameVersion.size()) {
    engine::log::error("UPK unpack: game version \"{}\" is not an integer; no completion event", gameVersion);
    return;
  }
  if (!world) {
    engine::log::error("UPK unpack: no main thread to report the completion of game version {} to", gameVersion);
    return;
  }
  const std::string name = version <= 1000 ? "UnzipSceneHotfix" : "UnzipActivity";
  world->mainThread().post([name, gameVersion, isLastZip] {
    auto* bus = frame::AppFacade::Instance().GetManager<frame::EventManager>("EventManager");
    if (!bus) {
      engine::log::warn("UPK unpack: no EventManager filed; {} not dispatched", name);
      return;
    }
    bus->Dispatch(name, engine::ValueList{engine::Value(gameVersion), engine::Value(isLastZip)});
  });
}

// The output folder and the two values the text form "folder|gameVersion|isLastZip" carries. The
// values are split off from the right, so a folder whose path holds "|" stays whole.
struct Destination {
  std::string folder, gameVersion, isLastZip;
};

Destination splitDestination(const std::string& outpath) {
  Destination d{outpath, "", ""};
  const auto last = outpath.rfind('|');
  if (last == std::string::npos) return d;
  const auto before = last == 0 ? std::string::npos : outpath.rfind('|', last - 1);
  if (before == std::string::npos) {
    d.folder = outpath.substr(0, last);
    d.gameVersion = outpath.substr(last + 1);
    return d;
  }
  d.folder = outpath.substr(0, before);
  d.gameVersion = outpath.substr(before + 1, last - before - 1);
  d.isLastZip = outpath.substr(last + 1);
  return d;
}

void unpack(const std::string& archive, const Destination& to, const CodeProgress& progress, bool deleteArchive,
            engine::World* world) {
  const std::string& folderText = to.folder;
  const std::string& gameVersion = to.gameVersion;
  const std::string& isLastZip = to.isLastZip;
  Fd in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) ioFailure("cannot open", archive);
  const Table t = readTable(in.get(), archive);
  for (const auto& e : t.entries)
    engine::log::info("id={} startPos={} size={} pathLength={} path={}", e.id, e.startPos, e.size, e.pathLength,
                      UPKFolderChange::UnpackedPath(e.path));
  const fs::path folder(folderText);
  checkTargets(t, folder, archive);

  std::vector<char> buffer;
  std::int64_t copied = 0;
  std::error_code ec;
  for (const auto& e : t.entries) {
    const std::string rel = UPKFolderChange::UnpackedPath(e.path);
    const fs::path target = folder / rel;
    fs::create_directories(target.parent_path(), ec);
    if (ec) ioFailure("cannot create folder", target.parent_path().string(), ec.value());
    PendingFile out(target);
    const std::int64_t size = e.size;
    copyBytes(in.get(), e.startPos, out.fd(), size, buffer, archive, target.string(),
              [&](std::int64_t before, std::int64_t after) { reportChunks(progress, t.total, copied, before, after, size); });
    out.commit();
    copied += size;
  }
  in.reset();
  if (!gameVersion.empty()) postCompletion(world, gameVersion, isLastZip);
  engine::log::info("解包完成");
  if (deleteArchive) {
    if (::unlink(archive.c_str()) != 0) ioFailure("cannot delete", archive);
    engine::log::info("删除热更UPK");
  }
}

// The worker threads of the asynchronous forms. Each is kept until joined: finished ones when the
// next starts, the rest by WaitForWorkers or when the process exits.
class Workers {
 public:
  // The logger is made first so that it outlives the workers joined at exit, which may still log.
  Workers() { engine::log::get(); }
  ~Workers() { joinAll(); }
  void start(std::function<void()> job) {
    std::list<Worker> finished;
    {
      std::lock_guard lock(mutex_);
      for (auto it = workers_.begin(); it != workers_.end();) {
        auto next = std::next(it);
        if (it->done->load()) finished.splice(finished.end(), workers_, it);
        it = next;
      }
      auto done = std::make_shared<std::atomic<bool>>(false);
      // A fixed-step run keeps to real time while the job runs.
      engine::World* world = engine::World::currentOrNull();
      workers_.push_back({std::thread([job = std::move(job), done,
                                       inFlight = world ? world->trackWork() : engine::World::WorkInFlight()]() mutable {
                            job();
                            inFlight.reset();
                            done->store(true);
                          }),
                          done});
    }
    for (auto& w : finished) w.thread.join();
  }
  void joinAll() {
    std::list<Worker> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(workers_);
    }
    for (auto& w : all) w.thread.join();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::list<Worker> workers_;
};

Workers& workers() {
  static Workers w;
  return w;
}

// Failures on a worker have no caller to reach: they are logged there.
bool runLogged(const char* what, const std::function<void()>& job) {
  try {
    job();
    return true;
  } catch (const std::exception& e) {
    engine::log::error("UPK {} failed: {}", what, e.what());
    return false;
  }
}

// Scripts waiting for a hotfix package would otherwise wait for ever: they hear the hotfix error.
void postFailure(engine::World* world) {
  if (!world) return;
  world->mainThread().post([] {
    if (auto* bus = frame::AppFacade::Instance().GetManager<frame::EventManager>("EventManager"))
      bus->Dispatch("UpdateSceneHotfixError", engine::ValueList{});
  });
}

}  // namespace

std::string UPKFolderChange::UnpackedPath(const std::string& storedPath) {
  const auto slash = storedPath.find('/');
  return slash == std::string::npos ? storedPath : storedPath.substr(slash + 1);
}

void UPKFolderChange::PackFolder(const std::string& inpath, const std::string& outpath,
                                 const CustomerProgressDelegate& progress) {
  pack(inpath, outpath, CodeProgress(progress));
}

void UPKFolderChange::PackFolderAsync(const std::string& inpath, const std::string& outpath,
                                      CustomerProgressDelegate progress) {
  CustomerFileChangeInfo job{inpath, outpath, std::move(progress)};
  workers().start([job = std::move(job)] {
    runLogged("pack", [&] { pack(job.inpath, job.outpath, CodeProgress(job.progressDelegate)); });
  });
}

void UPKFolderChange::UnPackFolder(const std::string& inpath, const std::string& outpath,
                                   const CustomerProgressDelegate& progress) {
  unpack(inpath, splitDestination(outpath), CodeProgress(progress), true, engine::World::currentOrNull());
}

void UPKFolderChange::UnPackFolderAsync(const std::string& inpath, const std::string& outpath,
                                        CustomerProgressDelegate progress, const std::string& gameVersion,
                                        int isLastZip) {
  UnPackFolderAsync(inpath, outpath, std::move(progress), gameVersion, isLastZip, UnpackSequence::Turn{});
}

void UPKFolderChange::UnPackFolderAsync(const std::string& inpath, const std::string& outpath,
                                        CustomerProgressDelegate progress, const std::string& gameVersion,
                                        int isLastZip, UnpackSequence::Turn turn) {
  CustomerFileChangeInfo job{inpath, outpath, std::move(progress)};
  // The values travel beside the folder, never inside its text: a data folder may hold "|".
  Destination to{outpath, gameVersion, std::to_string(isLastZip)};
  // The world is taken here, on the caller's (main) thread: the event goes to its queue.
  engine::World* world = engine::World::currentOrNull();
  // std::function needs a copyable job; the turn ends when the job (and its holder) goes.
  auto held = std::make_shared<UnpackSequence::Turn>(std::move(turn));
  const bool reportsFailure = !gameVersion.empty();
  workers().start([job = std::move(job), to = std::move(to), world, held, reportsFailure] {
    if (*held) held->wait();
    const bool ok =
        runLogged("unpack", [&] { unpack(job.inpath, to, CodeProgress(job.progressDelegate), true, world); });
    *held = UnpackSequence::Turn{};
    if (!ok && reportsFailure) postFailure(world);
  });
}

struct UnpackSequence::Turn::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t issued = 0;
  // The lowest turn not yet ended, and the later ones that ended out of order.
  std::uint64_t running = 0;
  std::set<std::uint64_t> ended;
};

UnpackSequence::UnpackSequence() : state_(std::make_shared<Turn::State>()) {}

UnpackSequence::Turn UnpackSequence::next() {
  std::lock_guard lock(state_->mutex);
  return Turn(state_, state_->issued++);
}

UnpackSequence::Turn::Turn(Turn&& o) noexcept : state_(std::move(o.state_)), number_(o.number_) {}

UnpackSequence::Turn& UnpackSequence::Turn::operator=(Turn&& o) noexcept {
  if (this != &o) {
    release();
    state_ = std::move(o.state_);
    number_ = o.number_;
  }
  return *this;
}

UnpackSequence::Turn::~Turn() { release(); }

void UnpackSequence::Turn::wait() const {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->running == number_; });
}

void UnpackSequence::Turn::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->ended.insert(number_);
    while (!state_->ended.empty() && *state_->ended.begin() == state_->running) {
      state_->ended.erase(state_->ended.begin());
      ++state_->running;
    }
  }
  state_->changed.notify_all();
  state_.reset();
}

void UPKFolderChange::Unpack(const std::string& archive, const std::string& folder,
                             const CustomerProgressDelegate& progress, bool deleteArchive) {
  unpack(archive, Destination{folder, "", ""}, CodeProgress(progress), deleteArchive, nullptr);
}

std::vector<OneFileInfor> UPKFolderChange::ReadTable(const std::string& archive) {
  Fd in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) ioFailure("cannot open", archive);
  return readTable(in.get(), archive).entries;
}

void UPKFolderChange::WaitForWorkers() { workers().joinAll(); }

}  // namespace delivery
