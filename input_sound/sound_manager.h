// Music and sound effects for the scripts, filed as "SoundManager": one music source, a cache of
// clips by path, one-shot effects, and the effects tied to scene objects (soundeff) that fade in and
// out as their object comes into view. Two switches in the key-value store turn music and effects
// off: "Brightvale_BackSound" and "Brightvale_SoundEffect" (1 on, default 1).
#pragma once

#include <map>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/render/renderer.h"
#include "frame/base.h"

namespace input_sound {

class soundeff;

class SoundManager : public frame::Manager {
 public:
  static constexpr const char* kBackSoundKey = "Brightvale_BackSound";
  static constexpr const char* kSoundEffectKey = "Brightvale_SoundEffect";
  static constexpr float kMusicVolume = 0.6f;

  SoundManager() : Manager(UpdateHook) {}

  engine::Ref<engine::AudioSource> audio;  // the music source
  std::map<std::string, engine::Ref<engine::AudioClip>, std::less<>> sounds;
  std::vector<engine::Ref<engine::GameObject>> soundlis;  // objects with a live soundeff

  engine::AudioClip* LoadAudioClip(const std::string& path);
  bool CanPlayBackSound() const;
  bool CanPlaySoundEffect() const;
  void PlayBacksound(const std::string& name, bool canPlay);
  void PlaySoundValue(float value);
  void Play(engine::AudioClip* clip, glm::vec3 position, float volume);
  void SetAudio();
  void AddSound(engine::GameObject* object);
  void RemoveSound(engine::GameObject* object);
  void ReSetSound();

  // Ten steps of 0.01 s from the current level to full volume (in) or to silence (out). A new fade
  // of the same effect replaces the one under way.
  void fade(soundeff* effect, bool in);
  bool fading(const soundeff* effect) const;

  void Start() override;
  void Update() override;
  static void bind(engine::TypeRegistry::Builder<SoundManager>& c);

 private:
  struct Fade {
    engine::Ref<soundeff> effect;
    bool in;
    int k;        // the next step: 9 down to 0
    double next;  // game time of that step
  };
  std::vector<Fade> fades_;
};

// Whether its object was drawn by a camera since the previous frame's check.
class SoundIsinCamera : public engine::Behaviour, public engine::IRenderListener {
 public:
  SoundIsinCamera() : Behaviour(UpdateHook) {}
  float lastTime = -1;
  float CurtTime = -1;
  bool isRender = false;
  bool getIsin() const { return isRender; }
  void OnWillRenderObject() override;
  void Update() override;
  static void bind(engine::TypeRegistry::Builder<SoundIsinCamera>& c);
};

// A sound effect tied to an interactive scene object; it lives on an object of its own until its
// sound ends or RemoveSound is called.
class soundeff : public engine::Behaviour {
 public:
  soundeff() : Behaviour(UpdateHook) {}

  engine::Ref<SoundManager> main;
  engine::Ref<engine::AudioSource> audiosound;
  engine::Ref<engine::GameObject> jh_go;
  float soundvalue = 0;
  bool soundtype = false;

  void SetAudio(engine::AudioClip* clip, const std::string& objectName, bool fade, float volume);
  void SetVolum(float value);
  float GetVolum() const;
  engine::GameObject* GetSoungObj() const { return jh_go.get(); }
  bool SD_type() const { return soundtype; }
  float sValue() const { return soundvalue; }
  void RemoveSound();

  // Whether an object counts as in view: a SoundIsinCamera on it or below it says so.
  static bool inView(engine::GameObject* object);
  // The interactive object an effect ties to: the first object of the loaded scenes with exactly
  // this name. The town replaces it with its own lookup of interactive objects.
  using ObjectFinder = engine::GameObject* (*)(std::string_view name);
  static void setObjectFinder(ObjectFinder finder) { finder_ = finder; }

  void Update() override;
  static void bind(engine::TypeRegistry::Builder<soundeff>& c);

 private:
  static inline ObjectFinder finder_ = nullptr;
};

}  // namespace input_sound
