/*
 * Writes a constant-level 16-bit mono WAV through libsndfile, creating its folders first and
 * reporting a failed open as a fatal test failure.
 */
#include "tests/support/sound_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <vector>

namespace testing_support {

void writeWav(const std::filesystem::path& file, float seconds) {
  std::filesystem::create_directories(file.parent_path());
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* sf = sf_open(file.string().c_str(), SFM_WRITE, &info);
  ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
  // In mono one float is one frame, so 0.5 s becomes 4000 values; a fraction of a frame is cut
  // off.
  const std::vector<float> data(static_cast<std::size_t>(seconds * 8000), 0.3f);
  sf_writef_float(sf, data.data(), static_cast<sf_count_t>(data.size()));
  sf_close(sf);
}

}  // namespace testing_support
