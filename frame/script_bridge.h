// The road into the scripts for host code that must go on whatever the scripts do: calls a script
// function by module and name, and logs a script error (with its traceback) instead of passing it on.
// The script host installs the implementation; until it does, every call answers nothing. Callers
// that want the script's error use Util::CallMethod, which lets it propagate.
#pragma once

#include <span>
#include <string_view>

#include "engine/core/value.h"

namespace frame {

class ScriptBridge {
 public:
  virtual ~ScriptBridge() = default;
  // Calls `module.function(args...)` and returns its results; nothing when the function is missing.
  // A script error may be thrown as engine::ScriptError.
  virtual engine::ValueList callMethod(std::string_view module, std::string_view function,
                                       std::span<const engine::Value> args) = 0;

  // The installed bridge (not owned), or null. Installing null removes it.
  static void install(ScriptBridge* bridge);
  static ScriptBridge* installed();
  // Calls through the installed bridge; nothing without one, or when the script raised (logged).
  static engine::ValueList call(std::string_view module, std::string_view function,
                                std::span<const engine::Value> args = {});
};

}  // namespace frame
