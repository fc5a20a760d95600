// Writes zip archives (deflated entries) of files on disk, for the content tools that build update
// packages. The archive appears under its name only when complete: it is written under a temporary
// name beside it and renamed into place, so a reader never sees half an archive.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace engine {

class ZipWriter {
 public:
  // Progress of the writing as a fraction from 0 to 1.
  using Progress = std::function<void(double done)>;

  // Starts an archive to be written to `archive`. Throws std::runtime_error when it cannot.
  explicit ZipWriter(const std::filesystem::path& archive);
  // Discards the archive when close() was not reached.
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Adds `file` as the entry `entryName` ("/" separated); its bytes are read when the archive is
  // written. Throws std::runtime_error.
  void addFile(const std::string& entryName, const std::filesystem::path& file);
  // Compresses and writes every entry, then renames the archive into place. Throws
  // std::runtime_error naming what failed (an entry's file that vanished, a full disk); nothing is
  // left under the archive's name then.
  void close(const Progress& progress = {});

 private:
  struct Handle;
  std::unique_ptr<Handle> zip_;
  std::string path_;
};

}  // namespace engine
