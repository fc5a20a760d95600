// Pictures on disk for frames and golden images: PNG writing, reading (with the image loader's
// limits), and the comparison the golden tests and `luahost compare` use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace engine {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA8, rows from the top
};

// Writes `image` as a PNG file; false, with `error` set, when it cannot.
bool writePng(const std::filesystem::path& file, const RgbaImage& image, std::string& error);
// Reads a PNG or JPEG file; false, with `error` naming the file, when it cannot.
bool readImage(const std::filesystem::path& file, RgbaImage& image, std::string& error);

// How two pictures differ. A pixel differs when one of its channels (alpha included) differs by more
// than the tolerance; `largest` is the largest channel difference anywhere.
struct ImageDifference {
  bool sameSize = false;
  std::size_t differing = 0;
  int largest = 0;
  // Within a tolerance of `maxPixels` differing pixels.
  bool within(std::size_t maxPixels) const { return sameSize && differing <= maxPixels; }
};
ImageDifference compareImages(const RgbaImage& a, const RgbaImage& b, int tolerance);

// A picture of the difference: differing pixels red, the rest a faint grey copy of `a`.
RgbaImage differenceImage(const RgbaImage& a, const RgbaImage& b, int tolerance);

}  // namespace engine
