/*
 * Gives scripts a controller object that can start background music. The manager holds at most one
 * controller: creating a new one first releases the old, and the controller lives on a scene
 * object made just for it.
 */
#include "story/config/plot_manager.h"

#include <span>

#include "frame/facade.h"
#include "frame/manager_name.h"
#include "input_sound/sound_manager.h"

namespace story {

void PlotController::PlayMusic(const std::string& musicName) {
  // Does nothing when no sound manager is registered.
  if (auto* sound = facade().GetManager<input_sound::SoundManager>(frame::ManagerName::Sound))
    sound->PlayBacksound(musicName, true);
}

void PlotController::bind(engine::TypeRegistry::Builder<PlotController>& c) {
  c.base<frame::Base>().script();
  c.method("PlayMusic", &PlotController::PlayMusic);
  // Kept for the scripts; they do nothing.
  const auto nothing = [](engine::Object*, std::span<const engine::Value>) { return engine::ValueList{}; };
  c.rawMethod("SetEvent", nothing, false);
  c.rawMethod("SetDialog", nothing, false);
  c.rawMethod("PlaySound", nothing, false);
}

PlotController* PlotManager::CreatePlot() {
  // Must come before the reference is overwritten, or the previous controller's object would stay
  // in the scene with nothing here to release it.
  ReleasePlot();
  engine::GameObject* go = engine::GameObject::create("PlotController");
  plotController = go->AddComponent<PlotController>();
  return plotController.get();
}

void PlotManager::ReleasePlot() {
  if (PlotController* c = plotController.get()) engine::Destroy(c->gameObject());
  // Cleared at once, so a second release does nothing and scripts reading the property get null.
  plotController = nullptr;
}

void PlotManager::bind(engine::TypeRegistry::Builder<PlotManager>& c) {
  c.base<frame::Manager>().script();
  c.method("Play", &PlotManager::Play);
  c.method("Pause", &PlotManager::Pause);
  c.method("Resume", &PlotManager::Resume);
  c.method("CreatePlot", &PlotManager::CreatePlot);
  c.method("ReleasePlot", &PlotManager::ReleasePlot);
  c.property("PlotController", &PlotManager::controller);
}

}  // namespace story
