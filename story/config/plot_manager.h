// The manager filed as "PlotManager", kept for the scripts of event-driven plots: it makes and
// releases one PlotController, whose only effect is playing the plot's music.
#pragma once

#include <string>

#include "engine/animation/animation.h"
#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "frame/base.h"

namespace story {

class PlotController : public frame::Base {
 public:
  // The sound manager's looping background music.
  void PlayMusic(const std::string& musicName);
  static void bind(engine::TypeRegistry::Builder<PlotController>& c);
};

class PlotManager : public frame::Manager {
 public:
  engine::Ref<PlotController> plotController;
  engine::Ref<engine::Animation> animation;

  void Play() {}
  void Pause() {}
  void Resume() {}
  // Releases the current controller and makes a new one on an empty object of its own.
  PlotController* CreatePlot();
  // Destroys the controller's object.
  void ReleasePlot();
  PlotController* controller() const { return plotController.get(); }

  static void bind(engine::TypeRegistry::Builder<PlotManager>& c);
};

}  // namespace story
