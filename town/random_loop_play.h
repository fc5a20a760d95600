// A role's idle loop: each time the current idle clip has run its length, another is drawn at
// random from the names given (the authored defaults unless a list is passed).
#pragma once

#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "town/role.h"

namespace town {

class RandomLoopPlay : public engine::Behaviour {
 public:
  RandomLoopPlay() : Behaviour(LateUpdateHook) {}

  float _Animtime = 0;
  float ptime = 0;  // seconds into the current cycle; 0 draws a new clip
  std::vector<std::string> _defaultIdle;
  engine::Ref<Role> _role;
  std::vector<std::string> _anims;

  void play() { play(_defaultIdle); }
  void play(const std::vector<std::string>& anim);
  void next();
  void pause();

  void Awake() override;
  void LateUpdate() override;
  static void bind(engine::TypeRegistry::Builder<RandomLoopPlay>& c);
};

}  // namespace town
