// Feeds arbitrary bytes to the picture decoder (PNG and JPEG from the platform's files): it must
// decode them or refuse them with a reason, never crash, and never hand out more pixels than it says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/content/image_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const engine::ImageLoadResult r = engine::decodeImage(std::span<const std::uint8_t>(data, size));
  if (r.ok) {
    const auto expected = static_cast<std::size_t>(r.image.width) * static_cast<std::size_t>(r.image.height) * 4;
    if (r.image.width <= 0 || r.image.height <= 0 || r.image.width > engine::kMaxImageSide ||
        r.image.height > engine::kMaxImageSide || r.image.pixels.size() != expected)
      std::abort();
  } else if (r.error.empty()) {
    std::abort();
  }
  return 0;
}
