/*
 * Plays one looping music track and one-shot clips, and matches the volume of object-bound effects
 * to what the cameras draw. A soundeff enters itself in soundlis; ReSetSound asks the
 * SoundIsinCamera probe of each entry's tied object whether it is in view, then sets the volume or
 * queues a fade, which Update carries out step by step. Update itself does not look at visibility,
 * so a change of view is heard only after a call to ReSetSound. The two store switches are read
 * anew at each request for music or a one-shot clip.
 */
#include "input_sound/sound_manager.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "frame/data_manager.h"
#include "frame/facade.h"
#include "frame/manager_name.h"

namespace input_sound {

using engine::AudioClip;
using engine::AudioSource;
using engine::GameObject;

namespace {

double gameTime() {
  engine::World* w = engine::World::currentOrNull();
  return w ? w->time().time : 0.0;
}

GameObject* findByName(std::string_view name) {
  engine::World* w = engine::World::currentOrNull();
  if (!w) return nullptr;
  std::vector<GameObject*> stack;
  for (engine::Scene* s : w->scenes()) {
    const auto& roots = s->rootObjects();
    // Depth first in scene order.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(*it);
    while (!stack.empty()) {
      GameObject* go = stack.back();
      stack.pop_back();
      // An object about to be destroyed is passed over as a match, but its children are still
      // searched.
      if (go->name() == name && !go->destroyRequested()) return go;
      engine::Transform* t = go->transform();
      // Pushed last to first, so the first child is popped next: with children A and B, all of A's
      // subtree is searched before B.
      for (std::size_t i = t->childCount(); i-- > 0;) stack.push_back(t->GetChild(i)->gameObject());
    }
  }
  return nullptr;
}

}  // namespace

// ---- SoundManager ----

AudioClip* SoundManager::LoadAudioClip(const std::string& path) {
  // An entry whose reference has become empty counts as a miss and is loaded again. A failed load
  // is not stored, so the next call for that path tries again.
  if (auto it = sounds.find(path); it != sounds.end() && it->second) return it->second.get();
  AudioClip* clip = AudioClip::loadResource(path);
  if (clip) {
    sounds[path] = clip;
    engine::log::info("LoadAudioClip {}: {} ({:.2f} s)", path, clip->name, clip->length());
  }
  return clip;
}

bool SoundManager::CanPlayBackSound() const { return frame::DataManager::store().GetInt(kBackSoundKey, 1) == 1; }
bool SoundManager::CanPlaySoundEffect() const { return frame::DataManager::store().GetInt(kSoundEffectKey, 1) == 1; }

void SoundManager::PlayBacksound(const std::string& name, bool canPlay) {
  if (!CanPlayBackSound()) return;
  AudioSource* music = audio.get();
  if (!music) {
    engine::log::warn("PlayBacksound {}: there is no music source", name);
    return;
  }
  // The name is a resource path and the clip carries its own name, so containment is the test:
  // "Music/town" matches a current clip called "town".
  if (AudioClip* current = music->clip.get(); current && name.find(current->name) != std::string::npos) {
    if (canPlay) return;  // that music plays already
    music->Stop();
    music->clip = nullptr;
    return;
  }
  if (!canPlay) {
    music->Stop();
    music->clip = nullptr;
    return;
  }
  music->loop = true;
  music->clip = LoadAudioClip(name);
  engine::log::info("PlayBacksound: {}", music->clip ? music->clip->name : std::string("no clip for ") + name);
  // Each newly started track returns to the standard level, so a volume given through
  // PlaySoundValue lasts only until the next track starts.
  music->setVolume(kMusicVolume);
  music->Play();
}

void SoundManager::PlaySoundValue(float value) {
  if (AudioSource* music = audio.get()) music->setVolume(value);
}

void SoundManager::Play(AudioClip* clip, glm::vec3 position, float volume) {
  if (!clip || !CanPlaySoundEffect()) return;
  AudioSource::PlayClipAtPoint(clip, position, volume);
}

void SoundManager::SetAudio() {
  engine::Camera* cam = engine::Camera::main();
  if (!cam) {
    engine::log::warn("SoundManager.SetAudio: there is no main camera");
    return;
  }
  GameObject* go = cam->gameObject();
  // A source or listener already on the camera's object is reused, so repeated calls for the same
  // camera add no second one.
  auto* source = go->GetComponent<AudioSource>();
  if (!source) source = go->AddComponent<AudioSource>();
  audio = source;
  if (!go->GetComponent<engine::AudioListener>()) go->AddComponent<engine::AudioListener>();
}

void SoundManager::AddSound(GameObject* object) {
  if (!object) return;
  if (std::find(soundlis.begin(), soundlis.end(), object) == soundlis.end()) soundlis.emplace_back(object);
}

void SoundManager::RemoveSound(GameObject* object) {
  // Empty references are swept out along with the given object.
  std::erase_if(soundlis, [&](const engine::Ref<GameObject>& r) { return !r || r.get() == object; });
}

void SoundManager::ReSetSound() {
  // Copied: a fade never changes the list, but a destroyed object leaves it.
  const std::vector<engine::Ref<GameObject>> list = soundlis;
  for (const auto& ref : list) {
    GameObject* go = ref.get();
    soundeff* se = go && !go->destroyRequested() ? go->GetComponent<soundeff>() : nullptr;
    if (!se || !se->jh_go) continue;
    const float v = se->sValue();
    const float now = se->GetVolum();
    if (!soundeff::inView(se->jh_go.get())) {
      // An audible fading effect goes down in steps; one already at 0, or one that does not fade,
      // is set to 0 at once.
      if (se->SD_type() && now > 0) fade(se, false);
      else se->SetVolum(0);
    } else {
      // Fading in is only for an effect at exactly 0, because the steps begin near silence; one
      // that is already heard goes straight to its full value.
      if (se->SD_type() && now == 0) fade(se, true);
      else se->SetVolum(v);
    }
  }
}

void SoundManager::fade(soundeff* effect, bool in) {
  if (!effect) return;
  // One fade per effect: two entries for the same one would overwrite each other's volume in every
  // Update.
  std::erase_if(fades_, [&](const Fade& f) { return f.effect.get() == effect; });
  fades_.push_back({engine::Ref<soundeff>(effect), in, 9, gameTime() + 0.01});
}

bool SoundManager::fading(const soundeff* effect) const {
  return std::any_of(fades_.begin(), fades_.end(), [&](const Fade& f) { return f.effect.get() == effect; });
}

void SoundManager::Start() {
  // The music source and the ears live on the manager's own object until SetAudio moves them.
  GameObject* go = gameObject();
  auto* source = go->AddComponent<AudioSource>();
  source->setVolume(kMusicVolume);
  // This replaces whatever source was held before, so SetAudio has an effect only when called
  // after Start.
  audio = source;
  if (!go->GetComponent<engine::AudioListener>()) go->AddComponent<engine::AudioListener>();
}

void SoundManager::Update() {
  const double now = gameTime();
  for (Fade& f : fades_) {
    soundeff* se = f.effect.get();
    if (!se || se->destroyRequested()) {
      f.k = -1;  // destroyed meanwhile: skipped
      continue;
    }
    // The tiny tolerance keeps rounding in the time sums from pushing a step that is due now to
    // the next frame.
    if (now + 1e-9 < f.next) continue;
    const float v = se->sValue();
    // With a full value of 0.8, fading in gives 0.08 at k = 9, then 0.16, up to 0.8 at k = 0;
    // fading out gives 0.72, 0.64, down to 0. The steps depend on the full value alone, not on the
    // level at which the fade began.
    se->SetVolum(f.in ? v * static_cast<float>(10 - f.k) / 10.0f : v * static_cast<float>(f.k) / 10.0f);
    --f.k;
    // Counted from now and not from the planned time, so a frame runs at most one step: at 60
    // frames per second a fade takes ten frames, about 0.17 s.
    f.next = now + 0.01;
  }
  // Finished and abandoned fades both end at k = -1 and are erased here, after the loop, as
  // erasing inside it would upset the iteration.
  std::erase_if(fades_, [](const Fade& f) { return f.k < 0; });
}

void SoundManager::bind(engine::TypeRegistry::Builder<SoundManager>& c) {
  c.base<frame::Manager>().script();
  c.method("LoadAudioClip", &SoundManager::LoadAudioClip);
  c.method("CanPlayBackSound", &SoundManager::CanPlayBackSound);
  c.method("CanPlaySoundEffect", &SoundManager::CanPlaySoundEffect);
  c.method("PlayBacksound", &SoundManager::PlayBacksound);
  c.method("PlaySoundValue", &SoundManager::PlaySoundValue);
  c.method("Play", &SoundManager::Play);
  c.method("SetAudio", &SoundManager::SetAudio);
  c.method("AddSound", &SoundManager::AddSound);
  c.method("RemoveSound", &SoundManager::RemoveSound);
  c.method("ReSetSound", &SoundManager::ReSetSound);
  c.property("audio", [](const SoundManager* m) { return m->audio.get(); });
}

// ---- SoundIsinCamera ----

void SoundIsinCamera::OnWillRenderObject() { CurtTime = static_cast<float>(gameTime()); }

void SoundIsinCamera::Update() {
  // A draw stamps CurtTime with the game time. A stamp of 2.0 after -1 gives true here; if no draw
  // follows, the next Update finds 2.0 on both sides and gives false.
  isRender = CurtTime != lastTime;
  lastTime = CurtTime;
}

void SoundIsinCamera::bind(engine::TypeRegistry::Builder<SoundIsinCamera>& c) {
  c.base<engine::Behaviour>().script();
  c.field("lastTime", &SoundIsinCamera::lastTime, engine::Script);
  c.field("CurtTime", &SoundIsinCamera::CurtTime, engine::Script);
  c.field("isRender", &SoundIsinCamera::isRender, engine::Script);
  c.method("getIsin", &SoundIsinCamera::getIsin);
}

// ---- soundeff ----

bool soundeff::inView(GameObject* object) {
  if (!object) return false;
  // The object's own probe goes before one on its children; an object with no probe at all counts
  // as out of view.
  auto* probe = object->GetComponent<SoundIsinCamera>();
  if (!probe) probe = object->GetComponentInChildren<SoundIsinCamera>();
  return probe && probe->getIsin();
}

void soundeff::SetAudio(AudioClip* clip, const std::string& objectName, bool fade, float volume) {
  soundvalue = volume;
  soundtype = fade;
  jh_go = finder_ ? finder_(objectName) : findByName(objectName);
  main = frame::AppFacade::Instance().GetManager<SoundManager>(frame::ManagerName::Sound);
  auto* source = gameObject()->AddComponent<AudioSource>();
  source->clip = clip;
  audiosound = source;
  SoundManager* m = main.get();
  if (!m) {
    // Without a manager the effect plays at the source's own level and is in no list, so
    // ReSetSound does not reach it.
    source->Play();
    return;
  }
  m->AddSound(gameObject());
  if (!jh_go) return;  // nothing to tie to: not heard, gone next frame
  source->setVolume(soundvalue);
  source->Play();
  // Muted but still running: if the object comes into view later, the sound is heard from the
  // middle, not from its beginning.
  if (!inView(jh_go.get())) source->setVolume(0);
}

void soundeff::SetVolum(float value) {
  if (AudioSource* s = audiosound.get()) s->setVolume(value);
}

float soundeff::GetVolum() const {
  const AudioSource* s = audiosound.get();
  return s ? s->getVolume() : 0.0f;
}

void soundeff::RemoveSound() {
  if (SoundManager* m = main.get()) m->RemoveSound(gameObject());
  if (AudioSource* s = audiosound.get()) s->Stop();
  // The whole object goes, not just this component, which is why an effect needs an object of its
  // own.
  engine::Destroy(gameObject());
}

void soundeff::Update() {
  if (destroyRequested()) return;
  const AudioSource* s = audiosound.get();
  // Having no source counts as finished too, so SetAudio must run before the first Update or the
  // object is removed.
  if (!s || !s->isPlaying()) RemoveSound();
}

void soundeff::bind(engine::TypeRegistry::Builder<soundeff>& c) {
  c.base<engine::Behaviour>();
  c.method("SetAudio", &soundeff::SetAudio);
  c.method("SetVolum", &soundeff::SetVolum);
  c.method("GetVolum", &soundeff::GetVolum);
  c.method("GetSoungObj", &soundeff::GetSoungObj);
  c.method("SD_type", &soundeff::SD_type);
  c.method("sValue", &soundeff::sValue);
  c.method("RemoveSound", &soundeff::RemoveSound);
}

}  // namespace input_sound
