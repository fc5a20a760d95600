/*
 * Checks sound decoding and mixing along the whole path: sound files are written with libsndfile
 * into a temporary content folder, loaded by resource name as clips, played through sources and
 * mixed into a memory output whose samples are read back. The mixer moves on as the test world
 * runs frames, 882 stereo output frames for each 1/50 s step, so expected samples and times can be
 * worked out by hand. The first world frame stands at time 0 and mixes nothing, so n frames give
 * (n - 1) * 882. The mixer and the resource cache are shared by the whole process, so the fixture
 * resets both around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <sndfile.h>

#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "engine/content/builtin_resources.h"
#include "engine/core/log.h"
#include "engine/media_types.h"
#include "tests/support/test_world.h"

using engine::AudioClip;
using engine::AudioMixer;
using engine::AudioSource;

namespace {

// Writes a sound file of `frames` frames where every sample of channel c is value(c, frame).
template <class F>
void writeSound(const std::filesystem::path& file, int format, int channels, int rate, int frames, F value) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* sf = sf_open(file.string().c_str(), SFM_WRITE, &info);
  // A failed ASSERT leaves just this helper. The calling test is marked as failed but carries on
  // without the file.
  ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
  // Samples are interleaved: channel c of frame i sits at i * channels + c. The write call below
  // counts whole frames, not single samples.
  std::vector<float> data(static_cast<std::size_t>(frames * channels));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) data[static_cast<std::size_t>(i * channels + c)] = value(c, i);
  sf_writef_float(sf, data.data(), frames);
  sf_close(sf);
}

// Float samples are stored without rounding to 16 bits, which lets the mixing tests compare to
// within 1e-6.
constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

struct AudioTest : ::testing::Test {
  testing_support::TempDir dir;
  testing_support::TestWorld tw{1.0 / 50.0};  // 882 output frames a frame
  // The mixer owns the output; this pointer is for reading its samples and must not be used once
  // another output has been set.
  engine::MemoryAudioOutput* out = nullptr;

  AudioTest() {
    engine::registerMediaTypes();
    AudioMixer::instance().reset();
    engine::BuiltinResources::UnloadAll();
    // Has to come before the first res(), so that the sound folder is created inside the temporary
    // directory.
    tw->platform().contentFolder = dir.str();
    std::filesystem::create_directories(res() / "Sound");
    auto memory = std::make_unique<engine::MemoryAudioOutput>();
    out = memory.get();
    AudioMixer::instance().setOutput(std::move(memory));
  }
  // The body runs before the members are destroyed, so the mixer lets go of its voices while the
  // world and its sources still exist.
  ~AudioTest() override {
    AudioMixer::instance().reset();
    engine::BuiltinResources::UnloadAll();
  }
  // Channel c holds value * (c + 1), which tells left from right: 0.1 gives 0.1 and 0.2. Clips are
  // cached by resource name, so a second call with the same name in one test would return the
  // first clip.
  AudioClip* constantClip(const std::string& name, float value, int frames, int rate = 44100, int channels = 1) {
    writeSound(res() / "Sound" / (name + ".wav"), kWavFloat, channels, rate, frames,
               [&](int c, int) { return value * static_cast<float>(c + 1); });
    return AudioClip::loadResource("Sound/" + name);
  }
  AudioSource* source(const char* name, AudioClip* clip, float volume = 1, bool loop = false) {
    auto* s = engine::GameObject::create(name)->AddComponent<AudioSource>();
    s->clip = clip;
    s->volume = volume;
    s->loop = loop;
    return s;
  }
  static std::filesystem::path res() { return engine::BuiltinResources::folder(); }
  // Output samples alternate left and right. at() throws for a frame that has not been mixed yet,
  // so a test that runs too few frames fails clearly.
  float left(std::size_t frame) const { return out->samples.at(2 * frame); }
  float right(std::size_t frame) const { return out->samples.at(2 * frame + 1); }
};

TEST_F(AudioTest, DecodesWavAndOggVorbis) {
  writeSound(res() / "Sound" / "tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 22050, 22050,
             [](int c, int i) { return 0.5f * std::sin(static_cast<float>(i) * 0.05f * static_cast<float>(c + 1)); });
  writeSound(res() / "Sound" / "beep.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 400,
             [](int, int) { return 0.25f; });
  const AudioClip* ogg = AudioClip::loadResource("Sound/tone");
  ASSERT_NE(ogg, nullptr);
  EXPECT_EQ(ogg->name, "tone");
  EXPECT_EQ(ogg->channels, 2);
  EXPECT_EQ(ogg->frequency, 22050);
  // Counted per channel: two channels of 22050 frames still give 22050, which at 22050 Hz makes
  // one second. Vorbis is lossy, so sample values are compared for the wav file alone.
  EXPECT_EQ(ogg->samples, 22050);
  EXPECT_NEAR(ogg->length(), 1.0, 1e-6);
  const AudioClip* wav = AudioClip::loadResource("Sound/beep");
  ASSERT_NE(wav, nullptr);
  EXPECT_EQ(wav->samples, 400);
  EXPECT_NEAR((*wav->data)[123], 0.25f, 1e-4);
  // Loaded once.
  EXPECT_EQ(AudioClip::loadResource("Sound/beep"), wav);
}

TEST_F(AudioTest, MissingOrBrokenFilesLogALineAndGiveNothing) {
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // clip is loaded.
  std::ofstream(res() / "Sound" / "broken.wav") << "RIFF but not really a wave file";
  const std::pair<const char*, const char*> cases[] = {{"Sound/none", "no decodable sound file"}, {"Sound/broken", "broken.wav"}};
  for (const auto& c : cases) {
    // Created anew for each case, so a line logged for the first file cannot satisfy the check for
    // the second.
    engine::log::Capture capture;
    EXPECT_EQ(AudioClip::loadResource(c.first), nullptr);
    const auto lines = capture.lines();
    const std::string problem = c.second;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(problem) != std::string::npos; }))
        << c.first;
  }
  // A source given no clip plays nothing.
  AudioSource* s = source("Silent", nullptr);
  s->Play();
  EXPECT_FALSE(s->isPlaying());
  tw.frames(3);
  EXPECT_TRUE(AudioMixer::instance().history().empty());
}

TEST_F(AudioTest, AClipThatWouldDecodeBeyondTheCapIsRefused) {
  // Three minutes of 8-channel silence: FLAC stores it in a few dozen kilobytes, decoded it would be
  // 69 million samples, 276 MB of floats. Written in blocks, so the test itself stays small.
  const auto file = res() / "Sound" / "silence.flac";
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 8;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  SNDFILE* sf = sf_open(file.string().c_str(), SFM_WRITE, &info);
  ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
  const std::vector<short> block(65536 * 8, 0);
  // 48000 * 180 is 8640000 frames, or 131.8 blocks; the + 1 rounds that up to 132. This makes
  // 8650752 frames of 8 channels, 69206016 samples, just above the cap of 67108864.
  for (int i = 0; i < 48000 * 180 / 65536 + 1; ++i) sf_writef_short(sf, block.data(), 65536);
  sf_close(sf);
  // With the file itself under 1 MiB, the refusal has to come from the decoded size.
  ASSERT_LT(std::filesystem::file_size(file), 1u << 20);

  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  EXPECT_EQ(AudioClip::decode(bytes, "silence", &error), nullptr);
  EXPECT_NE(error.find("more than 67108864 samples (8 channels x 48000 Hz"), std::string::npos) << error;
  // Nine channels are refused whatever their length.
  writeSound(res() / "Sound" / "nine.wav", kWavFloat, 9, 8000, 10, [](int, int) { return 0.0f; });
  EXPECT_EQ(AudioClip::decodeFile(res() / "Sound" / "nine.wav", &error), nullptr);
  EXPECT_NE(error.find("9 channels"), std::string::npos) << error;
}

TEST_F(AudioTest, MixesSourcesAtTheirVolumesDrivenByTheFrameClock) {
  AudioClip* mono = constantClip("mono", 0.5f, 44100);
  AudioClip* stereo = constantClip("stereo", 0.1f, 44100, 44100, 2);  // 0.1 left, 0.2 right
  source("A", mono, 0.5f)->Play();
  source("B", stereo, 1.0f)->Play();
  tw.frames(3);  // 0, 0.02 and 0.04 s: 1764 frames mixed
  ASSERT_EQ(out->samples.size(), 2u * 1764);
  // The mono clip reaches both sides at 0.5 * 0.5 = 0.25, and the stereo clip adds 0.1 on the left
  // and 0.2 on the right.
  EXPECT_NEAR(left(0), 0.25f + 0.1f, 1e-6);
  EXPECT_NEAR(right(1763), 0.25f + 0.2f, 1e-6);
  EXPECT_NEAR(AudioMixer::instance().time(), 0.04, 1e-9);
}

TEST_F(AudioTest, AClipEndsUnlessItLoops) {
  AudioClip* shortClip = constantClip("short", 0.5f, 1000);
  AudioSource* once = source("Once", shortClip);
  AudioSource* looped = source("Looped", shortClip, 1.0f, true);
  once->Play();
  looped->Play();
  tw.frames(2);  // 882 frames
  EXPECT_TRUE(once->isPlaying());
  tw.frames(1);  // 1764
  EXPECT_FALSE(once->isPlaying());
  EXPECT_TRUE(looped->isPlaying());
  // Frame 999 is the last one with both voices, 0.5 + 0.5. At frame 1000 the looped clip begins
  // again without a gap and is heard alone.
  EXPECT_NEAR(left(999), 1.0f, 1e-6);
  EXPECT_NEAR(left(1000), 0.5f, 1e-6);
  const auto& h = AudioMixer::instance().history();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].clip, "short");
  EXPECT_EQ(h[0].source, "Once");
  EXPECT_NEAR(h[0].end, 1000.0 / 44100, 1e-9);  // the frame it ran out at
  // A negative end marks a voice that is still playing.
  EXPECT_LT(h[1].end, 0);
  EXPECT_TRUE(h[1].loop);
}

TEST_F(AudioTest, OtherSampleRatesAreResampled) {
  // 441 frames at 22050 Hz last as long as 882 frames at 44100 Hz. Played without conversion the
  // clip would be over after 441 output frames, and left(500) would be silent.
  AudioClip* slow = constantClip("slow", 0.5f, 441, 22050);  // 0.02 s
  source("S", slow)->Play();
  tw.frames(4);
  const auto& h = AudioMixer::instance().history();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_NEAR(left(500), 0.5f, 1e-6);
  EXPECT_NEAR(left(881), 0.5f, 1e-6);
  EXPECT_NEAR(left(883), 0.0f, 1e-6);
}

TEST_F(AudioTest, VolumeChangesAndStopsAreRecorded) {
  AudioClip* clip = constantClip("music", 0.5f, 44100);
  AudioSource* s = source("Music", clip, 0.6f, true);
  s->Play();
  tw.frames(2);
  // 882 frames are mixed by now, so the change is noted at 0.02 s. Frame 100 was mixed at 0.5 *
  // 0.6 = 0.3 and frame 1000 at 0.5 * 0.2 = 0.1; Stop() comes at 0.04 s, before frame 1800.
  s->setVolume(0.2f);
  tw.frames(1);
  s->Stop();
  tw.frames(1);
  const auto& h = AudioMixer::instance().history();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_FLOAT_EQ(h[0].volume, 0.6f);
  ASSERT_EQ(h[0].volumeChanges.size(), 1u);
  EXPECT_FLOAT_EQ(h[0].volumeChanges[0].volume, 0.2f);
  EXPECT_NEAR(h[0].volumeChanges[0].at, 0.02, 1e-9);
  EXPECT_NEAR(h[0].end, 0.04, 1e-9);
  EXPECT_NEAR(left(100), 0.3f, 1e-6);
  EXPECT_NEAR(left(1000), 0.1f, 1e-6);
  EXPECT_NEAR(left(1800), 0.0f, 1e-6);
}

TEST_F(AudioTest, ADestroyedSourceFallsSilent) {
  AudioClip* clip = constantClip("c", 0.5f, 44100);
  AudioSource* s = source("Gone", clip);
  s->Play();
  tw.frames(2);
  // The mixer stands at 0.02 s here, yet the voice ends at 0.04: a destroyed source is still heard
  // for one more frame, unlike a stopped one.
  engine::Destroy(s->gameObject());
  tw.frames(2);
  EXPECT_EQ(AudioMixer::instance().activeVoices(), 0u);
  EXPECT_NEAR(AudioMixer::instance().history()[0].end, 0.04, 1e-9);
}

TEST_F(AudioTest, OneShotsAtAPointFadeWithDistanceAndCleanUp) {
  AudioClip* clip = constantClip("hit", 0.5f, 441);  // 0.01 s
  auto* ears = engine::GameObject::create("Ears");
  ears->AddComponent<engine::AudioListener>();
  const struct {
    glm::vec3 at;
    float gain;
  } cases[] = {{{0, 0, 0}, 1.0f}, {{0.5f, 0, 0}, 1.0f}, {{250.5f, 0, 0}, 0.5f}, {{600, 0, 0}, 0.0f}};
  for (const auto& c : cases) {
    AudioSource* s = AudioSource::PlayClipAtPoint(clip, c.at, 0.8f);
    ASSERT_NE(s, nullptr);
    // The distance gain multiplies the volume asked for, so the shot at 250.5 is expected at 0.8 *
    // 0.5 = 0.4.
    EXPECT_NEAR(s->effectiveGain(), 0.8f * c.gain, 1e-4) << c.at.x;
  }
  EXPECT_EQ(AudioSource::PlayClipAtPoint(nullptr, {}, 1), nullptr);
  tw.frames(6);  // the clip and its slack are over
  EXPECT_EQ(engine::GameObject::Find("One shot audio"), nullptr);
  // The history outlives the sources. It holds the four shots from the loop and no entry for the
  // null clip.
  EXPECT_EQ(AudioMixer::instance().history().size(), 4u);
}

TEST_F(AudioTest, TheWavOutputHoldsTheMix) {
  const auto file = dir.path() / "mix.wav";
  auto wav = std::make_unique<engine::WavFileOutput>(file);
  ASSERT_TRUE(wav->ok()) << wav->error();
  AudioMixer::instance().setOutput(std::move(wav));
  source("A", constantClip("a", 0.5f, 44100), 0.5f)->Play();
  tw.frames(3);
  // Closing finishes the file; it has to happen before the file is opened for reading.
  AudioMixer::instance().closeOutput();
  SF_INFO info{};
  SNDFILE* sf = sf_open(file.string().c_str(), SFM_READ, &info);
  ASSERT_NE(sf, nullptr);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.frames, 1764);
  std::vector<float> back(2 * 1764);
  sf_readf_float(sf, back.data(), 1764);
  sf_close(sf);
  // Index 1000 is the left sample of frame 500, at 0.5 * 0.5.
  EXPECT_NEAR(back[1000], 0.25f, 1e-3);

  const engine::WavFileOutput bad(dir.path() / "no" / "such" / "folder" / "x.wav");
  EXPECT_FALSE(bad.ok());
  EXPECT_FALSE(bad.error().empty());
}

}  // namespace

namespace {

TEST_F(AudioTest, OneShotsOfASourcePlayBesideItsClipAndStopWithIt) {
  AudioClip* music = constantClip("loop", 0.25f, 44100);
  AudioClip* hit = constantClip("hit2", 0.5f, 44100);
  AudioSource* s = source("Player", music, 0.8f, true);
  s->Play();
  s->PlayOneShot(hit, 0.5f);
  s->PlayOneShot(nullptr, 1.0f);
  tw.frames(2);
  ASSERT_EQ(AudioMixer::instance().history().size(), 2u);
  // A one-shot's volume is scaled by that of its source: 0.5 * 0.8 * 0.5 = 0.2, on top of 0.25 *
  // 0.8 = 0.2 from the looping clip.
  EXPECT_NEAR(left(10), 0.25f * 0.8f + 0.5f * 0.8f * 0.5f, 1e-6);
  EXPECT_FLOAT_EQ(AudioMixer::instance().history()[1].volume, 0.4f);
  s->Stop();
  EXPECT_EQ(AudioMixer::instance().activeVoices(), 0u);
  // Muting silences without stopping.
  s->Play();
  s->mute = true;
  tw.frames(1);
  EXPECT_TRUE(s->isPlaying());
  // Looks at the last frame mixed, since the earlier samples were written before muting.
  EXPECT_NEAR(left(out->samples.size() / 2 - 1), 0.0f, 1e-6);
}

}  // namespace
