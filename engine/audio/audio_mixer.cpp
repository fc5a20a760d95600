/*
 * Mixes the playing voices into stereo blocks and hands them to an output, in step with a world's
 * unscaled time. Attaching to a world hooks its end of frame, where advanceTo produces the frames
 * due since the last call; mixBlock asks each source for its gain and mixVoice adds its samples.
 * produced_ is the count of frames made so far and moves only after a block is complete. Voices
 * point by index into history_, a record of what was played, so the two may only be cleared
 * together.
 */
#include "engine/audio/audio_mixer.h"

#include <algorithm>
#include <cmath>

#include <sndfile.h>

#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/log.h"

namespace engine {

// ---- the WAV file ----

WavFileOutput::WavFileOutput(const std::filesystem::path& file) {
  SF_INFO info{};
  info.samplerate = AudioMixer::kSampleRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* sf = sf_open(file.string().c_str(), SFM_WRITE, &info);
  // On failure file_ stays null, and write and close then do nothing.
  if (!sf) {
    error_ = sf_strerror(nullptr);
    return;
  }
  // Samples above full scale are clipped rather than wrapped.
  sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  file_ = sf;
}

WavFileOutput::~WavFileOutput() { close(); }

void WavFileOutput::write(std::span<const float> stereo) {
  if (!file_) return;
  // The span holds left and right in turn, so half its size is the frame count; frames_ grows by
  // what libsndfile reports as written.
  frames_ += sf_writef_float(static_cast<SNDFILE*>(file_), stereo.data(), static_cast<sf_count_t>(stereo.size() / 2));
}

// May be called more than once; the destructor calls it again after an explicit close.
void WavFileOutput::close() {
  if (!file_) return;
  sf_close(static_cast<SNDFILE*>(file_));
  file_ = nullptr;
}

// ---- the mixer ----

AudioMixer& AudioMixer::instance() {
  static AudioMixer mixer;
  return mixer;
}

void AudioMixer::setOutput(std::unique_ptr<AudioOutput> output) {
  if (output_) output_->close();
  // Null is replaced by a NullAudioOutput, because mixing uses output_ without checking it.
  output_ = output ? std::move(output) : std::make_unique<NullAudioOutput>();
}

void AudioMixer::closeOutput() { setOutput(nullptr); }

void AudioMixer::attach(World& world) {
  if (world_ == &world) return;
  world_ = &world;
  // Lets the mixer's time run on across worlds. With the mixer at 4 s and the new world at 10 s
  // the origin is 6, so world time 10.5 asks for 4.5.
  origin_ = world.time().unscaledTime - time();
  hook_ = world.onPhase(Phase::EndOfFrame, [this] { advanceTo(world_->time().unscaledTime - origin_); });
}

std::uint64_t AudioMixer::play(const AudioClip& clip, AudioSource* source, float scale, bool loop) {
  if (!clip.data || clip.channels <= 0 || clip.samples <= 0 || clip.frequency <= 0) return 0;
  // The step is how many clip frames pass per output frame: a clip at half the output rate has
  // 0.5. The record index is the history's size before the push below, hence the place of this
  // voice's own record. The voice shares the sample data, so it does not need the clip to stay.
  Voice v{nextVoice_++, clip.data, clip.channels, clip.samples, static_cast<double>(clip.frequency) / kSampleRate,
          0.0, loop, scale, -1.0f, Ref<AudioSource>(source), history_.size()};
  PlayRecord r;
  r.clip = clip.name;
  r.source = source && source->gameObject() ? source->gameObject()->name() : std::string();
  r.start = time();
  r.loop = loop;
  r.volume = source ? source->effectiveGain() * scale : scale;
  v.volume = r.volume;
  history_.push_back(std::move(r));
  voices_.push_back(std::move(v));
  return voices_.back().id;
}

void AudioMixer::finish(Voice& v, double at) {
  // The first end counts; a second call cannot overwrite the recorded time. A negative `at` stands
  // for the mixer's present time.
  if (v.done) return;
  v.done = true;
  if (v.record < history_.size()) history_[v.record].end = at < 0 ? time() : at;
}

void AudioMixer::stop(std::uint64_t voice) {
  if (!voice) return;
  for (Voice& v : voices_)
    if (v.id == voice) finish(v);
  std::erase_if(voices_, [](const Voice& v) { return v.done; });
}

bool AudioMixer::playing(std::uint64_t voice) const {
  return voice && std::any_of(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.id == voice && !v.done; });
}

double AudioMixer::voiceTime(std::uint64_t voice) const {
  // The position is in clip frames; the output rate times the step gives back the clip's own rate,
  // and so seconds of the clip.
  for (const Voice& v : voices_)
    if (v.id == voice) return v.pos / (static_cast<double>(kSampleRate) * v.step);
  return 0.0;
}

// Can also end the voice: callers must look at `done` before they use the gain.
float AudioMixer::gainOf(Voice& v) const {
  // A voice lives only as long as its source.
  AudioSource* s = v.source.get();
  if (!s || s->destroyRequested() || !s->isActiveAndEnabled()) {
    v.done = true;
    return 0.0f;
  }
  return s->effectiveGain() * v.scale;
}

void AudioMixer::mixVoice(Voice& v, float* out, int frames, float gain, bool sum) {
  const float* data = v.data->data();
  const int ch = v.channels;
  int i = 0;
  while (i < frames && !v.done) {
    if (v.step == 1.0) {
      // Same rate: whole frames, no interpolation.
      std::int64_t at = static_cast<std::int64_t>(v.pos);
      // Limited by both the block and the clip. At frame 900 of 1000 with 256 wanted, n is 100; a
      // looping voice then wraps and takes the other 156 from its start.
      const int n = static_cast<int>(std::min<std::int64_t>(frames - i, v.frames - at));
      // Without summing only the samples are skipped; the position still moves, so voices end at
      // the same time with any output.
      if (sum) {
        float* o = out + 2 * i;
        const float* s = data + at * ch;
        if (ch == 1) {
          for (int k = 0; k < n; ++k) {
            const float x = s[k] * gain;
            o[2 * k] += x;
            o[2 * k + 1] += x;
          }
        } else {
          for (int k = 0; k < n; ++k) {
            // Of a clip with more than two channels only the first two are mixed.
            o[2 * k] += s[k * ch] * gain;
            o[2 * k + 1] += s[k * ch + 1] * gain;
          }
        }
      }
      i += n;
      v.pos = static_cast<double>(at + n);
    } else {
      // Another rate: linear interpolation between neighbouring frames.
      for (; i < frames; ++i) {
        const std::int64_t at = static_cast<std::int64_t>(v.pos);
        if (at >= v.frames) break;
        if (sum) {
          const float t = static_cast<float>(v.pos - static_cast<double>(at));
          // After the last frame a loop blends into frame 0, while a single play holds the last
          // frame.
          const std::int64_t next = at + 1 < v.frames ? at + 1 : (v.loop ? 0 : at);
          const float* a = data + at * ch;
          const float* b = data + next * ch;
          // At position 2.25 with neighbours 0.4 and 0.8, this gives 0.4 + 0.4 * 0.25 = 0.5.
          const float l = a[0] + (b[0] - a[0]) * t;
          const float r = ch == 1 ? l : a[1] + (b[1] - a[1]) * t;
          out[2 * i] += l * gain;
          out[2 * i + 1] += r * gain;
        }
        v.pos += v.step;
      }
    }
    if (v.pos >= static_cast<double>(v.frames)) {
      // Subtracting keeps the fraction, so loops do not drift: 1000.5 in a clip of 1000 frames
      // becomes 0.5.
      if (v.loop) v.pos -= static_cast<double>(v.frames);
      else finish(v, time() + static_cast<double>(i) / kSampleRate);  // the frame it ran out at
    }
  }
}

void AudioMixer::mixBlock(float* out, int frames) {
  // Samples are worked out when the output wants them or the caller brought its own buffer.
  const bool sum = output_->wantsSamples() || out != block_.data();
  std::fill(out, out + 2 * frames, 0.0f);
  for (Voice& v : voices_) {
    const float gain = gainOf(v);
    if (v.done) {
      finish(v);
      continue;
    }
    // Only a changed gain is recorded, so a steady voice adds nothing to the history.
    if (gain != v.volume) {
      v.volume = gain;
      if (v.record < history_.size()) history_[v.record].volumeChanges.push_back({time(), gain});
    }
    mixVoice(v, out, frames, gain, sum);
  }
  std::erase_if(voices_, [](const Voice& v) { return v.done; });
  produced_ += frames;
}

void AudioMixer::advanceTo(double seconds) {
  // The small addition keeps rounding from losing a frame, as when a product comes out just below
  // a whole number. A target already reached produces nothing.
  const std::int64_t target = static_cast<std::int64_t>(std::floor(seconds * kSampleRate + 1e-6));
  while (produced_ < target) {
    const int n = static_cast<int>(std::min<std::int64_t>(kBlockFrames, target - produced_));
    mixBlock(block_.data(), n);
    if (output_->wantsSamples()) output_->write(std::span<const float>(block_.data(), 2 * static_cast<std::size_t>(n)));
  }
}

void AudioMixer::reset() {
  for (Voice& v : voices_) finish(v);
  voices_.clear();
  history_.clear();
  setOutput(nullptr);
  produced_ = 0;
  origin_ = 0;
  world_ = nullptr;
  // The hook's function uses world_, so it must not stay once that is null.
  hook_.reset();
}

}  // namespace engine
