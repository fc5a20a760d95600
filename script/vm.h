// The script VM: a LuaJIT state with the standard and native modules, every script-visible class of
// the type registry bound, script functions callable from the host, and routines and per-frame
// events driven by the world's frame loop. Main thread only. See docs/scripting.md.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/value.h"

struct lua_State;

namespace engine {
class World;
}

namespace script {

class Vm {
 public:
  struct Options {
    // Folders searched, in order, by require() and doFile().
    std::vector<std::filesystem::path> searchPath;
    // The world whose frame loop drives routines and frame events; its time is what scripts read.
    // Null: the current world when the VM is made, if any. It must outlive the VM.
    engine::World* world = nullptr;
    // Receives each script error with its traceback; by default it goes to the engine log.
    std::function<void(const std::string&)> onError;
  };

  // Classes must be registered before the VM is made: it binds what the registry holds then.
  Vm();
  explicit Vm(Options options);
  ~Vm();
  Vm(const Vm&) = delete;
  Vm& operator=(const Vm&) = delete;

  // Runs a script file: a path as given, else `name` (".lua" optional) under each search folder.
  // False when it is missing or fails (reported).
  bool doFile(std::string_view name);
  // Runs a chunk of Lua source; false when it fails (reported).
  bool doString(std::string_view code, std::string_view chunkName = "chunk");
  // Runs a chunk and returns its results; nullopt when it fails (reported).
  std::optional<engine::ValueList> eval(std::string_view code, std::string_view chunkName = "eval");

  // Calls the function at a dotted global name ("Game.LogTest") with the values as separate
  // arguments and returns all its results. Nullopt when the function is missing (logged) or fails
  // (reported with its traceback).
  std::optional<engine::ValueList> call(std::string_view name, std::span<const engine::Value> args = {});
  // Like call(), but an error the function raises is thrown as engine::ScriptError (its message and
  // traceback, not reported), so that it reaches the code that asked. Nullopt only for a missing
  // function (logged) or arguments that cannot be passed (reported).
  std::optional<engine::ValueList> callRaising(std::string_view name, std::span<const engine::Value> args = {});
  // The function at a dotted global name as a host callable, or null (logged) when missing.
  engine::CallablePtr function(std::string_view name);

  // Starts raising the per-frame, late-frame and fixed-step events scripts subscribe to (the script
  // host does this once its start-up script has run). Routines run from construction on.
  void startFrameEvents();
  bool frameEventsStarted() const;
  // Routines started by scripts that have not finished.
  std::size_t pendingRoutines();

  // A full garbage collection.
  void collectGarbage();
  std::size_t errorCount() const;
  const std::string& lastError() const;
  void addSearchPath(const std::filesystem::path& folder);
  const std::vector<std::filesystem::path>& searchPath() const;

  // For the subsystems' own lua_*.cpp bindings. Slot 1 of its stack belongs to the VM (its error
  // handler): code that pushes restores the top it found, never clears the stack.
  lua_State* state() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace script
