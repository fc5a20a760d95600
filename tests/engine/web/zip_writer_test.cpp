// Writing zip archives of files on disk: what the reader unpacks is what was added, and a failed
// write leaves nothing under the archive's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/web/zip_reader.h"
#include "engine/web/zip_writer.h"
#include "tests/support/test_world.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;

TEST(ZipWriter, WritesFilesTheReaderUnpacksAsTheyWere) {
  TempDir src, out;
  // Compressible text, incompressible bytes, an empty file and a nested path.
  std::string noise(70000, '\0');
  // The cast keeps bits 13 to 20 of the product, so the bytes look random to a compressor yet come
  // out the same in each run.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string text(100000, 'x');
  src.write("text.txt", text);
  src.write("noise.bin", noise);
  src.write("empty", "");
  src.write("a/b/c.lua", "return 1\n");
  const fs::path archive = out.path() / "4.zip";
  double last = 0;
  {
    engine::ZipWriter zip(archive);
    for (const char* name : {"text.txt", "noise.bin", "empty", "a/b/c.lua"}) zip.addFile(name, src.path() / name);
    zip.close([&last](double done) { last = done; });
  }
  // The last progress reported has to be the finished state, not a value just short of it.
  EXPECT_DOUBLE_EQ(last, 1.0);
  // The limit is 10000 + 70000 + 4096 = 84096 bytes, while the two large files stored as they are
  // would need 170000. The noise is allowed its full size because it hardly shrinks.
  EXPECT_LT(fs::file_size(archive), text.size() / 10 + noise.size() + 4096) << "the text was not compressed";
  const engine::UnzipResult r = engine::ZipReader::unzipFile(archive, out.path() / "data");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(readFile(out.path() / "data/text.txt"), text);
  EXPECT_EQ(readFile(out.path() / "data/noise.bin"), noise);
  EXPECT_TRUE(fs::exists(out.path() / "data/empty"));
  EXPECT_EQ(readFile(out.path() / "data/a/b/c.lua"), "return 1\n");
}

TEST(ZipWriter, AFileThatVanishesBeforeTheWriteLeavesNoArchive) {
  TempDir src, out;
  src.write("kept.txt", "kept");
  src.write("gone.txt", "gone");
  const fs::path archive = out.path() / "5.zip";
  engine::ZipWriter zip(archive);
  zip.addFile("kept.txt", src.path() / "kept.txt");
  zip.addFile("gone.txt", src.path() / "gone.txt");
  // addFile has already accepted the path, so the loss shows only when close needs the contents.
  fs::remove(src.path() / "gone.txt");
  EXPECT_THROW(zip.close(), std::runtime_error);
  // The writer is still alive here, so close itself has to clear up before it throws; leaving that
  // to the destructor would fail this check.
  EXPECT_TRUE(fs::is_empty(out.path())) << "something was left beside the archive";
}

}  // namespace
