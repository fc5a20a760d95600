// Decodes PNG and JPEG pictures into RGBA8 pixels, from a file path, a "file://" address or bytes in
// memory. Outside files may be anything, so sizes are bounded and every failure is a message, never
// a crash.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct DecodedImage {
  int width = 0;
  int height = 0;
  // Rows from the top, four bytes (R, G, B, A) per pixel.
  std::vector<std::uint8_t> pixels;
};

struct ImageLoadResult {
  bool ok = false;
  DecodedImage image;
  std::string error;  // why it failed, when !ok
};

// Pictures larger than this on either side, or holding more pixels than kMaxImagePixels, are refused.
inline constexpr int kMaxImageSide = 8192;
inline constexpr std::int64_t kMaxImagePixels = 16 * 1024 * 1024;
// Files larger than this are not read.
inline constexpr std::uintmax_t kMaxImageFileBytes = 64u * 1024 * 1024;

ImageLoadResult decodeImage(std::span<const std::uint8_t> bytes);
// `location` is a path or a "file://" address (its path part is used as it is, without decoding).
ImageLoadResult loadImageFile(std::string_view location);

}  // namespace engine
