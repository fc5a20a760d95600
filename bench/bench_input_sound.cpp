// The mixer against a plain summing loop over the same samples, and the gesture recognizer's frame
// cost and allocations as fingers are added.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "bench/support/compare.h"
#include "bench/support/count_allocations.h"
#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "engine/core/clock.h"
#include "engine/core/world.h"
#include "engine/input/gesture_recognizer.h"
#include "engine/input/touch_input.h"
#include "engine/media_types.h"


namespace {

// Times the audio mixer and a hand-written summing loop over the same 32 clips, then times gesture
// recognition frames while counting heap allocations. Both mixing benchmarks build the same
// fixture, fill one stereo block per iteration and count frames times sources as items, so their
// rates compare directly. The mixer and the touch input are process-wide, so the fixture and the
// recognizer benchmark reset them before and after use. The allocation figures pass through a
// global array that main prints once the benchmarks have run.
constexpr int kSources = 32;
constexpr int kClipFrames = 44100 * 4;

std::unique_ptr<engine::World> makeWorld() {
  engine::registerMediaTypes();
  return std::make_unique<engine::World>(std::make_unique<engine::FixedClock>(1.0 / 60));
}

// 32 looping mono clips at the mixer's rate, each with its own source and volume.
struct Voices {
  // Declared first so the world exists before the constructor body creates game objects.
  std::unique_ptr<engine::World> world = makeWorld();
  std::vector<std::unique_ptr<engine::AudioClip>> clips;
  std::vector<float> gains;
  Voices() {
    engine::AudioMixer::instance().reset();
    for (int v = 0; v < kSources; ++v) {
      auto samples = std::make_shared<std::vector<float>>(kClipFrames);
      // The phase step grows with the voice, from 0.01 radians a sample for voice 0 to 0.32 for
      // voice 31. The largest product, 176399 * 32 = 5644768, fits an int.
      for (int i = 0; i < kClipFrames; ++i) (*samples)[static_cast<std::size_t>(i)] = std::sin(0.01f * static_cast<float>(i * (v + 1)));
      auto clip = std::make_unique<engine::AudioClip>();
      clip->name = "tone";
      clip->channels = 1;
      clip->frequency = engine::AudioMixer::kSampleRate;
      clip->samples = kClipFrames;
      clip->data = std::move(samples);
      auto* source = engine::GameObject::create("Source")->AddComponent<engine::AudioSource>();
      // The source gets a raw pointer. Moving the unique_ptr into clips later leaves the clip at
      // the same address, even when the vector grows.
      source->clip = clip.get();
      source->loop = true;
      source->volume = 0.5f + 0.01f * static_cast<float>(v);
      // Volumes run from 0.5 to 0.81; keeping each one lets the plain loop apply the same gain.
      gains.push_back(source->volume);
      source->Play();
      clips.push_back(std::move(clip));
    }
  }
  // Runs before the members are destroyed, so the mixer is reset while the clips and the world
  // still exist.
  ~Voices() { engine::AudioMixer::instance().reset(); }
};

void BM_Mixer32Sources(benchmark::State& state) {
  Voices voices;
  std::vector<float> out(2 * engine::AudioMixer::kBlockFrames);
  for (auto _ : state) {
    engine::AudioMixer::instance().mixBlock(out.data(), engine::AudioMixer::kBlockFrames);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * engine::AudioMixer::kBlockFrames * kSources);
}

// The same samples and gains summed in the plainest loop: the floor for any mixer.
void BM_PlainSum32Sources(benchmark::State& state) {
  Voices voices;
  std::vector<float> out(2 * engine::AudioMixer::kBlockFrames);
  std::vector<std::size_t> pos(kSources, 0);
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), 0.0f);
    for (int v = 0; v < kSources; ++v) {
      const float* s = voices.clips[static_cast<std::size_t>(v)]->data->data();
      const float g = voices.gains[static_cast<std::size_t>(v)];
      std::size_t& p = pos[static_cast<std::size_t>(v)];
      std::size_t i = 0;
      while (i < engine::AudioMixer::kBlockFrames) {
        // A run stops at the end of the block or of the clip, whichever is nearer, so the inner
        // loop needs no wrap test. With p at 176300, at most 100 samples are taken before p
        // returns to 0 and the next run continues from the clip's start.
        const std::size_t n = std::min<std::size_t>(engine::AudioMixer::kBlockFrames - i, kClipFrames - p);
        for (std::size_t k = 0; k < n; ++k) {
          const float x = s[p + k] * g;
          out[2 * (i + k)] += x;
          out[2 * (i + k) + 1] += x;
        }
        i += n;
        p = p + n == kClipFrames ? 0 : p + n;
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * engine::AudioMixer::kBlockFrames * kSources);
}

// One frame of recognition with `fingers` fingers down, each moving every frame (a drag each), with
// one listener per gesture kind. Frames are stepped on the world, which runs nothing else.
long g_heard = 0;
// Indexed directly by finger count, so 10 fingers need 11 slots; a larger Arg needs a larger
// array.
double g_allocsPerFrame[11] = {};  // by finger count, from the last run
void BM_RecognizerFrame(benchmark::State& state) {
  const int fingers = static_cast<int>(state.range(0));
  auto world = makeWorld();
  engine::TouchInput::reset();
  auto* recognizer = engine::GameObject::create("Recognizer")->AddComponent<engine::GestureRecognizer>();
  recognizer->enablePick = false;
  std::vector<std::uint64_t> tokens;
  for (int i = 0; i < engine::kGestureTypeCount; ++i)
    tokens.push_back(engine::GestureRecognizer::subscribe(static_cast<engine::GestureType>(i), [](engine::Gesture&) { ++g_heard; }));
  for (int f = 0; f < fingers; ++f) engine::TouchInput::down(f, {100.0f * static_cast<float>(f), 100});
  float x = 0;
  // Warm: every finger past the slop and dragging.
  for (int w = 0; w < 4; ++w) {
    x += 30;
    // All fingers shift by the same x, so they stay 100 apart.
    for (int f = 0; f < fingers; ++f) engine::TouchInput::move(f, {100.0f * static_cast<float>(f) + x, 100});
    world->step();
  }
  // Read after setup and the warm frames, so their allocations stay out of the figure.
  const long before = bench_support::allocations();
  long frames = 0;
  for (auto _ : state) {
    x += 1;
    for (int f = 0; f < fingers; ++f) engine::TouchInput::move(f, {100.0f * static_cast<float>(f) + x, 100});
    world->step();
    ++frames;
  }
  const double perFrame = frames ? static_cast<double>(bench_support::allocations() - before) / static_cast<double>(frames) : 0;
  state.counters["allocs_per_frame"] = perFrame;
  g_allocsPerFrame[fingers] = perFrame;
  // Subscriptions are made on the class, not on this recognizer, and the library may call this
  // function several times, so each run removes its own.
  for (auto t : tokens) engine::GestureRecognizer::unsubscribe(t);
  engine::TouchInput::reset();
}

}  // namespace

BENCHMARK(BM_Mixer32Sources);
BENCHMARK(BM_PlainSum32Sources);
// The argument becomes part of the benchmark's name, which the comparison in main must match.
BENCHMARK(BM_RecognizerFrame)->Arg(1)->Arg(10);

int main(int argc, char** argv) {
  bench::compare("mixer_32_sources_vs_plain_sum", "BM_Mixer32Sources", "BM_PlainSum32Sources", "<=", 1.5);
  // Ten times the fingers may cost up to twelve times the frame: roughly linear growth with some
  // slack.
  bench::compare("recognizer_frame_10_fingers_vs_1", "BM_RecognizerFrame/10", "BM_RecognizerFrame/1", "<=", 12.0);
  const int status = bench::runWithComparisons(argc, argv);
  std::printf("recognizer_allocations_per_frame: 1 finger = %.4f, 10 fingers = %.4f (goal == 0)%s\n", g_allocsPerFrame[1],
              g_allocsPerFrame[10], g_allocsPerFrame[1] == 0 && g_allocsPerFrame[10] == 0 ? "" : "  MISSED");
  return status;
}
