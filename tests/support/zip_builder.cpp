/*
 * Builds an archive with libzip in a temporary folder, then reads the finished file back as a
 * string. The entries' bytes are only borrowed until zip_close writes them, so the vector must
 * stay unchanged until then. Failures are thrown as std::runtime_error, with the archive discarded
 * first.
 */
#include "tests/support/zip_builder.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/test_world.h"

namespace testing_support {

std::string makeZip(const std::vector<ZipEntry>& entries) {
  TempDir dir;
  const std::string path = (dir.path() / "a.zip").string();
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const ZipEntry& e : entries) {
    zip_source_t* src = zip_source_buffer(z, e.bytes.data(), e.bytes.size(), 0);
    const zip_int64_t i = zip_file_add(z, e.name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (i < 0) {
      // The archive takes over the source only when zip_file_add succeeds; after a failure it
      // still has to be freed here.
      zip_source_free(src);
      zip_discard(z);
      throw std::runtime_error("zip_file_add failed for " + e.name);
    }
    // For Unix entries the file mode sits in the upper 16 bits of the external attributes: S_IFLNK
    // | 0777 is 0xA1FF, stored as 0xA1FF0000.
    if (e.symlink)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  if (zip_close(z) != 0) {
    // A failed zip_close leaves the archive open, so it must be discarded to release it.
    zip_discard(z);
    throw std::runtime_error("zip_close failed");
  }
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace testing_support
