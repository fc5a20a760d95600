/*
 * Moves objects onto role attachment points for a clip's span, and picks among alternative scene
 * objects or paths for the plot to use. The attaching clips find their object at clip start and
 * hand it to an Attachment, which records the old placement before moving; pause and graph stop
 * both lead to restore, which acts while the player still plays and `_isReset` is set. The
 * selecting clips walk their lists in order and take the first object active in the scene. They
 * write the result to the player's track bindings and to fields of the plot, where a later
 * selection replaces an earlier one.
 */
#include "story/clips/role_clips.h"

#include <algorithm>

#include "engine/core/log.h"
#include "story/plot_util.h"
#include "town/equipment_time_line.h"

namespace story {

using engine::Serialized;
using engine::Transform;

// ---- attachments ----

void Attachment::attach(Transform* t, PlotTimeline* plot, const Place& place) {
  // Stored even when null, so that after a failed lookup restore does nothing instead of moving
  // the object of an earlier attach.
  _tran = t;
  if (!t) return;
  // The placement must be read before any SetParent, since local values are relative to the
  // current parent.
  _oldParent = t->parent();
  _oldPosition = t->localPosition();
  _oldRotation = t->localRotation();
  // The literal word "null" asks for the scene root. This branch ends here, so the scale, local
  // placement and child settings have no effect on it.
  if (place.target == "null") {
    t->SetParent(nullptr, true);
    return;
  }
  Transform* parent = plot ? plot->GetParent(place.target, place.point) : nullptr;
  // With no plot or no such point the object stays where it is, though its placement is already
  // recorded.
  if (!parent) return;
  t->SetParent(parent, true);
  if (place.resetScale) t->setLocalScale(glm::vec3(1));
  // A non-local place keeps what SetParent gave it. The children are then left alone too, because
  // the zeroing below is reached for local places alone.
  if (!place.isLocal) return;
  t->setLocalPosition(place.position);
  t->setLocalEulerAngles(place.rotation);
  if (!place.zeroChildren) return;
  // Direct children only; deeper descendants keep their local placement.
  for (std::size_t i = 0; i < t->childCount(); ++i) {
    t->GetChild(i)->setLocalPosition(glm::vec3(0));
    t->GetChild(i)->setLocalRotation(glm::quat(1, 0, 0, 0));
  }
}

void Attachment::restore() {
  Transform* t = _tran.get();
  if (!t) return;
  // The parent comes first because the recorded position and rotation are relative to it. Calling
  // this twice, as a pause followed by a graph stop can, writes the same values again.
  t->SetParent(_oldParent.get(), true);
  t->setLocalPosition(_oldPosition);
  t->setLocalRotation(_oldRotation);
}

namespace {

// Dereferences `pd` at once, so callers check the player first.
void logNotification(const engine::TimelinePlayer* pd, const char* what) {
  engine::log::info("{} <<<< {}", pd->gameObject()->name(), what);
}

}  // namespace

// ---- ParentPoint ----

Transform* ParentPoint::getObject(const std::string& path) const {
  const engine::TimelinePlayer* pd = player();
  if (!pd || path.empty()) return nullptr;
  Transform* root = pd->transform();
  // The path is taken relative to each child of the player's object, so it leaves out that child's
  // own name. If two children hold the same path, the first in child order wins.
  for (std::size_t i = 0; i < root->childCount(); ++i)
    if (Transform* found = root->GetChild(i)->Find(path)) return found;
  return nullptr;
}

void ParentPoint::OnClipStart(const Context&) {
  engine::TimelinePlayer* pd = player();
  if (!pd) return;
  logNotification(pd, "OnBehaviourPlay");
  // Later starts are logged but do not attach again. A second attach would record the role's point
  // as the old parent, and restore could no longer lead back to the original place. The flag is
  // set before the lookup, so a start that finds no object uses up the one attempt as well.
  if (hadBind) return;
  hadBind = true;
  _attach.attach(getObject(_object), plot(),
                 {_target, _parent, _isLocal, _localPosition, _localRotation, _isResetScale, true});
}

void ParentPoint::OnClipPause(const Context& c) {
  engine::TimelinePlayer* pd = player();
  if (!pd) return;
  logNotification(pd, "OnBehaviourPause");
  // Leaving the clip and stopping the graph share one restore path, with its conditions kept in
  // OnGraphStop.
  OnGraphStop(c);
}

void ParentPoint::OnGraphStop(const Context&) {
  engine::TimelinePlayer* pd = player();
  // A player that is no longer playing leaves the object attached, even with `_isReset` set.
  if (pd && pd->playing() && _isReset) _attach.restore();
}

void ParentPoint::bind(engine::TypeRegistry::Builder<ParentPoint>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_object", &ParentPoint::_object, Serialized);
  c.field("_target", &ParentPoint::_target, Serialized);
  c.field("_parent", &ParentPoint::_parent, Serialized);
  c.field("_isLocal", &ParentPoint::_isLocal, Serialized);
  c.field("_localPosition", &ParentPoint::_localPosition, Serialized);
  c.field("_localRotation", &ParentPoint::_localRotation, Serialized);
  c.field("_isReset", &ParentPoint::_isReset, Serialized);
  c.field("_isResetScale", &ParentPoint::_isResetScale, Serialized);
  c.field("_endtime", &ParentPoint::_endtime, Serialized);
}

Transform* ParentPoint2::getObject(const std::string& path) const {
  // Needs no player, unlike the base lookup, though the inherited OnClipStart still returns early
  // without one.
  if (path.empty()) return nullptr;
  engine::GameObject* go = PlotUtil::FindSceneObject(path);
  return go ? go->transform() : nullptr;
}

void ParentPoint2::bind(engine::TypeRegistry::Builder<ParentPoint2>& c) { c.base<ParentPoint>(); }

// ---- ParentPointExtra ----

void ParentPointExtra::OnClipStart(const Context&) {
  engine::TimelinePlayer* pd = player();
  if (!pd) return;
  logNotification(pd, "OnBehaviourPlay");
  Transform* object = nullptr;
  Transform* root = pd->transform();
  // Stops at the first child that holds the path. An empty `_object` skips the search, and attach
  // then receives null and moves nothing.
  for (std::size_t i = 0; i < root->childCount() && !object && !_object.empty(); ++i) object = root->GetChild(i)->Find(_object);
  // Each start records the placement afresh, so restore leads back to where the object was at the
  // latest start, not the first. If the previous span did not restore, that recorded place is the
  // role's point.
  _attach.attach(object, plot(), {_target, _parent, _isLocal, _localPosition, _localRotation, false, false});
}

void ParentPointExtra::OnClipPause(const Context& c) {
  engine::TimelinePlayer* pd = player();
  if (!pd) return;
  logNotification(pd, "OnBehaviourPause");
  OnGraphStop(c);
}

void ParentPointExtra::OnGraphStop(const Context&) {
  engine::TimelinePlayer* pd = player();
  if (pd && pd->playing() && _isReset) _attach.restore();
}

void ParentPointExtra::bind(engine::TypeRegistry::Builder<ParentPointExtra>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_object", &ParentPointExtra::_object, Serialized);
  c.field("_target", &ParentPointExtra::_target, Serialized);
  c.field("_parent", &ParentPointExtra::_parent, Serialized);
  c.field("_isLocal", &ParentPointExtra::_isLocal, Serialized);
  c.field("_localPosition", &ParentPointExtra::_localPosition, Serialized);
  c.field("_localRotation", &ParentPointExtra::_localRotation, Serialized);
  c.field("_isReset", &ParentPointExtra::_isReset, Serialized);
  c.field("_endtime", &ParentPointExtra::_endtime, Serialized);
}

// ---- selections ----

bool MultipleSelection::Entry::read(const engine::ValueMap& m) {
  // onlyKeys runs first, so an entry with an unknown key is refused before anything is read. A
  // half-read entry does no harm, because entriesField drops it along with the whole new list.
  return entry::onlyKeys(m, {"_streamName", "_equipPaths"}) && entry::text(m, "_streamName", _streamName) &&
         entry::texts(m, "_equipPaths", _equipPaths);
}

engine::ValueMap MultipleSelection::Entry::write() const {
  // These keys must match the ones read accepts, or a saved entry would be refused when loaded
  // again.
  return {{engine::Value("_streamName"), engine::Value(_streamName)},
          {engine::Value("_equipPaths"), engine::ValueTraits<std::vector<std::string>>::to(_equipPaths)}};
}

namespace {

// The first of the paths whose object is active in the scene.
engine::GameObject* firstActive(const std::vector<std::string>& paths) {
  for (const std::string& path : paths)
    if (engine::GameObject* go = PlotUtil::FindSceneObject(path); go && go->activeInHierarchy()) return go;
  return nullptr;
}

}  // namespace

void MultipleSelection::OnClipStart(const Context&) {
  // The clip's own pair goes first, then the list in order. If two of them name the same stream
  // and both find an active object, the later binding stands.
  selected(_streamName, _equipPaths);
  for (const Entry& e : _beanList) selected(e._streamName, e._equipPaths);
}

void MultipleSelection::selected(const std::string& name, const std::vector<std::string>& paths) {
  engine::TimelinePlayer* pd = player();
  if (!pd || !pd->asset() || name.empty() || paths.empty()) return;
  engine::GameObject* go = firstActive(paths);
  // With no active candidate, the stream's bindings and the plot's equipment stay as they were.
  if (!go) return;
  // This copy of the shared pointer keeps the tracks alive for the whole loop.
  const std::shared_ptr<engine::TimelineAsset> asset = pd->asset();
  // There is no break: tracks sharing the stream name are all bound to the object.
  for (const engine::TimelineTrack& track : asset->tracks)
    if (track.streamName == name) PlotUtil::SetGenericBinding(pd, {track.streamName, track.sourceKey, track.kind}, go);
  // Overwrites the equipment of an earlier selection, with null too when this object has no such
  // component. After several selections the last one that found an object decides.
  if (PlotTimeline* p = plot()) p->_dynamicEquip = go->GetComponent<town::EquipmentTimeLine>();
}

void MultipleSelection::bind(engine::TypeRegistry::Builder<MultipleSelection>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_streamName", &MultipleSelection::_streamName, Serialized);
  c.field("_equipPaths", &MultipleSelection::_equipPaths, Serialized);
  entriesField(c, "_beanList", &MultipleSelection::_beanList);
}

bool PathMultipleSelection::Entry::read(const engine::ValueMap& m) {
  return entry::onlyKeys(m, {"_sel", "_editPath", "_equipPaths"}) && entry::flag(m, "_sel", _sel) &&
         entry::text(m, "_editPath", _editPath) && entry::texts(m, "_equipPaths", _equipPaths);
}

engine::ValueMap PathMultipleSelection::Entry::write() const {
  return {{engine::Value("_sel"), engine::Value(_sel)},
          {engine::Value("_editPath"), engine::Value(_editPath)},
          {engine::Value("_equipPaths"), engine::ValueTraits<std::vector<std::string>>::to(_equipPaths)}};
}

void PathMultipleSelection::OnGraphStart(const Context& c) {
  // This override replaces the base OnGraphStart, so it has to resolve the player and plot itself
  // before using them.
  resolve(c);
  PlotTimeline* p = plot();
  if (!player() || !p || _beanList.empty()) return;
  std::vector<std::pair<std::string, std::string>> map;
  for (const Entry& e : _beanList) {
    const bool taken = std::any_of(map.begin(), map.end(), [&](const auto& kv) { return kv.first == e._editPath; });
    // The first entry that finds an active alternative claims its `_editPath`. With entries A→[x,
    // y] and A→[z], an active y gives A→y and z is not looked at; if x and y are both inactive, A
    // is still free and z gets its chance.
    if (taken) continue;
    for (const std::string& path : e._equipPaths)
      if (engine::GameObject* go = PlotUtil::FindSceneObject(path); go && go->activeInHierarchy()) {
        map.emplace_back(e._editPath, path);
        break;
      }
  }
  // Replaces the plot's earlier substitutions as a whole, with an empty list when no alternative
  // was active.
  p->_selectedPath = std::move(map);
}

void PathMultipleSelection::bind(engine::TypeRegistry::Builder<PathMultipleSelection>& c) {
  c.base<PTLBehaviourBase>();
  entriesField(c, "_beanList", &PathMultipleSelection::_beanList);
}

}  // namespace story
