/*
 * Changes track bindings, active flags and local placements in step with a clip's life.
 * ClearGenericBinding unbinds streams at clip start and can bind them again at pause or graph
 * stop. EndResetState looks its objects up at clip start but applies their state when the clip is
 * destroyed, while ResetState and SelfResetState act at once on start. A flag set at start keeps
 * the closing steps of the first two from acting for a clip that never began.
 */
#include "story/clips/state_clips.h"

#include <algorithm>

#include "story/plot_util.h"

namespace story {

using engine::Serialized;

void ClearGenericBinding::OnClipStart(const Context&) {
  engine::TimelinePlayer* pd = player();
  if (!pd || !pd->asset()) return;
  // Drops the record of an earlier start, so a rebind uses what was bound at the latest one.
  _temp.clear();
  _tempSet = true;
  const std::shared_ptr<engine::TimelineAsset> asset = pd->asset();
  for (const engine::TimelineTrack& track : asset->tracks)
    for (const std::string& key : _key) {
      if (key != track.streamName) continue;
      // Read before the clear below, which would leave nothing to record. A track with nothing
      // bound is recorded as null.
      engine::Object* bound = pd->GetGenericBinding(track.sourceKey);
      _temp.emplace_back(track.sourceKey, bound);
      pd->ClearGenericBinding(track.sourceKey);
      if (PlotTimeline* p = plot(); p && _isReturnOver) p->ClearGB(bound);
    }
}

void ClearGenericBinding::OnClipPause(const Context& c) { OnGraphStop(c); }

void ClearGenericBinding::OnGraphStop(const Context&) {
  engine::TimelinePlayer* pd = player();
  // `_isReturnOver` rules out rebinding even when `_resetEnd` is set, since the objects were
  // handed to the plot's ClearGB at start.
  if (!_resetEnd || _isReturnOver || !_tempSet || !pd) return;
  // `_temp` is kept, so a graph stop after a pause binds the same objects again, over anything
  // bound in between.
  for (const auto& [key, object] : _temp) pd->SetGenericBinding(key, object.get());
}

void ClearGenericBinding::bind(engine::TypeRegistry::Builder<ClearGenericBinding>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_key", &ClearGenericBinding::_key, Serialized);
  c.field("_resetEnd", &ClearGenericBinding::_resetEnd, Serialized);
  c.field("_isReturnOver", &ClearGenericBinding::_isReturnOver, Serialized);
}

bool EndResetState::Entry::read(const engine::ValueMap& m) {
  return entry::onlyKeys(m, {"_path", "_active", "_point", "_rotation", "_scale"}) && entry::text(m, "_path", _path) &&
         entry::flag(m, "_active", _active) && entry::vec3(m, "_point", _point) && entry::quat(m, "_rotation", _rotation) &&
         entry::vec3(m, "_scale", _scale);
}

engine::ValueMap EndResetState::Entry::write() const {
  return {{engine::Value("_path"), engine::Value(_path)},
          {engine::Value("_active"), engine::Value(_active)},
          {engine::Value("_point"), engine::Value(_point)},
          {engine::Value("_rotation"), engine::Value(_rotation)},
          {engine::Value("_scale"), engine::Value(_scale)}};
}

void EndResetState::OnClipStart(const Context&) {
  if (!player()) return;
  _ok = true;
  PlotTimeline* p = plot();
  // Objects are found now and held by reference, so the end of the clip needs neither the plot nor
  // a second lookup. A path that finds nothing leaves `_go` empty and its entry is skipped later.
  for (Entry& e : _paramList) e._go = PlotUtil::FindSceneObject(p ? p->GetSelectedPath(e._path) : e._path);
}

void EndResetState::OnClipDestroyed(const Context&) {
  // Tests `_ok` rather than the player: a started clip still applies its end state if the player
  // is gone by then.
  if (!_ok) return;
  for (const Entry& e : _paramList) {
    engine::GameObject* go = e._go.get();
    if (!go) continue;
    // Position, rotation and scale are written for inactive entries too, so the object is in place
    // when something activates it later.
    go->SetActive(e._active);
    engine::Transform* t = go->transform();
    t->setLocalPosition(e._point);
    t->setLocalRotation(e._rotation);
    t->setLocalScale(e._scale);
  }
}

void EndResetState::bind(engine::TypeRegistry::Builder<EndResetState>& c) {
  c.base<PTLBehaviourBase>();
  entriesField(c, "_paramList", &EndResetState::_paramList);
}

bool ResetState::Entry::read(const engine::ValueMap& m) {
  return entry::onlyKeys(m, {"_path", "_state"}) && entry::text(m, "_path", _path) && entry::flag(m, "_state", _state);
}

engine::ValueMap ResetState::Entry::write() const {
  return {{engine::Value("_path"), engine::Value(_path)}, {engine::Value("_state"), engine::Value(_state)}};
}

void ResetState::OnClipStart(const Context&) {
  if (!player()) return;
  reset(_path, _state);
  // List entries run after the clip's own pair, and order matters: "a" set to false and then "a/b"
  // set to true leaves a active again, because activation climbs to the parents.
  for (const Entry& e : _beanList) reset(e._path, e._state);
}

void ResetState::reset(const std::string& path, bool state) {
  if (path.empty()) return;
  if (engine::GameObject* go = PlotUtil::FindSceneObject(path)) setState(go, state);
}

void ResetState::setState(engine::GameObject* go, bool state) {
  go->SetActive(state);
  if (!state) return;
  // Climbs one parent per call up to the root. For a/b/c, true activates c, then b, then a; false
  // stops above after switching off c alone.
  if (engine::Transform* parent = go->transform()->parent()) setState(parent->gameObject(), true);
}

void ResetState::bind(engine::TypeRegistry::Builder<ResetState>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_path", &ResetState::_path, Serialized);
  c.field("_state", &ResetState::_state, Serialized);
  entriesField(c, "_beanList", &ResetState::_beanList);
}

// Without the climb, an object under an inactive parent stays hidden even when its own flag is set
// to true.
void SelfResetState::setState(engine::GameObject* go, bool state) { go->SetActive(state); }

void SelfResetState::bind(engine::TypeRegistry::Builder<SelfResetState>& c) { c.base<ResetState>(); }

void ResetEquipState::bind(engine::TypeRegistry::Builder<ResetEquipState>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_streamName", &ResetEquipState::_streamName, Serialized);
}

}  // namespace story
