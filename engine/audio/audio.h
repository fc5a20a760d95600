// Audio sources and the listener: a source plays a clip through the mixer at its volume, once or in
// a loop; spatial sources (one-shots at a point) fade with their distance from the listener.
#pragma once

#include <cstdint>

#include <glm/glm.hpp>

#include "engine/audio/audio_clip.h"
#include "engine/core/game_object.h"

namespace engine {

class AudioSource : public Behaviour {
 public:
  AudioSource() : Behaviour(NoFrameHooks) {}
  ~AudioSource() override;

  Ref<AudioClip> clip;
  float volume = 1.0f;
  bool loop = false;
  bool mute = false;
  bool playOnAwake = false;
  // 0: heard the same everywhere; 1: fully by distance (linear from minDistance to maxDistance).
  float spatialBlend = 0.0f;
  float minDistance = 1.0f;
  float maxDistance = 500.0f;

  AudioClip* getClip() const { return clip.get(); }
  void setClip(AudioClip* c) { clip = c; }
  void setVolume(float v);
  float getVolume() const { return volume; }

  // Starts the clip from its beginning (restarting it when it plays already); nothing without a clip.
  void Play();
  void Stop();
  bool isPlaying() const;
  // Seconds into the playing clip (0 when stopped).
  float time() const;
  // Plays `c` once beside whatever plays, at volume × scale; Stop() ends it too.
  void PlayOneShot(AudioClip* c, float scale = 1.0f);

  // The gain the mixer applies now: volume, mute, distance and the listener's volume.
  float effectiveGain() const;

  // Plays `c` once at a world point: a temporary object "One shot audio" with a spatial source,
  // destroyed when the clip ends. Returns the source (null without a clip).
  static AudioSource* PlayClipAtPoint(AudioClip* c, glm::vec3 position, float volume = 1.0f);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  static void bind(TypeRegistry::Builder<AudioSource>& c);

 private:
  std::uint64_t voice_ = 0;
  std::vector<std::uint64_t> oneShots_;
};

// Where the player's ears are; the first enabled one counts.
class AudioListener : public Behaviour {
 public:
  AudioListener() : Behaviour(NoFrameHooks) {}
  ~AudioListener() override;
  // Master volume of everything heard.
  static inline float volume = 1.0f;
  static AudioListener* current();
  void OnEnable() override;
  void OnDisable() override;
  static void bind(TypeRegistry::Builder<AudioListener>& c);

 private:
  static inline std::vector<AudioListener*> live_;
};

}  // namespace engine
