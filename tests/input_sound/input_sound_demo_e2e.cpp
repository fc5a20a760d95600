// The demo game with touches injected: the bell's tap handler runs and rings, the music plays, and
// the whole mix is written to a WAV file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <sndfile.h>

#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"

namespace {

using e2e::demoArgs;

// The loudest sample of each tenth of a second, left channel.
std::vector<float> peaks(const std::string& file, int& channels, int& rate) {
  SF_INFO info{};
  SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
  if (!sf) return {};
  channels = info.channels;
  rate = info.samplerate;
  std::vector<float> all(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(sf, all.data(), info.frames);
  sf_close(sf);
  std::vector<float> out;
  const std::size_t step = static_cast<std::size_t>(rate / 10);
  for (std::size_t f = 0; f < static_cast<std::size_t>(info.frames); f += step) {
    float peak = 0;
    for (std::size_t i = f; i < std::min<std::size_t>(f + step, static_cast<std::size_t>(info.frames)); ++i)
      peak = std::max(peak, std::abs(all[i * static_cast<std::size_t>(channels)]));
    out.push_back(peak);
  }
  return out;
}

TEST(InputSoundDemo, AnInjectedTapRingsTheBellIntoTheMix) {
  testing_support::TempDir data;
  const auto inject = (testing_support::sourceDir() / "content/demo/input.jsonl").string();
  const auto wav = (data.path() / "mix.wav").string();
  const auto r = e2e::luahost(demoArgs(data, {"--inject", inject, "--audio-out", wav}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("[demo] input/sound: music playing"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[demo] input/sound: the bell was tapped at (540, 960)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[demo] input/sound: a tap over Bell"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[demo] input/sound: a swipe of 401 px, direction 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[demo] input/sound: pinch out by 80 px"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("is in " + wav), std::string::npos) << r.out;

  int channels = 0, rate = 0;
  const std::vector<float> p = peaks(wav, channels, rate);
  ASSERT_FALSE(p.empty()) << "no readable WAV at " << wav;
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 44100);
  // The music (0.35 at volume 0.6) sounds throughout once it starts; the bell adds a louder burst
  // right after the tap of frame 71 (1.4 s at 0.02 s a frame).
  const float music = p[p.size() / 2];
  EXPECT_NEAR(music, 0.35f * 0.6f, 0.03f);
  const float bell = std::max({p[14], p[15], p[16]});
  EXPECT_GT(bell, music + 0.2f);
}

TEST(InputSoundDemo, AnAudioFileThatCannotBeWrittenIsRefused) {
  testing_support::TempDir data;
  const auto r = e2e::luahost(demoArgs(data, {"--audio-out", (data.path() / "no/such/dir/mix.wav").string()}));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("luahost: cannot write the audio file"), std::string::npos) << r.err;
}

}  // namespace
