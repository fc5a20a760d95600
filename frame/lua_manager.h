// The script host ("LuaManager"): owns the game's LuaJIT VM with every script-visible host class
// bound, runs the start-up script "Main.lua" and its `Main`, runs further script files and calls
// script functions by dotted name. An error raised in a called function reaches the caller.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "frame/base.h"
#include "frame/lua_loader.h"
#include "frame/memory.h"

namespace script {
class Vm;
}

namespace frame {

class LuaManager : public Manager {
 public:
  LuaManager();
  ~LuaManager() override;

  // Makes the loader and the VM (standard and native modules, the binding layer with every class
  // registered for scripts), and installs the script bridge for host code.
  void Awake() override;
  void OnDestroy() override;

  // Adds the search folder Util.DataPath + "lua", runs "Main.lua", calls its global `Main` (a missing
  // file or function is logged) and starts the scripts' per-frame events.
  void InitStart();
  // Runs the script file `name` (resolved by the loader) in the global environment; false when it is
  // missing or fails (logged).
  bool DoFile(std::string_view name);
  // Calls the function at the dotted name ("Game.LogTest") with the values as separate arguments and
  // returns every result. Nothing when the function is missing (logged) or the VM is closed. An error
  // the function raises propagates as engine::ScriptError (message and traceback); a script that
  // called gets it as its own error.
  std::optional<engine::ValueList> CallFunction(std::string_view name, std::span<const engine::Value> args = {});
  // A full garbage collection of the VM.
  void LuaGC();
  // Stops the per-frame events and disposes of the VM; later calls answer nothing.
  void Close();
  // Adds Util.DataPath + `subPath` as a further search folder.
  void ABTest(const std::string& subPath);

  bool isOpen() const { return lua_ != nullptr; }
  // Whether the per-frame events run (InitStart attached them).
  bool looping() const;
  const LuaLoader& loader() const { return loader_; }
  // The VM while open (for the subsystems' hand-written bindings), or null.
  script::Vm* vm() const { return lua_.get(); }

  static void bind(engine::TypeRegistry::Builder<LuaManager>& c);

 private:
  void addSearchPath(const std::filesystem::path& folder);
  // The script form of CallFunction: the values as one list (or nil); the results as a list or nil.
  engine::Value callFromScript(const std::string& name, const engine::Value& args);

  LuaLoader loader_;
  std::unique_ptr<script::Vm> lua_;
  MemoryHooks::Registration collect_;
  bool bridgeInstalled_ = false;
};

}  // namespace frame
