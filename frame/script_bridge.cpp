#include "frame/script_bridge.h"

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
  if (ScriptBridge* b = current()) return b->callMethod(module, function, args);
  return {};
}

}  // namespace frame
