// The level editor's start-up. LuaMain, on the "GameManager" object of the editor's scene
// ("Creator"), makes the editor's facade when it is created; the facade's start-up command files a
// reduced set of managers in the shared registry, the editor's own game manager among them, which
// starts the script host and the level list file's script and then hands the level list, the level
// function and the brick configuration to the panels (initLCMain) once both it and the scripts are
// ready.
#pragma once

#include <memory>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "frame/facade.h"
#include "frame/game_manager.h"
#include "frame/message.h"

namespace lc {

class LuaMain : public engine::Behaviour {
 public:
  class LuaManager;
  static constexpr const char* kEditorScene = "Creator";
  static constexpr const char* kLevelListScript = "lua_data/Pebble/Configs/LCLuaMain";

  LuaMain() : engine::Behaviour(NoFrameHooks) {}

  // The LuaMain of the running editor, or null.
  static LuaMain* current();

  // Makes the editor facade (its start-up runs once per process). A second LuaMain, in a "Creator"
  // scene loaded again while the first lives on, is a copy: its object goes.
  void Awake() override;
  void OnDestroy() override;

  // Loads the editor's scene in place of the current one and then hands it the level list again,
  // reopening the level that was being edited (the way back from test play).
  void loadHollow();
  // Calls LCLuaMain.Levels and hands its three results to the level list (numbers and level
  // function) and to the palettes (the brick configuration).
  void initLCMain();

  static void bind(engine::TypeRegistry::Builder<LuaMain>& c);
};

// The editor's game manager, filed as "GameManager": starts the script host and the level list
// script instead of the game's start-up scripts.
class LuaMain::LuaManager : public frame::GameManager {
 public:
  // InitStart, the level list script, the network manager; initLCMain when this component has
  // started; then GameManager.initialize.
  void OnInitialize() override;
  // The game manager's start; then initLCMain when the scripts are already up, else it notes that
  // it has started. So initLCMain runs once, after both.
  void Start() override;
  static void bind(engine::TypeRegistry::Builder<LuaMain::LuaManager>& c);

 private:
  bool started_ = false;
};

// The editor's facade: sharing the registry, with "StartUp" bound to LCCommand while it starts.
class LCFacade : public frame::Facade {
 public:
  // The one editor facade, made (and started) on first use.
  static LCFacade& Instance();
  static bool exists();
  // Forgets it (tests).
  static void Reset();

 protected:
  void InitFramework() override;

 private:
  LCFacade() = default;
  static std::unique_ptr<LCFacade>& instance();
};

// Adds the editor's managers in their fixed order, the editor's game manager under "GameManager".
class LCCommand : public frame::ControllerCommand {
 public:
  void Execute(const frame::Message& message) override;
};

}  // namespace lc
