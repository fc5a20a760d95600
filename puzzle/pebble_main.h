// The board scene's manager: starts the board scripts with a level number, makes itself the board's
// current manager, and raises "LATE_UPDATE" on a board-local event bus after each frame's work.
#pragma once

#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "engine/render/camera.h"
#include "engine/ui/ui.h"
#include "frame/base.h"
#include "frame/event_manager.h"

namespace puzzle {

class PebbleMain : public frame::Manager {
 public:
  static constexpr const char* kMainScript = "lua_data/Pebble/LuaMain.lua";
  static constexpr const char* kScriptModule = "TQLuaMain";
  static constexpr const char* kLateUpdate = "LATE_UPDATE";

  PebbleMain() : frame::Manager(LateUpdateHook) {}

  engine::Ref<engine::Canvas> _eCanvas;
  engine::Ref<engine::Camera> _eCamera;
  engine::Ref<frame::EventManager> _pebbleEvent;

  // Runs the board's main script, then TQLuaMain.Init(lv, b).
  void StartGame(int lv, bool b);

  void Awake() override;
  void LateUpdate() override;
  void OnDestroy() override;
  static void bind(engine::TypeRegistry::Builder<PebbleMain>& c);
};

}  // namespace puzzle
