// Builds zip archives in memory for tests: named entries with their bytes, optionally a symbolic link
// entry, so tests can state exactly what an archive holds (and break it).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ZipEntry {
  std::string name;
  std::string bytes;
  // A Unix symbolic link whose target is `bytes`.
  bool symlink = false;
};

// The archive's bytes (deflated entries).
std::string makeZip(const std::vector<ZipEntry>& entries);

}  // namespace testing_support
