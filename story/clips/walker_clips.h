// The clips that seat bound roles on the town's equipment for a clip's span (PlayEquipmentTL and its
// second form) and switch the bound walkers' depth monitoring (RoleSetMonitorOrder).
#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "story/clips/plot_clip.h"
#include "town/role.h"

namespace story {

// At graph start finds `_parent`: the point `_target` of the town equipment named `_equip`. At clip
// start the role at `_object` (else the plot's role named like its last part) is equipped onto it;
// when the clip ends, and when the graph stops, the role goes back.
class PlayEquipmentTL : public PTLBehaviourBase {
 public:
  std::string _object, _equip, _target;
  bool _isLocal = true;
  bool _isDynamic = false;   // the injected equipment's point of that name comes first
  bool _isResetAngle = false;
  int _endAngle = 0;         // the skin's turn when the role goes back
  engine::Ref<town::Role> _role;
  engine::Ref<engine::Transform> _parent;

  void OnGraphStart(const Context& c) override;
  void OnClipStart(const Context& c) override;
  void OnClipPause(const Context& c) override;
  void OnGraphStop(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<PlayEquipmentTL>& c);

 protected:
  virtual void equip(town::Role& role, engine::Transform* point) { role.toEquip(point, _isLocal); }
};

// Equips with a placement of the role's skin on the point.
class PlayEquipmentTL2 : public PlayEquipmentTL {
 public:
  glm::vec3 _pos{0}, _rota{0}, _scale{1};
  static void bind(engine::TypeRegistry::Builder<PlayEquipmentTL2>& c);

 protected:
  void equip(town::Role& role, engine::Transform* point) override { role.toEquip(point, _pos, _rota, _scale, _isLocal); }
};

// Sets the bound walkers' depth monitoring at clip start; with `_endReset` puts back what each had
// when the clip ends.
class RoleSetMonitorOrder : public PTLBehaviourBase {
 public:
  std::vector<std::string> _streams;
  bool _isMonitorOrder = false;
  bool _endReset = false;
  std::vector<engine::Ref<engine::Component>> _roles;  // walkers, or none for a stream without one
  std::vector<bool> _monitorOrder;

  void OnClipStart(const Context& c) override;
  void OnClipPause(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<RoleSetMonitorOrder>& c);
};

}  // namespace story
