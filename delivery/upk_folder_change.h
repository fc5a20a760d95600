// UPK archives: the host's own uncompressed container for a folder of files (a count, a table of
// entries, the contents back to back). Packs and unpacks, synchronously or on a worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace delivery {

// Progress in bytes: the total, and how many have been processed so far.
using CustomerProgressDelegate = std::function<void(std::int64_t total, std::int64_t processed)>;

// Forwards progress reports to a delegate; a missing delegate makes reports free.
class CodeProgress {
 public:
  CodeProgress() = default;
  explicit CodeProgress(CustomerProgressDelegate delegate) : delegate_(std::move(delegate)) {}
  void SetProgressPercent(std::int64_t total, std::int64_t processed) const {
    if (delegate_) delegate_(total, processed);
  }
  explicit operator bool() const { return static_cast<bool>(delegate_); }

 private:
  CustomerProgressDelegate delegate_;
};

// One entry of the table. `path` is the stored path (one folder level more than the unpacked one).
// `data` stays empty: contents are streamed between files and archive, never held in memory.
struct OneFileInfor {
  std::int32_t id = 0;
  std::int32_t startPos = 0;
  std::int32_t size = 0;
  std::int32_t pathLength = 0;
  std::string path;
  std::vector<std::uint8_t> data;
};

// A job handed to a worker thread.
struct CustomerFileChangeInfo {
  std::string inpath;
  std::string outpath;
  CustomerProgressDelegate progressDelegate;
};

// Why an archive operation failed: a malformed or hostile archive (outside input), or an I/O failure.
class UpkError : public std::runtime_error {
 public:
  enum class Kind { BadArchive, Io };
  UpkError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Keeps asynchronous unpacks in the order they were started although each runs on a thread of its
// own: a job waits until every job started before it on the same sequence has finished (or failed),
// so archives of one batch that hold the same files leave the later batch member's version.
class UnpackSequence {
 public:
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&& o) noexcept;
    Turn& operator=(Turn&& o) noexcept;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    // Ends the turn (finished or not): the next one may run.
    ~Turn();
    // Blocks until every earlier turn has ended.
    void wait() const;
    explicit operator bool() const { return static_cast<bool>(state_); }

   private:
    friend class UnpackSequence;
    struct State;
    Turn(std::shared_ptr<State> state, std::uint64_t number) : state_(std::move(state)), number_(number) {}
    void release();
    std::shared_ptr<State> state_;
    std::uint64_t number_ = 0;
  };

  UnpackSequence();
  // The next turn; turns run in the order they are taken.
  Turn next();

 private:
  std::shared_ptr<Turn::State> state_;
};

class UPKFolderChange {
 public:
  // Packs every file under `inpath` (".meta" files skipped) into the archive `outpath`. The archive
  // appears under its name only when complete. Throws UpkError.
  static void PackFolder(const std::string& inpath, const std::string& outpath,
                         const CustomerProgressDelegate& progress = {});
  // The same on a worker thread; failures are logged there.
  static void PackFolderAsync(const std::string& inpath, const std::string& outpath,
                              CustomerProgressDelegate progress = {});
  // Unpacks the archive `inpath` into the folder `outpath` and deletes the archive. `outpath` may
  // carry "|gameVersion|isLastZip" (split off from the right, so the folder itself may hold "|");
  // then the completion event is queued on the main thread. The whole
  // table is checked before anything is written; a bad archive is kept. Throws UpkError.
  static void UnPackFolder(const std::string& inpath, const std::string& outpath,
                           const CustomerProgressDelegate& progress = {});
  // The same on a worker thread, `outpath` being the folder alone (the two values travel beside it);
  // dispatches "UnzipSceneHotfix" (game version <= 1000) or
  // "UnzipActivity" on the main bus at the next frame after a complete unpack, and
  // "UpdateSceneHotfixError" (no values) after a failed one.
  static void UnPackFolderAsync(const std::string& inpath, const std::string& outpath,
                                CustomerProgressDelegate progress, const std::string& gameVersion,
                                int isLastZip);
  // The same, waiting for `turn` on the worker before anything is read or written.
  static void UnPackFolderAsync(const std::string& inpath, const std::string& outpath,
                                CustomerProgressDelegate progress, const std::string& gameVersion,
                                int isLastZip, UnpackSequence::Turn turn);

  // The content tools' form: unpacks into `folder` (no event) and deletes the archive only when asked.
  static void Unpack(const std::string& archive, const std::string& folder, const CustomerProgressDelegate& progress,
                     bool deleteArchive);
  // Reads and checks the whole table of `archive` (stored paths); throws UpkError for a bad one.
  static std::vector<OneFileInfor> ReadTable(const std::string& archive);
  // The unpacked form of a stored path: everything up to and including the first "/" dropped.
  static std::string UnpackedPath(const std::string& storedPath);

  // Joins every worker thread started so far. The owner of the world that receives completion
  // events calls it before that world goes; the process joins the rest when it exits.
  static void WaitForWorkers();
};

}  // namespace delivery
