// Pictures made in memory for tests: PNG and JPEG bytes of given pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// PNG bytes of RGBA8 pixels, rows from the top.
std::string encodePng(int width, int height, const std::vector<std::uint8_t>& rgba);
// JPEG bytes (quality 100) of RGB8 pixels.
std::string encodeJpeg(int width, int height, const std::vector<std::uint8_t>& rgb);
// `width` x `height` pixels of one RGBA colour.
std::vector<std::uint8_t> solidPixels(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                      std::uint8_t a = 255);

}  // namespace testing_support
