// Starts the game: its Start calls AppFacade::Instance().StartUp(). It stands in for the loading
// screen, which resolves the game version and then does the same; the start scene carries one
// beside the "GameManager" object.
#pragma once

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"

namespace frame {

class StartUpTrigger : public engine::Behaviour {
 public:
  StartUpTrigger() : Behaviour(NoFrameHooks) {}
  void Start() override;
  static void bind(engine::TypeRegistry::Builder<StartUpTrigger>& c);
};

}  // namespace frame
