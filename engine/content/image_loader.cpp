#include "engine/content/image_loader.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <system_error>

// Only the two formats pictures arrive in are compiled, which keeps the decoder small and its attack
// surface narrow.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_MAX_DIMENSIONS 8192
#include <stb/stb_image.h>

namespace engine {

static_assert(STBI_MAX_DIMENSIONS == kMaxImageSide);

namespace {

// Checks a PNG's chunk structure before the decoder sees it. The decoder reserves room for a data
// chunk's declared length before reading it, so a few bytes that declare gigabytes would be a huge
// allocation: a chunk longer than the rest of the file refuses the file. And the decoder copies a
// zero-length IDAT chunk that comes before any image data into a null buffer (a memcpy from a null
// pointer: undefined even for no bytes); such chunks carry nothing, so they are left out of `cleaned`
// (which stays empty when nothing needs to change). Returns the problem, or empty.
std::string checkPng(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& cleaned) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < sizeof kSignature || !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin()))
    return {};
  std::size_t pos = sizeof kSignature, copied = 0;
  // A chunk is its length, its type, its data and a checksum.
  while (pos < bytes.size()) {
    if (pos + 12 > bytes.size()) return "truncated PNG chunk";
    const std::uint32_t length = (std::uint32_t{bytes[pos]} << 24) | (std::uint32_t{bytes[pos + 1]} << 16) |
                                 (std::uint32_t{bytes[pos + 2]} << 8) | std::uint32_t{bytes[pos + 3]};
    if (length > bytes.size() - pos - 12) return "truncated PNG chunk (declares " + std::to_string(length) + " bytes)";
    const auto type = bytes.subspan(pos + 4, 4);
    if (length == 0 && std::equal(type.begin(), type.end(), "IDAT")) {
      cleaned.insert(cleaned.end(), bytes.begin() + static_cast<std::ptrdiff_t>(copied),
                     bytes.begin() + static_cast<std::ptrdiff_t>(pos));
      copied = pos + 12;
    }
    if (std::equal(type.begin(), type.end(), "IEND")) break;
    pos += 12 + length;
  }
  if (copied != 0) cleaned.insert(cleaned.end(), bytes.begin() + static_cast<std::ptrdiff_t>(copied), bytes.end());
  return {};
}

// Checks a JPEG's Huffman tables before the decoder sees them. The decoder lists a table's code sizes
// in an array of 257 entries, and a table whose 16 counts add up to more than 256 codes would write
// past it: such a table refuses the file. A scan that decodes with a table no segment before it
// defined would read the decoder's uninitialised memory as a table: it refuses the file too. Markers
// are walked as the decoder walks them, entropy-coded data between scans included. Returns the
// problem, or empty.
std::string checkJpeg(std::span<const std::uint8_t> bytes) {
  // The start marker, after any 0xFF fill bytes as the decoder allows.
  std::size_t pos = 0;
  while (pos < bytes.size() && bytes[pos] == 0xFF) ++pos;
  if (pos == 0 || pos >= bytes.size() || bytes[pos] != 0xD8) return {};
  ++pos;
  // Which tables are defined: [DC, AC][id 0-3]; and whether the frame is progressive, where a scan
  // uses only the tables of the coefficients it carries.
  bool defined[2][4] = {};
  bool progressive = false;
  const auto at = [&](std::size_t i) -> std::size_t { return i < bytes.size() ? bytes[i] : 0; };
  while (pos + 4 <= bytes.size()) {
    const std::uint8_t marker = bytes[pos + 1];
    if (bytes[pos] != 0xFF || marker == 0xFF) {
      ++pos;  // scan data, or a fill byte before a marker
      continue;
    }
    // A stuffed zero, a restart marker, TEM, SOI and EOI carry no length.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
      pos += 2;
      continue;
    }
    const std::size_t length = (std::size_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
    if (marker == 0xC4) {
      // Tables one after another, read as the decoder reads them (bytes past the end read as 0): a
      // class and id byte, 16 counts, then as many symbols, while the segment's length lasts.
      std::size_t table = pos + 4;
      for (std::int64_t left = static_cast<std::int64_t>(length) - 2; left > 0;) {
        std::size_t codes = 0;
        for (std::size_t i = 1; i <= 16; ++i) codes += at(table + i);
        if (codes > 256) return "bad JPEG Huffman table (" + std::to_string(codes) + " codes, at most 256)";
        // The decoder refuses a class above 1 or an id above 3 itself.
        if (const std::size_t kind = at(table) >> 4, id = at(table) & 15; kind <= 1 && id <= 3) defined[kind][id] = true;
        left -= static_cast<std::int64_t>(17 + codes);
        table += 17 + codes;
      }
    } else if (marker == 0xC2) {
      progressive = true;
    } else if (marker == 0xDA) {
      // Components, each with its DC and AC table ids, then the first and last coefficient and the
      // successive approximation bits.
      const std::size_t count = at(pos + 4), after = pos + 5 + 2 * count;
      const bool dc = !progressive || (at(after) == 0 && (at(after + 2) >> 4) == 0);
      const bool ac = !progressive || at(after) > 0;
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t ids = at(pos + 6 + 2 * i), dcId = ids >> 4, acId = ids & 15;
        if (dc && dcId <= 3 && !defined[0][dcId]) return "bad JPEG scan (DC Huffman table " + std::to_string(dcId) + " is not defined)";
        if (ac && acId <= 3 && !defined[1][acId]) return "bad JPEG scan (AC Huffman table " + std::to_string(acId) + " is not defined)";
      }
    }
    pos += 2 + std::max<std::size_t>(length, 2);
  }
  return {};
}

}  // namespace

ImageLoadResult decodeImage(std::span<const std::uint8_t> bytes) {
  ImageLoadResult r;
  if (bytes.empty()) {
    r.error = "empty data";
    return r;
  }
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    r.error = "data too large";
    return r;
  }
  std::vector<std::uint8_t> cleaned;
  if (std::string problem = checkPng(bytes, cleaned); !problem.empty()) {
    r.error = std::move(problem);
    return r;
  }
  if (std::string problem = checkJpeg(bytes); !problem.empty()) {
    r.error = std::move(problem);
    return r;
  }
  if (!cleaned.empty()) bytes = cleaned;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  // Checked before decoding, so a header that promises a huge picture allocates nothing.
  if (!stbi_info_from_memory(data, len, &w, &h, &channels)) {
    r.error = std::string("not a PNG or JPEG picture (") + stbi_failure_reason() + ")";
    return r;
  }
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide ||
      static_cast<std::int64_t>(w) * h > kMaxImagePixels) {
    r.error = "picture too large (" + std::to_string(w) + "x" + std::to_string(h) + ")";
    return r;
  }
  stbi_uc* pixels = stbi_load_from_memory(data, len, &w, &h, &channels, 4);
  if (!pixels) {
    r.error = std::string("cannot decode the picture (") + stbi_failure_reason() + ")";
    return r;
  }
  r.image.width = w;
  r.image.height = h;
  r.image.pixels.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(pixels);
  r.ok = true;
  return r;
}

ImageLoadResult loadImageFile(std::string_view location) {
  constexpr std::string_view kScheme = "file://";
  if (location.starts_with(kScheme)) location.remove_prefix(kScheme.size());
  ImageLoadResult r;
  if (location.empty()) {
    r.error = "no file given";
    return r;
  }
  const std::filesystem::path path{std::string(location)};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    r.error = "cannot read " + path.string() + ": no such file";
    return r;
  }
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxImageFileBytes) {
    r.error = "cannot read " + path.string() + (ec ? ": " + ec.message() : std::string(": file too large"));
    return r;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::ifstream in(path, std::ios::binary);
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    r.error = "cannot read " + path.string();
    return r;
  }
  r = decodeImage(bytes);
  if (!r.ok) r.error = path.string() + ": " + r.error;
  return r;
}

}  // namespace engine
