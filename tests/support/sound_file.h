// A short sound file for tests that play clips: 8 kHz mono WAV of a constant level.
#pragma once

#include <filesystem>

namespace testing_support {

// Writes `seconds` of sound to `file` (folders made); fails the test when it cannot.
void writeWav(const std::filesystem::path& file, float seconds);

}  // namespace testing_support
