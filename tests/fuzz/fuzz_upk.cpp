// Feeds arbitrary bytes to the UPK archive reader and unpacker: they must refuse them with an UpkError
// or unpack them, never crash, and never write outside the output folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "delivery/upk_folder_change.h"
#include "engine/core/log.h"

namespace fs = std::filesystem;

namespace {

// One folder per fuzzing process: the archive and the output folder, and nothing else, live in it.
const fs::path& workFolder() {
  static const fs::path folder = [] {
    engine::log::setEnabled(false);
    fs::path p = fs::temp_directory_path() / ("luahost-fuzz-upk-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& work = workFolder();
  const fs::path archive = work / "in.upk";
  // The output folder sits two levels down, so that a path climbing out of it by up to three
  // levels still lands inside the work folder, where the check below sees it.
  const fs::path out = work / "a" / "b" / "out";
  {
    std::ofstream f(archive, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  fs::create_directories(out);
  try {
    delivery::UPKFolderChange::ReadTable(archive.string());
  } catch (const delivery::UpkError&) {
  }
  try {
    delivery::UPKFolderChange::Unpack(archive.string(), out.string() + "/", {}, false);
  } catch (const delivery::UpkError&) {
  }
  // Anything beside the archive and the output folder (and the folders leading to it) was written
  // outside it.
  for (const auto& e : fs::recursive_directory_iterator(work)) {
    const fs::path& p = e.path();
    if (p == archive || p == work / "a" || p == work / "a" / "b") continue;
    const auto rel = p.lexically_relative(out);
    if (rel.empty() || *rel.begin() == "..") std::abort();
  }
  fs::remove_all(out);
  return 0;
}
