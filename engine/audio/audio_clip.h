// Decoded sound: interleaved float samples of a WAV, Ogg Vorbis or FLAC file (libsndfile), and the
// loader of clips from the built-in resources.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/type_registry.h"

namespace engine {

class AudioClip : public Object {
 public:
  AudioClip() = default;

  std::string name;     // the file name without folder or extension
  int channels = 0;
  int frequency = 0;    // sample rate, Hz
  std::int64_t samples = 0;  // frames (one sample per channel each)
  // Shared with the voices playing it, so a clip dropped while it plays finishes cleanly.
  std::shared_ptr<const std::vector<float>> data;

  float length() const { return frequency > 0 ? static_cast<float>(samples) / static_cast<float>(frequency) : 0.0f; }

  // Decoded clips are held whole as floats, and a small compressed file can declare hours of sound:
  // a clip may hold at most this many samples (frames x channels; 256 MiB, about 12 minutes of
  // 44.1 kHz stereo) and at most 8 channels.
  static constexpr std::int64_t kMaxSamples = std::int64_t{64} << 20;
  static constexpr int kMaxChannels = 8;

  // Decodes a whole file; nothing (with `error` set) when it cannot be read or decoded, or when it
  // would decode to more than kMaxSamples.
  static std::unique_ptr<AudioClip> decode(std::span<const std::uint8_t> bytes, std::string name, std::string* error);
  static std::unique_ptr<AudioClip> decodeFile(const std::filesystem::path& file, std::string* error);

  // A clip of the built-in resources by path without extension ("Sound/main_theme" for
  // resources/Sound/main_theme.wav or .ogg under the content folder); the same clip until the
  // resources are unloaded. A missing or undecodable file logs a line and gives null.
  static AudioClip* loadResource(std::string_view path);
  // The decoder of audio assets (built-in resources and asset packages).
  static void installDecoder();

  static void bind(TypeRegistry::Builder<AudioClip>& c);
};

}  // namespace engine
