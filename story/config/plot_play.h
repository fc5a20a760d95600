// Two small helpers of event-driven plots: an effect object made from a template while the plot
// needs it (PlotEffect), and a sequence of clips played one after another with a pause between them
// (PlotPlay).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/animation/animation_clip.h"
#include "engine/core/game_object.h"
#include "engine/core/routine.h"
#include "engine/core/type_registry.h"

namespace story {

class PlotEffect : public engine::Behaviour {
 public:
  PlotEffect() : Behaviour(NoFrameHooks) {}
  std::string _path;
  bool _isFixed = false;  // made at the scene root and left there by end()
  engine::Ref<engine::GameObject> _go;

  // Makes the effect from its template when it has none, and shows it.
  void Start() override;
  void end();
  static void bind(engine::TypeRegistry::Builder<PlotEffect>& c);
};

class PlotPlay : public engine::Behaviour {
 public:
  PlotPlay() : Behaviour(NoFrameHooks) {}
  // The clips by name (loaded packages first, then the built-in resources); an unknown one is skipped.
  std::vector<std::string> _clips;
  float _wait = 1;  // seconds between two clips

  // Starts the sequence again from its first clip.
  void Start() override;
  static void bind(engine::TypeRegistry::Builder<PlotPlay>& c);

 private:
  engine::RoutineId running_ = 0;
};

}  // namespace story
