/*
 * Turns pixel arrays into image bytes without touching the disk. The stb writer hands its output
 * to a callback in pieces, and appendBytes adds each piece to the string that the encoder returns.
 * The writer is compiled into this translation unit as static functions, so a second copy
 * elsewhere in the program cannot clash with it at link time.
 */
#include "tests/support/png.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace testing_support {

namespace {

void appendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

std::string encodePng(int width, int height, const std::vector<std::uint8_t>& rgba) {
  std::string out;
  // The last argument is the row stride: rows are packed with no padding, so rgba must hold width
  // * height * 4 bytes, for example 24 for a 2 x 3 picture.
  stbi_write_png_to_func(appendBytes, &out, width, height, 4, rgba.data(), width * 4);
  return out;
}

std::string encodeJpeg(int width, int height, const std::vector<std::uint8_t>& rgb) {
  std::string out;
  stbi_write_jpg_to_func(appendBytes, &out, width, height, 3, rgb.data(), 100);
  return out;
}

std::vector<std::uint8_t> solidPixels(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int i = 0; i < width * height; ++i) out.insert(out.end(), {r, g, b, a});
  return out;
}

}  // namespace testing_support
