// Golden images: a drawn frame compared with the picture kept in tests/engine/display/golden/.
//
// Tolerance: a pixel differs when one of its channels differs by more than kChannelTolerance (of 255),
// and a frame matches when at most kPixelShare of its pixels differ. That absorbs a font library's
// or rasteriser's small rounding changes and still catches anything misplaced, missing or recoloured.
//
// LUAHOST_UPDATE_GOLDEN=1 rewrites the golden images from the frames drawn (the test fails then, so a
// person looks at them before they are kept). A mismatch leaves the frame and a picture of the
// differing pixels (red) in the folder the failure names.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/display/image_file.h"
#include "tests/support/test_world.h"

namespace golden {

inline constexpr int kChannelTolerance = 8;
inline constexpr double kPixelShare = 0.005;

inline std::filesystem::path folder() { return testing_support::sourceDir() / "tests/engine/display/golden"; }

inline void expectMatches(const engine::RgbaImage& frame, const std::string& name) {
  const std::filesystem::path file = folder() / (name + ".png");
  std::string error;
  if (const char* update = std::getenv("LUAHOST_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    ASSERT_TRUE(engine::writePng(file, frame, error)) << error;
    FAIL() << "golden image " << file << " written from this frame: look at it, then run the test again";
  }
  engine::RgbaImage expected;
  ASSERT_TRUE(engine::readImage(file, expected, error))
      << error << " (LUAHOST_UPDATE_GOLDEN=1 makes the golden image from the frame drawn)";
  const engine::ImageDifference d = engine::compareImages(frame, expected, kChannelTolerance);
  const auto allowed = static_cast<std::size_t>(kPixelShare * frame.width * frame.height);
  if (d.within(allowed)) return;
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "luahost-golden";
  std::filesystem::create_directories(out);
  engine::writePng(out / (name + ".png"), frame, error);
  engine::writePng(out / (name + ".diff.png"), engine::differenceImage(frame, expected, kChannelTolerance), error);
  ADD_FAILURE() << name << ": " << (d.sameSize ? "" : "the size differs; ") << d.differing << " pixels differ by more than "
                << kChannelTolerance << " (at most " << allowed << " may), largest difference " << d.largest
                << "; the frame and its difference are in " << out;
}

}  // namespace golden
