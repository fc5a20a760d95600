#include "frame/script_bridge.h"

#include "engine/core/log.h"

namespace frame {

namespace {
ScriptBridge*& current() {
  static ScriptBridge* bridge = nullptr;
  return bridge;
}
}  // namespace

void ScriptBridge::install(ScriptBridge* bridge) { current() = bridge; }

ScriptBridge* ScriptBridge::installed() { return current(); }

engine::ValueList ScriptBridge::call(std::string_view module, std::string_view function,
                                     std::span<const engine::Value> args) {
  ScriptBridge* b = current();
  if (!b) return {};
  try {
    return b->callMethod(module, function, args);
  } catch (const engine::ScriptError& e) {
    // Host code goes on after a script's error; the error is logged with its traceback.
    engine::log::error("script error in {}.{}: {}", module, function, e.what());
    return {};
  }
}

}  // namespace frame
