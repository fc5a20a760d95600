// Unpacks zip archives (from a file or from memory) over a folder, safely: the whole archive is
// checked for entries that could land outside the folder before anything is written, and every file
// is written whole into a staging folder before all of them are renamed into place, so a failure
// (a full disk, a damaged entry) leaves the folder as it was. Staging and moving into place can be
// two steps, so that an archive is written out while other work goes on and moved in later.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine {

struct UnzipResult {
  bool ok = false;
  // What went wrong, naming the entry; empty when ok.
  std::string error;
  // Files renamed into place (all of them when ok; none otherwise).
  std::size_t files = 0;
  // False only when a refused package could not be taken back whole (a file that could not be put
  // back after a later rename failed); `error` then names it.
  bool unchanged = true;
  std::uint64_t bytes = 0;
};

class ZipReader;

// An archive written out whole into a staging folder inside its target folder, not yet moved into
// place. Dropping it removes what it staged.
class StagedUnzip {
 public:
  StagedUnzip();
  StagedUnzip(StagedUnzip&&) noexcept;
  StagedUnzip& operator=(StagedUnzip&&) noexcept;
  ~StagedUnzip();

  // False when the archive was refused or could not be written out; `error` says why, and `commit`
  // returns that failure.
  bool ok() const;
  const std::string& error() const;

  // Moves every staged file into place, whole or not at all: the folder is checked again (an archive
  // moved in meanwhile may have put a file or folder in the way), folders are made, and a rename that
  // fails after others puts the replaced files back. `afterFile`, when set, runs after each file is in
  // place with the entry's name. Once only; the staging folder is gone afterwards.
  using FileDone = std::function<void(const std::string& entry)>;
  UnzipResult commit(const FileDone& afterFile = {});

  // What is staged, and where.
  struct State;

 private:
  friend class ZipReader;
  std::unique_ptr<State> state_;
};

class ZipReader {
 public:
  // Unpacks over `folder` (created when missing), overwriting existing files. Refuses the whole
  // archive, writing nothing, when an entry is absolute, has a ".." part, is a symbolic link, would
  // land outside `folder` through a symbolic link already there, has a folder in its place, or needs
  // a folder where a file is. A failed write (a full disk) removes every temporary file and changes
  // no file of the folder; a rename that fails after others succeeded puts the replaced files back.
  // `afterFile`, when set, runs after each file is in place with the entry's name.
  using FileDone = StagedUnzip::FileDone;
  static UnzipResult unzipFile(const std::filesystem::path& archive, const std::filesystem::path& folder,
                               const FileDone& afterFile = {});
  static UnzipResult unzipMemory(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder,
                                 const FileDone& afterFile = {});

  // The first step of the unpacks above: the checks, and every file written into a staging folder
  // (".unzip-stage-" and 16 hex digits, directly inside `folder`). Nothing of `folder` changes.
  static StagedUnzip stageFile(const std::filesystem::path& archive, const std::filesystem::path& folder);
  static StagedUnzip stageMemory(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder);

  // The names of the entries, in archive order (empty with `error` set for a broken archive).
  static std::vector<std::string> entryNames(const std::filesystem::path& archive, std::string& error);

  // Whether an entry name is safe to unpack below a folder on its own (not absolute, no "..", no
  // backslash, no drive letter, not empty).
  static bool safeEntryName(std::string_view name);

  // Test seam for a full disk where no small file system can be mounted: when set, it is asked
  // before each write with the bytes written so far in this process; returning false makes that
  // write fail with "No space left on device".
  // The download code asks the same gate.
  static void setWriteGate(std::function<bool(std::uint64_t writtenSoFar)> gate);
  // Asks the gate about a write of `bytes` and counts them when allowed (true without a gate).
  static bool writeAllowed(std::uint64_t bytes);
  // Test seam for a rename that fails (a full disk, a file that cannot be replaced): when set, it is
  // asked before each file is renamed into place; a non-zero errno makes that rename fail with it.
  static void setRenameGate(std::function<int(const std::filesystem::path& target)> gate);

  // Removes what an unpack that was killed left staged below `folder` (its staging folders, its
  // temporary and kept old files); returns how many files were removed.
  static std::size_t removeStaged(const std::filesystem::path& folder);
  // Only the staging folders directly inside `folder`: quick, for a start-up that has no unpack to
  // finish but may follow a kill between staging and moving into place.
  static std::size_t removeStagingFolders(const std::filesystem::path& folder);
};

}  // namespace engine
