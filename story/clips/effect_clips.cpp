/*
 * Starts sounds and effect objects from timeline clips and takes them away again. A sound passes
 * from its settings to a resource path, then through the stored sound-effect switch, and ends up
 * on a new object or as a one-shot. A pushed effect is created inactive at graph start, shown and
 * registered with EffTimeLineManager at clip start, and hidden and unregistered when its clip is
 * destroyed or skipped. DestroyPlayEnd acts on the object of its own player, unregistering and
 * destroying it.
 */
#include "story/clips/effect_clips.h"

#include "engine/audio/audio.h"
#include "engine/audio/audio_clip.h"
#include "engine/content/builtin_resources.h"
#include "engine/core/log.h"
#include "frame/data_manager.h"
#include "input_sound/sound_manager.h"
#include "story/eff_time_line_manager.h"
#include "story/plot_util.h"
#include "town/role.h"

namespace story {

using engine::Serialized;

std::string SoundPoint::clipPath() const {
  if (!nvsound) return "Sound/" + soundname;
  engine::TimelinePlayer* pd = player();
  auto* role = pd ? PlotUtil::GetComponentInChildren<town::PlayerRole>(pd, true) : nullptr;
  if (!role) return {};
  // The role's _path picks the suffix: soundname "hi" with "pell" gives "Sound/hi_mao_nan". A path
  // not listed gives an empty string, which OnClipStart takes as no sound.
  const std::string& who = role->_path;
  if (who == "murl" || who == "tav") return "Sound/" + soundname + "_gou";
  if (who == "pell") return "Sound/" + soundname + "_mao_nan";
  if (who == "roswen") return "Sound/" + soundname + "_mao_nv";
  return {};
}

void SoundPoint::OnClipStart(const Context&) {
  if (!player()) return;
  const std::string path = clipPath();
  if (path.empty()) return;
  auto* clip = engine::BuiltinResources::Load<engine::AudioClip>(path);
  // A missing key reads as 1, so effects are on by default; a stored value other than 1 turns them
  // off.
  const bool effectsOn = frame::DataManager::store().GetInt(input_sound::SoundManager::kSoundEffectKey, 1) == 1;
  if (!effectsOn || !clip) return;
  if (!goname.empty()) {
    engine::GameObject* go = engine::GameObject::create("Soundeff");
    go->transform()->setPosition(glm::vec3(0));
    go->AddComponent<input_sound::soundeff>()->SetAudio(clip, goname, type, Value);
    // Kept so that OnClipPause can remove the sound. The one-shot branch stores nothing, so a
    // pause does not cut it off.
    soundeff = go;
  } else {
    engine::AudioSource::PlayClipAtPoint(clip, glm::vec3(0), 1.0f);
  }
  // Reached only when a sound was started; after a muted or failed start, the pause has nothing to
  // undo.
  _isIn = true;
}

void SoundPoint::OnClipPause(const Context&) {
  if (!player() || !_isIn) return;
  _isIn = false;
  if (engine::GameObject* go = soundeff.get())
    if (auto* s = go->GetComponent<input_sound::soundeff>()) s->RemoveSound();
}

void SoundPoint::bind(engine::TypeRegistry::Builder<SoundPoint>& c) {
  c.base<PTLBehaviourBase>();
  c.field("soundname", &SoundPoint::soundname, Serialized);
  c.field("goname", &SoundPoint::goname, Serialized);
  c.field("type", &SoundPoint::type, Serialized);
  c.field("nvsound", &SoundPoint::nvsound, Serialized);
  c.field("Value", &SoundPoint::Value, Serialized);
}

void PushEffect::OnGraphStart(const Context& c) {
  resolve(c);
  // A copy that still exists is reused, so a repeated graph start does not create a second one.
  if (!player() || !applicationRunning() || _go) return;
  // The condition is tested here and not at clip start: if the object is inactive now, no copy is
  // made and OnClipStart finds nothing to show.
  if (!_selecteOneOnThere.empty()) {
    engine::GameObject* there = PlotUtil::FindSceneObject(_selecteOneOnThere);
    if (!there || !there->activeInHierarchy()) return;
  }
  engine::GameObject* original = PlotUtil::loadTemplate(_effPath, true);
  if (!original) return;
  engine::GameObject* copy = PlotUtil::instantiateNamed(original, nullptr);
  // Keeps the effect hidden between graph start and clip start.
  copy->SetActive(false);
  _go = copy;
}

void PushEffect::OnClipStart(const Context&) {
  engine::GameObject* go = _go.get();
  if (!player() || !go) return;
  go->SetActive(true);
  EffTimeLineManager::AddEffTL(go);
}

void PushEffect::OnGraphStop(const Context& c) {
  engine::TimelinePlayer* pd = player();
  PlotTimeline* p = plot();
  if (pd && pd->playing() && p && p->_iskip) OnClipDestroyed(c);
}

void PushEffect::OnClipDestroyed(const Context&) {
  PlotTimeline* p = plot();
  // The effect is hidden when the player is gone or _iskip is set. With a player present and
  // _iskip false, it is left running.
  const bool skippable = p && p->_iskip;
  engine::GameObject* go = _go.get();
  // Otherwise the effect stays and ends itself (its own timeline removes it).
  if (!(!player() || skippable) || !go) return;
  // The object is only deactivated here, not destroyed, and _go still refers to it.
  go->SetActive(false);
  EffTimeLineManager::RemoveEffTL(go);
}

void PushEffect::bind(engine::TypeRegistry::Builder<PushEffect>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_effPath", &PushEffect::_effPath, Serialized);
  c.field("_selecteOneOnThere", &PushEffect::_selecteOneOnThere, Serialized);
}

void DestroyPlayEnd::OnClipStart(const Context&) { _ok = true; }

void DestroyPlayEnd::OnClipDestroyed(const Context&) {
  engine::log::info("EFF  DES--------------");
  engine::TimelinePlayer* pd = player();
  // Without _ok, tearing down a timeline whose clip was never reached would destroy the object
  // too.
  if (!_ok || !applicationRunning() || !pd) return;
  engine::GameObject* go = pd->gameObject();
  // Unregistered while the object still exists, before its destruction is requested.
  EffTimeLineManager::RemoveEffTL(go);
  engine::Destroy(go);
}

void DestroyPlayEnd::bind(engine::TypeRegistry::Builder<DestroyPlayEnd>& c) { c.base<PTLBehaviourBase>(); }

}  // namespace story
