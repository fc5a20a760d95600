/*
 * Seats a role on a piece of town equipment, or switches walkers' depth monitoring, while a clip
 * runs. The seat point is looked up once when the graph starts, and the role only when the clip
 * starts. The stored role marks an open seating, so whichever of clip end and graph stop comes
 * first undoes it. The monitoring clip likewise keeps the old values it needs to put back.
 */
#include "story/clips/walker_clips.h"

#include <algorithm>

#include "story/plot_util.h"
#include "story/town_walkers.h"
#include "town/equipment_time_line.h"

namespace story {

using engine::Serialized;

// ---- seats on equipment ----

void PlayEquipmentTL::OnGraphStart(const Context& c) {
  resolve(c);
  // The first match over all blocks wins. Equipment with the right name but no matching point does
  // not end the search, so a later piece of the same name can still supply it.
  for (engine::Component* block : TownWalkers::blocks()) {
    std::vector<town::EquipmentTimeLine*> equipment;
    PlotUtil::collectBelow<town::EquipmentTimeLine>(block, true, equipment);
    for (town::EquipmentTimeLine* e : equipment) {
      if (e->gameObject()->name() != _equip) continue;
      for (const auto& ref : e->_points)
        if (engine::Transform* p = ref.get(); p && p->gameObject()->name() == _target) {
          _parent = p;
          return;
        }
    }
  }
}

void PlayEquipmentTL::OnClipStart(const Context&) {
  PlotTimeline* p = plot();
  if (!player()) return;
  // An empty path skips the scene lookup. The plot's own roles are the fallback, searched by the
  // last part of the path.
  town::Role* role = PlotUtil::GetComponent<town::Role>(_object.empty() ? nullptr : PlotUtil::FindSceneObject(_object));
  if (!role && p) role = p->GetRoleByName(std::string(PlotUtil::lastComponent(_object)));
  // Runs after the graph-start lookup, so that point remains the fallback when the plot has no
  // injected object for `_target`.
  if (_isDynamic && p)
    if (engine::GameObject* point = p->getEquipGD(_target)) _parent = point->transform();
  engine::Transform* point = _parent.get();
  // Without a point the role stays where it is.
  if (!role || !point) return;
  equip(*role, point);
  // Stored only once the role is seated, so a start that returned early leaves nothing to undo.
  _role = role;
}

void PlayEquipmentTL::OnClipPause(const Context& c) {
  if (player()) OnGraphStop(c);
}

void PlayEquipmentTL::OnGraphStop(const Context&) {
  town::Role* role = _role.get();
  if (!role) return;
  role->reset();
  // Applied after reset() so that this turn is the one that stays: an `_endAngle` of 90 leaves the
  // skin at local angles (0, 90, 0).
  if (_isResetAngle)
    if (engine::Animation* skin = role->skin())
      skin->transform()->setLocalEulerAngles(glm::vec3(0, static_cast<float>(_endAngle), 0));
  // Makes the graph stop that follows a clip end do nothing.
  _role = nullptr;
}

void PlayEquipmentTL::bind(engine::TypeRegistry::Builder<PlayEquipmentTL>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_object", &PlayEquipmentTL::_object, Serialized);
  c.field("_equip", &PlayEquipmentTL::_equip, Serialized);
  c.field("_target", &PlayEquipmentTL::_target, Serialized);
  c.field("_isLocal", &PlayEquipmentTL::_isLocal, Serialized);
  c.field("_isDynamic", &PlayEquipmentTL::_isDynamic, Serialized);
  c.field("_isResetAngle", &PlayEquipmentTL::_isResetAngle, Serialized);
  c.field("_endAngle", &PlayEquipmentTL::_endAngle, Serialized);
}

void PlayEquipmentTL2::bind(engine::TypeRegistry::Builder<PlayEquipmentTL2>& c) {
  c.base<PlayEquipmentTL>();
  c.field("_pos", &PlayEquipmentTL2::_pos, Serialized);
  c.field("_rota", &PlayEquipmentTL2::_rota, Serialized);
  c.field("_scale", &PlayEquipmentTL2::_scale, Serialized);
}

// ---- depth monitoring ----

void RoleSetMonitorOrder::OnClipStart(const Context&) {
  engine::TimelinePlayer* pd = player();
  if (!pd || !pd->asset()) return;
  const std::shared_ptr<engine::TimelineAsset> asset = pd->asset();
  for (const engine::TimelineTrack& track : asset->tracks)
    if (std::find(_streams.begin(), _streams.end(), track.streamName) != _streams.end())
      _roles.emplace_back(TownWalkers::inChildren(pd->GetGenericBinding(track.sourceKey)));
  for (const auto& ref : _roles) {
    engine::Component* walker = ref.get();
    // The old value is read before it is overwritten. A stream without a walker still adds an
    // entry, false, so the later ones keep their positions.
    _monitorOrder.push_back(walker && TownWalkers::GetIsMonitorOrder(walker));
    if (walker) TownWalkers::SetIsMonitorOrder(walker, _isMonitorOrder);
  }
}

void RoleSetMonitorOrder::OnClipPause(const Context&) {
  if (!player() || _roles.empty() || !_endReset) return;
  for (std::size_t i = 0; i < _roles.size() && i < _monitorOrder.size(); ++i)
    if (engine::Component* walker = _roles[i].get()) TownWalkers::SetIsMonitorOrder(walker, _monitorOrder[i]);
}

void RoleSetMonitorOrder::bind(engine::TypeRegistry::Builder<RoleSetMonitorOrder>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_streams", &RoleSetMonitorOrder::_streams, Serialized);
  c.field("_isMonitorOrder", &RoleSetMonitorOrder::_isMonitorOrder, Serialized);
  c.field("_endReset", &RoleSetMonitorOrder::_endReset, Serialized);
}

}  // namespace story
