#include "engine/content/image_loader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/png.h"
#include "tests/support/test_world.h"

namespace {

using testing_support::TempDir;

// A 3 x 2 picture with distinct pixels, one of them half transparent.
std::vector<std::uint8_t> samplePixels() {
  return {255, 0, 0, 255,  0, 255, 0, 255,  0, 0, 255, 255,
          10, 20, 30, 128,  255, 255, 255, 255,  0, 0, 0, 255};
}

using testing_support::encodeJpeg;
using testing_support::encodePng;

std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(ImageLoader, PngDecodesToTheExactPixels) {
  TempDir dir;
  const auto path = dir.write("pic.png", encodePng(3, 2, samplePixels()));
  for (const std::string& location : {path.string(), "file://" + path.string()}) {
    SCOPED_TRACE(location);
    const engine::ImageLoadResult r = engine::loadImageFile(location);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.image.width, 3);
    EXPECT_EQ(r.image.height, 2);
    EXPECT_EQ(r.image.pixels, samplePixels());
  }
}

TEST(ImageLoader, EmptyDataChunksChangeNothing) {
  // An empty IDAT chunk right after the header (legal, and what some encoders write), and another
  // one before the end.
  const std::string png = encodePng(3, 2, samplePixels());
  const std::string emptyIdat("\0\0\0\0IDAT\x35\xaf\x06\x1e", 12);
  const std::size_t afterHeader = 8 + 25;
  std::string edited = png.substr(0, afterHeader) + emptyIdat + png.substr(afterHeader);
  edited.insert(edited.size() - 12, emptyIdat);
  const engine::ImageLoadResult r = engine::decodeImage(bytesOf(edited));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.image.pixels, samplePixels());
}

TEST(ImageLoader, JpegDecodesToOpaquePixelsCloseToTheOriginal) {
  // 8 x 8 of one colour: JPEG keeps a flat block almost exactly.
  const std::vector<std::uint8_t> rgb = [] {
    std::vector<std::uint8_t> v;
    for (int i = 0; i < 64; ++i) v.insert(v.end(), {200, 100, 50});
    return v;
  }();
  TempDir dir;
  const auto path = dir.write("pic.jpg", encodeJpeg(8, 8, rgb));
  const engine::ImageLoadResult r = engine::loadImageFile(path.string());
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.image.width, 8);
  ASSERT_EQ(r.image.height, 8);
  ASSERT_EQ(r.image.pixels.size(), 8u * 8u * 4u);
  for (std::size_t i = 0; i < r.image.pixels.size(); i += 4) {
    EXPECT_NEAR(r.image.pixels[i], 200, 3);
    EXPECT_NEAR(r.image.pixels[i + 1], 100, 3);
    EXPECT_NEAR(r.image.pixels[i + 2], 50, 3);
    EXPECT_EQ(r.image.pixels[i + 3], 255);
  }
}

// A PNG header (signature and IHDR) that claims the given size, with nothing after it.
std::string pngHeaderClaiming(std::uint32_t w, std::uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n", 8);
  const auto be32 = [&s](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xff));
  };
  be32(13);
  s += "IHDR";
  be32(w);
  be32(h);
  s += std::string("\x08\x06\x00\x00\x00", 5);
  be32(0);  // CRC, not checked by the decoder
  return s;
}

TEST(ImageLoader, BadInputFailsWithAReason) {
  const std::string png = encodePng(3, 2, samplePixels());
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "this is not a picture"},
      {"truncated png", png.substr(0, png.size() / 2)},
      {"huge claimed size", pngHeaderClaiming(100000, 100000)},
      {"too many pixels", pngHeaderClaiming(8000, 8000)},
      {"bmp", std::string("BM") + std::string(60, '\0')},
      // A few bytes that declare a data chunk of about 2 GB: refused before anything is reserved.
      {"chunk longer than the file", pngHeaderClaiming(5, 1) + std::string("\x87\x87\x87\x00IDATxxxx", 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const engine::ImageLoadResult r = engine::decodeImage(bytesOf(c.bytes));
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(r.image.pixels.empty());
  }
}

TEST(ImageLoader, AJpegHuffmanTableWithMoreThan256CodesIsRefusedBeforeDecoding) {
  // A table of 379 codes placed in front of a good picture's own: the decoder would list their sizes
  // past the end of its array (found by the fuzz target).
  const std::string good = encodeJpeg(4, 4, std::vector<std::uint8_t>(48, 90));
  std::string table = "\x10" + std::string(14, '\0') + std::string("\x7c\xff", 2) + std::string(379, '\x01');
  const std::size_t length = table.size() + 2;
  const std::string segment = std::string("\xff\xc4") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) + table;
  const std::string bad = good.substr(0, 2) + segment + good.substr(2);
  // Also behind fill bytes, which the decoder skips before the start marker.
  for (const std::string& bytes : {bad, "\xff\xff\xff" + bad}) {
    const engine::ImageLoadResult r = engine::decodeImage(bytesOf(bytes));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "bad JPEG Huffman table (379 codes, at most 256)");
  }
  // Tables within the limit are the decoder's business as before.
  EXPECT_TRUE(engine::decodeImage(bytesOf(good)).ok);
}

TEST(ImageLoader, AJpegScanWithAHuffmanTableNothingDefinedIsRefused) {
  // The good picture's tables in one segment: DC 0, AC 0, DC 1, AC 1. Relabelling AC 0 as a second
  // DC 0 leaves the luminance scan decoding with a table the decoder never filled in (found by the
  // fuzz target: it read uninitialised memory as the table).
  const std::string good = encodeJpeg(4, 4, std::vector<std::uint8_t>(48, 90));
  const std::size_t dht = good.find("\xff\xc4");
  ASSERT_NE(dht, std::string::npos);
  const std::size_t ac0 = dht + 4 + 17 + 12;
  ASSERT_EQ(good[ac0], '\x10');
  std::string bad = good;
  bad[ac0] = '\x00';
  const engine::ImageLoadResult r = engine::decodeImage(bytesOf(bad));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "bad JPEG scan (AC Huffman table 0 is not defined)");
  // A progressive picture defines each table just before the scans that use it, and its DC scans
  // name an AC table they never read: it decodes.
  const engine::ImageLoadResult progressive = engine::decodeImage(
      bytesOf(testing_support::readFile(testing_support::sourceDir() / "tests/engine/content/fixtures/progressive_4x4.jpg")));
  ASSERT_TRUE(progressive.ok) << progressive.error;
  EXPECT_EQ(progressive.image.width, 4);
}

TEST(ImageLoader, MissingFilesAndFoldersFailNamingThePath) {
  TempDir dir;
  for (const std::string& location : {(dir.path() / "absent.png").string(), dir.str(), std::string("file://"), std::string()}) {
    SCOPED_TRACE(location);
    const engine::ImageLoadResult r = engine::loadImageFile(location);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
  }
  EXPECT_NE(engine::loadImageFile((dir.path() / "absent.png").string()).error.find("absent.png"), std::string::npos);
}

}  // namespace
