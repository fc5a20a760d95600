// An idle animation for board views: plays the first of its clips, then, forever, waits a random
// whole number of seconds and plays a clip drawn at random. Placed on templates, not used by scripts.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "engine/animation/animation.h"
#include "engine/core/game_object.h"
#include "engine/core/routine.h"
#include "engine/core/type_registry.h"

namespace puzzle {

class RrandomPlay : public engine::Behaviour {
 public:
  RrandomPlay() : engine::Behaviour(NoFrameHooks) {}

  // Whole seconds between clips: from _min up to but excluding _max.
  int _min = 1;
  int _max = 3;
  // The clips, as built-in resource paths.
  std::vector<std::string> _clips;
  engine::Ref<engine::Animation> _anim;
  engine::RoutineId _cor = 0;

  // Makes the random draws repeat (tests).
  static void seed(unsigned value) { random().seed(value); }

  void Start() override;
  void OnDestroy() override;
  static void bind(engine::TypeRegistry::Builder<RrandomPlay>& c);

 private:
  static std::mt19937& random();
  engine::Routine idle();
  std::vector<std::string> names_;
};

}  // namespace puzzle
