// The host's road into the scripts: calls a script function by module and name. The script host
// installs the implementation; until it does, every call answers nothing.
#pragma once

#include <span>
#include <string_view>

#include "engine/core/value.h"

namespace frame {

class ScriptBridge {
 public:
  virtual ~ScriptBridge() = default;
  // Calls `module.function(args...)` and returns its results; nothing when the function is missing
  // or fails (the implementation reports that).
  virtual engine::ValueList callMethod(std::string_view module, std::string_view function,
                                       std::span<const engine::Value> args) = 0;

  // The installed bridge (not owned), or null. Installing null removes it.
  static void install(ScriptBridge* bridge);
  static ScriptBridge* installed();
  // Calls through the installed bridge; nothing without one.
  static engine::ValueList call(std::string_view module, std::string_view function,
                                std::span<const engine::Value> args);
};

}  // namespace frame
