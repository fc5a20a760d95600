/*
 * Turns the bytes of a sound file into an AudioClip of interleaved floats, using libsndfile over a
 * block of memory. Files on disk and assets handed to the installed decoder both end in decode,
 * which checks the header, reads block by block and builds the clip only once all samples have
 * arrived. Failures come back from decode as null with a text; the asset decoder turns them into
 * an exception, while loadResource logs a line and gives null.
 */
#include "engine/audio/audio_clip.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <sndfile.h>

#include "engine/content/asset_package.h"
#include "engine/content/builtin_resources.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace engine {

namespace {

// libsndfile reads from memory through these callbacks.
struct MemoryFile {
  // A view, not a copy: the bytes must outlive the libsndfile handle that reads them.
  std::span<const std::uint8_t> bytes;
  // Stays between 0 and the size; memSeek refuses to leave that range and memRead stops at the
  // end.
  sf_count_t at = 0;
};

sf_count_t memLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }
// A target outside the bytes gives -1 and leaves the position alone. With 100 bytes, SEEK_END and
// -10 lead to 90.
sf_count_t memSeek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  sf_count_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? static_cast<sf_count_t>(m->bytes.size()) : 0;
  const sf_count_t to = base + offset;
  if (to < 0 || to > static_cast<sf_count_t>(m->bytes.size())) return -1;
  m->at = to;
  return m->at;
}
// Near the end the count is cut short: with 100 bytes and the position at 90, a request for 32
// copies 10, and the next one gives 0.
sf_count_t memRead(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  const sf_count_t left = static_cast<sf_count_t>(m->bytes.size()) - m->at;
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, left));
  if (n > 0) std::memcpy(ptr, m->bytes.data() + m->at, static_cast<std::size_t>(n));
  m->at += n;
  return n;
}
// Needed to fill the callback table; the handle is opened for reading only.
sf_count_t memWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t memTell(void* user) { return static_cast<MemoryFile*>(user)->at; }

}  // namespace

// `error` may be null. Once the handle is open, every way out must close it: refusals do so
// through `refuse`, success after the read loop.
std::unique_ptr<AudioClip> AudioClip::decode(std::span<const std::uint8_t> bytes, std::string name, std::string* error) {
  MemoryFile file{bytes};
  SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
  // libsndfile expects the format field to be zero when it opens a file for reading.
  SF_INFO info{};
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (!sf) {
    if (error) *error = sf_strerror(nullptr);
    return nullptr;
  }
  auto refuse = [&](std::string problem) -> std::unique_ptr<AudioClip> {
    sf_close(sf);
    if (error) *error = std::move(problem);
    return nullptr;
  };
  // Must come first, since the length checks and their message divide by the channel count and the
  // sample rate.
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) return refuse("no audio in the file");
  if (info.channels > kMaxChannels) return refuse(fmt::format("{} channels, more than the {} a clip may have", info.channels, kMaxChannels));
  const std::int64_t channels = info.channels;
  auto tooLong = [&](std::int64_t frames) {
    return fmt::format("it would decode to more than {} samples ({} channels x {} Hz x {:.0f} s or more), the most a clip may hold",
                       kMaxSamples, channels, info.samplerate, static_cast<double>(frames) / info.samplerate);
  };
  // The declared length is checked before anything is allocated; formats that do not know it (the
  // largest count) or misstate it are checked again as the samples arrive.
  const bool known = info.frames != SF_COUNT_MAX;
  // Dividing the limit avoids an overflow that frames * channels could have with a huge declared
  // length. For stereo the limit is 67,108,864 / 2 = 33,554,432 frames.
  if (known && info.frames > kMaxSamples / channels) return refuse(tooLong(info.frames));
  auto samples = std::make_shared<std::vector<float>>();
  if (known) samples->reserve(static_cast<std::size_t>(info.frames * channels));
  std::vector<float> block(4096 * static_cast<std::size_t>(channels));
  for (;;) {
    // Counts in frames, not floats: a full stereo block is 4096 frames and 8192 floats, which is
    // why the lines below multiply by the channels.
    const sf_count_t got = sf_readf_float(sf, block.data(), 4096);
    // Whatever arrived before this point makes the clip. With no samples at all the clip is empty,
    // and the mixer's play gives 0 for it.
    if (got <= 0) break;
    if (static_cast<std::int64_t>(samples->size()) + got * channels > kMaxSamples)
      return refuse(tooLong(static_cast<std::int64_t>(samples->size()) / channels + got));
    samples->insert(samples->end(), block.begin(), block.begin() + got * channels);
  }
  sf_close(sf);
  auto clip = std::make_unique<AudioClip>();
  clip->setType(registry().find<AudioClip>());
  clip->name = std::move(name);
  clip->channels = info.channels;
  clip->frequency = info.samplerate;
  // Taken from what was read, not from the header: 88,200 floats in stereo are 44,100 frames.
  clip->samples = static_cast<std::int64_t>(samples->size() / static_cast<std::size_t>(info.channels));
  clip->data = std::move(samples);
  return clip;
}

std::unique_ptr<AudioClip> AudioClip::decodeFile(const std::filesystem::path& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read the file";
    return nullptr;
  }
  // Lives until decode has returned, which reads from it without a copy.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return decode(bytes, file.stem().string(), error);
}

AudioClip* AudioClip::loadResource(std::string_view path) {
  // An empty path gives null without a log line.
  if (path.empty()) return nullptr;
  AudioClip* clip = BuiltinResources::Load<AudioClip>(path);
  if (!clip) log::warn("audio clip {}: no decodable sound file for it in {}", path, BuiltinResources::folder().string());
  return clip;
}

void AudioClip::installDecoder() {
  AssetDecoders::set(AssetKind::AudioClip, [](const AssetSource& source) {
    std::string error;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(source.bytes.data());
    std::unique_ptr<AudioClip> clip = decode({bytes, source.bytes.size()}, source.name, &error);
    if (!clip) throw AssetPackageError(source.origin + ": not a sound file libsndfile can decode: " + error);
    std::shared_ptr<AudioClip> owner(std::move(clip));
    DecodedAsset decoded;
    // The pointer is read before the owner is moved away on the next line; afterwards `owner` is
    // empty.
    decoded.object = owner.get();
    decoded.owner = std::move(owner);
    return decoded;
  });
}

void AudioClip::bind(TypeRegistry::Builder<AudioClip>& c) {
  c.base<Object>().script();
  c.field("name", &AudioClip::name, Script | ReadOnly);
  c.field("channels", &AudioClip::channels, Script | ReadOnly);
  c.field("frequency", &AudioClip::frequency, Script | ReadOnly);
  // Scripts get a double, which holds any count up to kMaxSamples exactly.
  c.property("samples", [](const AudioClip* a) { return static_cast<double>(a->samples); });
  c.property("length", &AudioClip::length);
}

}  // namespace engine
