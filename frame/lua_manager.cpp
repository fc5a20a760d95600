#include "frame/lua_manager.h"

#include <exception>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/lua_frame.h"
#include "frame/script_bridge.h"
#include "frame/util.h"
#include "script/vm.h"

namespace frame {

namespace {

// Host code calls scripts through whichever script host is registered at the time of the call.
class RegisteredHostBridge final : public ScriptBridge {
 public:
  engine::ValueList callMethod(std::string_view module, std::string_view function,
                               std::span<const engine::Value> args) override {
    return Util::CallMethod(module, function, args);
  }
};

RegisteredHostBridge& registeredHostBridge() {
  static RegisteredHostBridge bridge;
  return bridge;
}

}  // namespace

LuaManager::LuaManager() = default;

LuaManager::~LuaManager() { Close(); }

void LuaManager::Awake() {
  try {
    script::Vm::Options options;
    options.world = engine::World::currentOrNull();
    lua_ = std::make_unique<script::Vm>(std::move(options));
    installFrameBindings(*lua_);
  } catch (const std::exception& e) {
    engine::log::error("LuaManager: cannot start the script VM: {}", e.what());
    lua_.reset();
    return;
  }
  collect_ = MemoryHooks::add(MemoryStep::ScriptCollect, [this] { LuaGC(); });
  // A bridge installed by someone else (a test, an embedding host) stays.
  if (!ScriptBridge::installed()) {
    ScriptBridge::install(&registeredHostBridge());
    bridgeInstalled_ = true;
  }
}

void LuaManager::OnDestroy() { Close(); }

void LuaManager::addSearchPath(const std::filesystem::path& folder) {
  const std::size_t before = loader_.searchPaths().size();
  loader_.AddSearchPath(folder);
  if (lua_ && loader_.searchPaths().size() != before) lua_->addSearchPath(loader_.searchPaths().back());
}

void LuaManager::InitStart() {
  if (!lua_) {
    engine::log::error("LuaManager.InitStart: the script VM is not open");
    return;
  }
  const std::string data = Util::DataPath();
  if (data.empty())
    engine::log::error("LuaManager.InitStart: no data folder, so no scripts can be found");
  else
    addSearchPath(data + "lua");
  // Scripts are loose files (AppConst::LuaBundleMode is off): there are no script packages to add.
  DoFile("Main.lua");
  try {
    CallFunction("Main");
  } catch (const engine::ScriptError& e) {
    // The start-up goes on: the frame events start even when Main failed.
    engine::log::error("script error in Main: {}", e.what());
  }
  if (lua_) lua_->startFrameEvents();
}

bool LuaManager::DoFile(std::string_view name) {
  if (!lua_) return false;
  const auto path = loader_.Resolve(name);
  if (!path) {
    std::string searched;
    for (const auto& dir : loader_.searchPaths()) searched += (searched.empty() ? "" : ", ") + dir.string();
    engine::log::error("LuaManager: script file not found: {} (searched: {})", name,
                       searched.empty() ? std::string("no folders") : searched);
    return false;
  }
  return lua_->doFile(path->string());
}

std::optional<engine::ValueList> LuaManager::CallFunction(std::string_view name, std::span<const engine::Value> args) {
  if (!lua_) return std::nullopt;
  return lua_->callRaising(name, args);
}

void LuaManager::LuaGC() {
  if (lua_) lua_->collectGarbage();
}

void LuaManager::Close() {
  collect_.reset();
  if (bridgeInstalled_ && ScriptBridge::installed() == &registeredHostBridge()) ScriptBridge::install(nullptr);
  bridgeInstalled_ = false;
  // Disposing of the VM drops its per-frame driver with it.
  lua_.reset();
}

void LuaManager::ABTest(const std::string& subPath) {
  const std::string data = Util::DataPath();
  if (data.empty()) {
    engine::log::error("LuaManager.ABTest: no data folder");
    return;
  }
  addSearchPath(data + subPath);
}

engine::Value LuaManager::callFromScript(const std::string& name, const engine::Value& args) {
  std::optional<engine::ValueList> results;
  if (args.isNil())
    results = CallFunction(name);
  else if (args.kind() == engine::ValueKind::List)
    results = CallFunction(name, args.asList());
  else
    throw engine::BindingError("the values must come as a list, got " + std::string(engine::kindName(args.kind())));
  return results ? engine::Value(std::move(*results)) : engine::Value();
}

bool LuaManager::looping() const { return lua_ && lua_->frameEventsStarted(); }

void LuaManager::bind(engine::TypeRegistry::Builder<LuaManager>& c) {
  c.base<Manager>().script();
  // InitStart and Close are the host's: a script cannot restart or dispose of the VM it runs in.
  c.method("DoFile", &LuaManager::DoFile);
  c.method("CallFunction", &LuaManager::callFromScript);
  c.method("LuaGC", &LuaManager::LuaGC);
  c.method("ABTest", &LuaManager::ABTest);
}

}  // namespace frame
