/*
 * Ties the board scripts' life to this object: waking prepares the event bus and publishes the
 * manager through GameValue, StartGame hands over to the scripts, and destruction undoes this in
 * an order that lets the scripts react first. The late-update event goes out only while the bus
 * exists and has not been cleared.
 */
#include "puzzle/pebble_main.h"

#include <array>

#include "engine/core/log.h"
#include "frame/facade.h"
#include "frame/lua_manager.h"
#include "frame/manager_name.h"
#include "frame/script_bridge.h"
#include "puzzle/game_value.h"

namespace puzzle {

void PebbleMain::StartGame(int lv, bool b) {
  if (auto* lua = frame::AppFacade::Instance().GetManager<frame::LuaManager>(frame::ManagerName::Lua))
    lua->DoFile(kMainScript);
  else
    engine::log::error("PebbleMain.StartGame: no script host, so {} cannot run", kMainScript);
  const std::array<engine::Value, 2> args{engine::Value(lv), engine::Value(b)};
  frame::ScriptBridge::call(kScriptModule, "Init", args);
}

void PebbleMain::Awake() {
  // A bus that is already assigned is kept.
  if (!_pebbleEvent) _pebbleEvent = engine::Ref<frame::EventManager>(gameObject()->AddComponent<frame::EventManager>());
  GameValue::setEmain(this);
}

void PebbleMain::LateUpdate() {
  if (frame::EventManager* bus = _pebbleEvent.get(); bus && !bus->cleared()) bus->Dispatch(kLateUpdate);
}

void PebbleMain::OnDestroy() {
  // The script is told first, while the canvas, camera and bus references are still set.
  frame::ScriptBridge::call(kScriptModule, "OnDestroy", {});
  _eCanvas = {};
  _eCamera = {};
  if (frame::EventManager* bus = _pebbleEvent.get()) bus->clearAll();
  _pebbleEvent = {};
  // Another manager may have registered since, and its entry must not be wiped.
  if (GameValue::emain() == this) GameValue::setEmain(nullptr);
}

void PebbleMain::bind(engine::TypeRegistry::Builder<PebbleMain>& c) {
  c.base<frame::Manager>().script();
  c.field("_eCanvas", &PebbleMain::_eCanvas);
  c.field("_eCamera", &PebbleMain::_eCamera);
  c.field("_pebbleEvent", &PebbleMain::_pebbleEvent);
  c.method("StartGame", &PebbleMain::StartGame);
}

}  // namespace puzzle
