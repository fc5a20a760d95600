#include "town/equipment_time_line.h"

#include <algorithm>

#include "town/town_support.h"

namespace town {

EquipmentTimeLine::~EquipmentTimeLine() {
  if (engine::TimelinePlayer* pd = _pd.get()) pd->removeStoppedListener(stopListener_);
}

void EquipmentTimeLine::Awake() {
  if (_points.empty()) return;
  _pd = gameObject()->GetComponentInChildren<engine::TimelinePlayer>();
  if (engine::TimelinePlayer* pd = _pd.get())
    stopListener_ = pd->addStoppedListener([self = engine::Ref<EquipmentTimeLine>(this)](engine::TimelinePlayer&) {
      if (EquipmentTimeLine* e = self.get()) e->onStop();
    });
}

void EquipmentTimeLine::play() {
  if (engine::TimelinePlayer* pd = _pd.get()) pd->Play();
}

void EquipmentTimeLine::stop() {
  if (engine::TimelinePlayer* pd = _pd.get()) pd->Stop();
}

void EquipmentTimeLine::use(engine::GameObject* role, bool isLocal) {
  if (_points.empty() || !role) return;
  Role* r = role->GetComponentInChildren<Role>();
  if (!r) return;
  // The role ends on the last free point, as equipping it on every free point in turn would leave it;
  // it is equipped once, so its way back is the place it came from, not the point before.
  for (auto it = _points.rbegin(); it != _points.rend(); ++it) {
    engine::Transform* point = it->get();
    if (!point || point->childCount() > 0) continue;
    r->toEquip(point, isLocal);
    equipped_.emplace_back(r);
    return;
  }
}

void EquipmentTimeLine::onEvent(int index, bool isEnd) { invoke(eventBack, {engine::Value(index), engine::Value(isEnd)}); }

void EquipmentTimeLine::onStop() {
  invoke(stopBack);
  std::vector<engine::Ref<Role>> roles;
  for (const auto& ref : _points) {
    engine::Transform* point = ref.get();
    if (!point) continue;
    if (Role* r = point->gameObject()->GetComponentInChildren<Role>(true)) roles.emplace_back(r);
  }
  // A walker leaves only its skin on the point, so the roles this equipment placed are reset too.
  for (const auto& r : equipped_)
    if (std::find(roles.begin(), roles.end(), r) == roles.end()) roles.push_back(r);
  equipped_.clear();
  for (const auto& ref : roles)
    if (Role* r = ref.get()) r->reset();
}

void EquipmentTimeLine::bind(engine::TypeRegistry::Builder<EquipmentTimeLine>& c) {
  using engine::Script;
  c.base<engine::Behaviour>().script();
  c.field("_points", &EquipmentTimeLine::_points, engine::Serialized);
  c.property("points", [](const EquipmentTimeLine* e) {
    std::vector<engine::Transform*> out;
    for (const auto& p : e->_points) out.push_back(p.get());
    return out;
  });
  c.field("eventBack", &EquipmentTimeLine::eventBack, Script);
  c.field("stopBack", &EquipmentTimeLine::stopBack, Script);
  c.method("play", &EquipmentTimeLine::play);
  c.method("stop", &EquipmentTimeLine::stop);
  c.method("use", &EquipmentTimeLine::use);
  c.method("onEvent", &EquipmentTimeLine::onEvent);
  c.method("onStop", &EquipmentTimeLine::onStop);
}

}  // namespace town
