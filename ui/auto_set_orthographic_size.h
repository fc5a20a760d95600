// Widens the camera on its object, when it starts, so that it spans at least the design width on
// screens narrower than the design's aspect; then tells the scripts the guide panel may start.
#pragma once

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"

namespace ui {

class AutoSetOrthographicSize : public engine::Behaviour {
 public:
  AutoSetOrthographicSize() : engine::Behaviour(NoFrameHooks) {}

  // The design's size in world units.
  float devHeight = 10.8f;
  float devWidth = 17.8f;
  // Set on cameras of scenes entered by a scene switch: no "StartGuidePanel" then.
  bool isSwitchScene = false;

  void Start() override;
  static void bind(engine::TypeRegistry::Builder<AutoSetOrthographicSize>& c);
};

}  // namespace ui
