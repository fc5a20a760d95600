/*
 * Starts and stops sounds through the mixer and works out how loud a source is heard. A source
 * holds only voice ids, with 0 for none; the voices themselves live in AudioMixer, which is asked
 * about them by id. While a sound plays the mixer calls effectiveGain for each block, so a change
 * of volume, mute or position reaches voices already running. That gain depends on the current
 * listener, taken from a list that listeners join when enabled and leave when disabled.
 */
#include "engine/audio/audio.h"

#include <algorithm>

#include "engine/audio/audio_mixer.h"
#include "engine/core/world.h"

namespace engine {

AudioSource::~AudioSource() {
  AudioMixer& m = AudioMixer::instance();
  m.stop(voice_);
  for (auto id : oneShots_) m.stop(id);
}

void AudioSource::setVolume(float v) { volume = std::clamp(v, 0.0f, 1.0f); }

// The old voice stops before the checks, so a call without a clip or on a disabled source still
// silences it and leaves voice_ at 0. One-shots play on.
void AudioSource::Play() {
  AudioMixer& m = AudioMixer::instance();
  m.stop(voice_);
  voice_ = 0;
  AudioClip* c = clip.get();
  if (!c || !isActiveAndEnabled()) return;
  if (World* w = World::currentOrNull()) m.attach(*w);
  voice_ = m.play(*c, this, 1.0f, loop);
}

void AudioSource::Stop() {
  AudioMixer& m = AudioMixer::instance();
  m.stop(voice_);
  voice_ = 0;
  for (auto id : oneShots_) m.stop(id);
  oneShots_.clear();
}

// voice_ keeps its id after the clip has run out, so the mixer has to be asked as well. One-shots
// do not count.
bool AudioSource::isPlaying() const { return voice_ && AudioMixer::instance().playing(voice_); }

float AudioSource::time() const { return isPlaying() ? static_cast<float>(AudioMixer::instance().voiceTime(voice_)) : 0.0f; }

void AudioSource::PlayOneShot(AudioClip* c, float scale) {
  if (!c || !isActiveAndEnabled()) return;
  AudioMixer& m = AudioMixer::instance();
  // Ids of finished one-shots are dropped here, so the list does not grow with every call.
  std::erase_if(oneShots_, [&](std::uint64_t id) { return !m.playing(id); });
  if (World* w = World::currentOrNull()) m.attach(*w);
  oneShots_.push_back(m.play(*c, this, scale, false));
}

// Distance counts only as far as spatialBlend lets it. With volume 0.8, listener volume 1,
// minDistance 1, maxDistance 11 and a distance of 6, atten is 1 - 5/10 = 0.5; a blend of 0.5 makes
// the factor 0.75 and the gain 0.6. Without a listener the distance is taken as 0.
float AudioSource::effectiveGain() const {
  if (mute) return 0.0f;
  float g = volume * AudioListener::volume;
  if (spatialBlend > 0) {
    const AudioListener* l = AudioListener::current();
    const float d = l && transform() ? glm::distance(transform()->position(), l->transform()->position()) : 0.0f;
    const float span = std::max(maxDistance - minDistance, 1e-6f);
    const float atten = d <= minDistance ? 1.0f : d >= maxDistance ? 0.0f : 1.0f - (d - minDistance) / span;
    g *= 1.0f + (atten - 1.0f) * std::clamp(spatialBlend, 0.0f, 1.0f);
  }
  return g;
}

AudioSource* AudioSource::PlayClipAtPoint(AudioClip* c, glm::vec3 position, float volume) {
  if (!c) return nullptr;
  GameObject* go = GameObject::create("One shot audio");
  go->transform()->setPosition(position);
  auto* s = go->AddComponent<AudioSource>();
  s->clip = c;
  s->volume = std::clamp(volume, 0.0f, 1.0f);
  s->spatialBlend = 1.0f;
  // Comes after the settings, because the mixer records the source's gain as the voice's starting
  // volume.
  s->Play();
  // Game time, as the engine's own one-shots; a little slack so the last block is mixed.
  Destroy(go, c->length() + 0.05f);
  return s;
}

void AudioSource::Awake() {
  if (playOnAwake && clip) Play();
}

void AudioSource::OnEnable() {
  if (World* w = World::currentOrNull()) AudioMixer::instance().attach(*w);
}

// Ends one-shots too. Enabling the source again does not resume anything, since OnEnable only
// attaches the mixer.
void AudioSource::OnDisable() { Stop(); }

void AudioSource::bind(TypeRegistry::Builder<AudioSource>& c) {
  c.base<Behaviour>().script();
  c.property("clip", &AudioSource::getClip, &AudioSource::setClip);
  c.property("volume", &AudioSource::getVolume, &AudioSource::setVolume, Serialized | Script);
  c.field("loop", &AudioSource::loop);
  c.field("mute", &AudioSource::mute);
  c.field("playOnAwake", &AudioSource::playOnAwake);
  c.field("spatialBlend", &AudioSource::spatialBlend);
  c.field("minDistance", &AudioSource::minDistance);
  c.field("maxDistance", &AudioSource::maxDistance);
  c.property("isPlaying", &AudioSource::isPlaying);
  c.property("time", &AudioSource::time);
  c.method("Play", &AudioSource::Play);
  c.method("Stop", &AudioSource::Stop);
  c.method("PlayOneShot", static_cast<void (AudioSource::*)(AudioClip*, float)>(&AudioSource::PlayOneShot));
  // The wrapper drops the returned source, so scripts get no result.
  c.staticMethod("PlayClipAtPoint", +[](AudioClip* clip, glm::vec3 p, float v) { PlayClipAtPoint(clip, p, v); });
}

// live_ holds plain pointers, so a listener must be gone from it before its memory is.
AudioListener::~AudioListener() { std::erase(live_, this); }

AudioListener* AudioListener::current() {
  for (AudioListener* l : live_)
    if (!l->destroyRequested()) return l;
  return nullptr;
}

void AudioListener::OnEnable() {
  // The check keeps a listener from being listed twice. One that is disabled and enabled again
  // goes to the back: with A and B listed, A comes back behind B and B becomes current.
  if (std::find(live_.begin(), live_.end(), this) == live_.end()) live_.push_back(this);
}

void AudioListener::OnDisable() { std::erase(live_, this); }

void AudioListener::bind(TypeRegistry::Builder<AudioListener>& c) {
  c.base<Behaviour>().script();
  c.staticProperty("volume", [] { return volume; }, [](float v) { volume = std::clamp(v, 0.0f, 1.0f); });
}

}  // namespace engine
