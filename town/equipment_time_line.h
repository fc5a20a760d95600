// A piece of equipment (a seat, a ride, a stage): attachment points that roles are equipped onto,
// and its own timeline player, whose stop puts every role on the equipment back.
#pragma once

#include <vector>

#include "engine/animation/timeline.h"
#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "town/role.h"

namespace town {

class EquipmentTimeLine : public engine::Behaviour {
 public:
  EquipmentTimeLine() : Behaviour(NoFrameHooks) {}

  std::vector<engine::Ref<engine::Transform>> _points;
  // The first timeline player on the object or below it; its stop resets the roles.
  engine::Ref<engine::TimelinePlayer> _pd;
  engine::CallablePtr eventBack;  // (int index, bool isEnd)
  engine::CallablePtr stopBack;

  void play();
  void stop();
  // Equips the role on `role` (or below it) onto the last point that holds nothing.
  void use(engine::GameObject* role, bool isLocal);
  // Called by the equipment's timeline: an event clip, and the end of the timeline.
  void onEvent(int index, bool isEnd);
  void onStop();

  ~EquipmentTimeLine() override;
  void Awake() override;
  static void bind(engine::TypeRegistry::Builder<EquipmentTimeLine>& c);

 private:
  std::uint64_t stopListener_ = 0;
  std::vector<engine::Ref<Role>> equipped_;
};

}  // namespace town
