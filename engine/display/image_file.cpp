/*
 * Writes RGBA pictures as PNG files, reads pictures back, and compares two of them channel by
 * channel. Writing encodes through a callback into a neighbouring file that replaces the target
 * only once it is complete. Failures come back as false with a message, while the comparison
 * reports a size mismatch in its result.
 */
#include "engine/display/image_file.h"

#include <algorithm>
#include <cstdlib>

#include "engine/content/image_loader.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <cstdio>
#include <memory>

namespace engine {

namespace {

// The encoder's callback returns nothing, so a failed write is remembered here, and later chunks
// are then skipped.
struct Sink {
  std::FILE* file;
  bool ok = true;
};

void writeTo(void* context, void* data, int size) {
  auto* sink = static_cast<Sink*>(context);
  if (sink->ok && std::fwrite(data, 1, static_cast<std::size_t>(size), sink->file) != static_cast<std::size_t>(size)) sink->ok = false;
}

}  // namespace

bool writePng(const std::filesystem::path& file, const RgbaImage& image, std::string& error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    error = file.string() + ": no picture to write";
    return false;
  }
  // Written beside the target and moved over it, so a reader never sees half a picture.
  const std::filesystem::path part = file.string() + ".part";
  // The deleter closes the file on an early exit; the normal path releases it and closes it by
  // hand to see the result.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(part.c_str(), "wb"), &std::fclose);
  if (!out) {
    error = "cannot write " + file.string();
    return false;
  }
  Sink sink{out.get()};
  // Frames are written often; a lighter compression keeps that cheap.
  stbi_write_png_compression_level = 4;
  const int ok = stbi_write_png_to_func(writeTo, &sink, image.width, image.height, 4, image.pixels.data(), image.width * 4);
  // Buffered bytes may reach the disk only at fclose, so a full disk can show up first in its
  // return value.
  const bool closed = std::fclose(out.release()) == 0;
  std::error_code ec;
  // The encoder's own result knows nothing of failed writes, so all three outcomes count.
  if (!ok || !sink.ok || !closed) {
    std::filesystem::remove(part, ec);
    error = "cannot write " + file.string();
    return false;
  }
  std::filesystem::rename(part, file, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    error = "cannot write " + file.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// The caller's picture is left untouched when loading fails.
bool readImage(const std::filesystem::path& file, RgbaImage& image, std::string& error) {
  ImageLoadResult r = loadImageFile(file.string());
  if (!r.ok) {
    error = r.error;
    return false;
  }
  image.width = r.image.width;
  image.height = r.image.height;
  image.pixels = std::move(r.image.pixels);
  return true;
}

// With different sizes the counts stay 0, so sameSize has to be checked before reading them as a
// match.
ImageDifference compareImages(const RgbaImage& a, const RgbaImage& b, int tolerance) {
  ImageDifference d;
  d.sameSize = a.width == b.width && a.height == b.height && a.pixels.size() == b.pixels.size();
  if (!d.sameSize) return d;
  for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
    int worst = 0;
    for (std::size_t k = 0; k < 4; ++k) worst = std::max(worst, std::abs(int{a.pixels[i + k]} - int{b.pixels[i + k]}));
    // Also raised by differences within the tolerance: channel differences of 2, 0, 5 and 0 at
    // tolerance 5 give largest 5 but no differing pixel.
    d.largest = std::max(d.largest, worst);
    if (worst > tolerance) ++d.differing;
  }
  return d;
}

RgbaImage differenceImage(const RgbaImage& a, const RgbaImage& b, int tolerance) {
  RgbaImage out{a.width, a.height, std::vector<std::uint8_t>(a.pixels.size())};
  const bool comparable = a.pixels.size() == b.pixels.size();
  for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
    // Pictures with unequal amounts of pixel data count as 255 apart everywhere, so any tolerance
    // below 255 turns the whole result red.
    int worst = comparable ? 0 : 255;
    for (std::size_t k = 0; comparable && k < 4; ++k) worst = std::max(worst, std::abs(int{a.pixels[i + k]} - int{b.pixels[i + k]}));
    // Maps black to 160 and white to 160 + 765 / 12 = 223, so the grey stays pale and fits a byte.
    const auto grey = static_cast<std::uint8_t>(160 + (a.pixels[i] + a.pixels[i + 1] + a.pixels[i + 2]) / 12);
    const bool hit = worst > tolerance;
    out.pixels[i] = hit ? 255 : grey;
    out.pixels[i + 1] = hit ? 0 : grey;
    out.pixels[i + 2] = hit ? 0 : grey;
    out.pixels[i + 3] = 255;
  }
  return out;
}

}  // namespace engine
