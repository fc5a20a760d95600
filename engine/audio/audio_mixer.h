// The software mixer: voices of clips summed into one stereo stream at 44.1 kHz, advanced by the
// frame clock at the end of every frame (unscaled time), written to an output (none by default, or
// a WAV file), with a record of what played for tests and tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/world.h"

namespace engine {

class AudioClip;
class AudioSource;

// Where the mixed stream goes: interleaved stereo floats in -1..1.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // False: the mixer only advances its voices and sums nothing.
  virtual bool wantsSamples() const { return true; }
  virtual void write(std::span<const float> stereo) = 0;
  // Finishes the stream (flushes a file).
  virtual void close() {}
};

class NullAudioOutput final : public AudioOutput {
 public:
  bool wantsSamples() const override { return false; }
  void write(std::span<const float>) override {}
};

// Keeps every sample (tests).
class MemoryAudioOutput final : public AudioOutput {
 public:
  std::vector<float> samples;
  void write(std::span<const float> stereo) override { samples.insert(samples.end(), stereo.begin(), stereo.end()); }
};

// A 16-bit PCM stereo WAV file, written as the run goes and finished by close().
class WavFileOutput final : public AudioOutput {
 public:
  // Check ok(); error() says why not.
  explicit WavFileOutput(const std::filesystem::path& file);
  ~WavFileOutput() override;
  bool ok() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }
  void write(std::span<const float> stereo) override;
  void close() override;
  std::int64_t framesWritten() const { return frames_; }

 private:
  void* file_ = nullptr;  // SNDFILE*
  std::string error_;
  std::int64_t frames_ = 0;
};

// One clip that played: when (seconds of mixed time), from where, at what volumes.
struct PlayRecord {
  std::string clip;
  std::string source;  // the object of the source
  double start = 0;
  double end = -1;  // -1: still playing
  bool loop = false;
  float volume = 0;  // at the start
  struct Change {
    double at;
    float volume;
  };
  std::vector<Change> volumeChanges;  // later volumes, each when the mixer first used it
};

class AudioMixer {
 public:
  static constexpr int kSampleRate = 44100;
  static constexpr int kBlockFrames = 1024;

  static AudioMixer& instance();

  // Null: no output.
  void setOutput(std::unique_ptr<AudioOutput> output);
  AudioOutput& output() { return *output_; }
  // Closes the output and goes back to none.
  void closeOutput();

  // Mixes at the end of each frame of `world` from now on (sources call this when enabled).
  void attach(World& world);

  // Starts a voice of `clip` for `source` (whose volume, mute and place are read every block; the
  // voice stops when the source is gone); `scale` multiplies the source's volume. Returns its id.
  std::uint64_t play(const AudioClip& clip, AudioSource* source, float scale, bool loop);
  void stop(std::uint64_t voice);
  bool playing(std::uint64_t voice) const;
  // Seconds into the clip.
  double voiceTime(std::uint64_t voice) const;
  std::size_t activeVoices() const { return voices_.size(); }

  // Mixes up to `seconds` of mixed time.
  void advanceTo(double seconds);
  // Sums the next `frames` frames of every voice into `out` (2 × frames floats, cleared first) and
  // moves the voices on; the step under advanceTo, open for benchmarks.
  void mixBlock(float* out, int frames);
  double time() const { return static_cast<double>(produced_) / kSampleRate; }

  const std::vector<PlayRecord>& history() const { return history_; }
  void clearHistory() { history_.clear(); }

  // Drops voices, history and the output; time starts again at 0 (tests, a new world).
  void reset();

 private:
  struct Voice {
    std::uint64_t id;
    std::shared_ptr<const std::vector<float>> data;
    int channels;
    std::int64_t frames;
    double step;  // clip frames per output frame
    double pos = 0;
    bool loop;
    float scale;
    float volume = -1;  // of the last block
    Ref<AudioSource> source;
    std::size_t record;
    bool done = false;
  };
  void mixVoice(Voice& v, float* out, int frames, float gain, bool sum);
  float gainOf(Voice& v) const;
  // Ends a voice; its record ends at `at` (default: the start of the block being mixed).
  void finish(Voice& v, double at = -1);

  std::unique_ptr<AudioOutput> output_ = std::make_unique<NullAudioOutput>();
  std::vector<Voice> voices_;
  std::vector<PlayRecord> history_;
  std::vector<float> block_ = std::vector<float>(2 * kBlockFrames);
  std::int64_t produced_ = 0;
  double origin_ = 0;  // world unscaled time at attach
  World* world_ = nullptr;
  World::PhaseHook hook_;
  std::uint64_t nextVoice_ = 1;
};

}  // namespace engine
