/*
 * Hosts one Lua state for the engine: it builds the state, runs script files, strings and named
 * functions in it, and drives script routines from world phases. Construction order matters:
 * native modules and package path come first, then the start script, whose exports fill the
 * references in VmState, then the binder, and last the error handler parked in stack slot 1.
 * Chunks run on the main state, while calls by name run on the current thread, so host code inside
 * a routine can call back in. Both go through protectedCall and turn their results into a
 * ValueList.
 */
#include "script/vm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/engine_types.h"
#include "script/engine_kinds.h"
#include "script/lua_state.h"
#include "script/modules/modules.h"
#include "script/start_script.h"

extern "C" {
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
int luaopen_lpeg(lua_State* L);
int luaopen_socket_core(lua_State* L);
}

namespace script {

using engine::Value;
using engine::ValueList;

// With onError set, the handler replaces the log line; the counter and lastError are updated
// first, so the handler can already read them.
void VmState::report(std::string message) {
  ++errors;
  lastError = message;
  if (onError) onError(lastError);
  else engine::log::error("script error: {}", lastError);
}

namespace {

// Lua comes here for an error raised outside a protected call, and would end the process if this
// returned. The error value need not be a string, hence the null check.
int panic(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  std::fprintf(stderr, "luahost: unprotected script error: %s\n", msg ? msg : "?");
  std::abort();
}

// Runs as the message handler at the point of the error, before the stack unwinds, so the
// traceback still shows the failing frames. Level 1 leaves this handler out of it. An error value
// that is a plain table becomes "(error object is a table value)".
int tracebackHandler(lua_State* L) {
  const char* msg = lua_tostring(L, 1);
  if (!msg) {
    // The string made by __tostring stays on the stack, which keeps msg valid until the traceback
    // has copied it.
    if (luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1)) msg = lua_tostring(L, -1);
    else msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
  }
  luaL_traceback(L, L, msg, 1);
  return 1;
}

// The world chosen at construction wins; without one the current world is looked up on each call,
// so a VM built before its world still gets the time.
engine::World* worldOf(VmState& vm) { return vm.world ? vm.world : engine::World::currentOrNull(); }

// host.now() -> game time, unscaled time, frame count
int hostNow(lua_State* L) {
  VmState* vm = vmOf(L);
  engine::World* w = vm ? worldOf(*vm) : nullptr;
  // Scripts get three numbers even with no world, so arithmetic on them works.
  if (!w) {
    lua_pushnumber(L, 0);
    lua_pushnumber(L, 0);
    lua_pushnumber(L, 0);
    return 3;
  }
  const engine::Time& t = w->time();
  lua_pushnumber(L, t.time);
  lua_pushnumber(L, t.unscaledTime);
  lua_pushnumber(L, static_cast<lua_Number>(t.frameCount));
  return 3;
}

int hostReport(lua_State* L) {
  VmState* vm = vmOf(L);
  std::size_t len = 0;
  const char* msg = lua_tolstring(L, 1, &len);
  // The comma keeps both assignments under the if. A value that is not a string or number is
  // reported by its type name, so a table gives "table".
  if (!msg) msg = luaL_typename(L, 1), len = std::strlen(msg);
  std::string text(msg, len);
  {
    CurrentThread current(*vm, L);
    vm->report(std::move(text));
  }
  return 0;
}

// LuaHost.IsNull(v): true for nil and for a destroyed engine object.
int hostIsNull(lua_State* L) {
  if (lua_isnoneornil(L, 1)) {
    lua_pushboolean(L, 1);
    return 1;
  }
  const Handle* h = toHandle(L, 1);
  // A value that is no handle gives false; a handle gives true once its id is gone from the object
  // table.
  lua_pushboolean(L, h && !engine::ObjectTable::find(h->id));
  return 1;
}

// lookupPath("a.b.c") -> the value, or nil when a part on the way is not a table.
int lookupPath(lua_State* L) {
  // Each round replaces the table on top with one of its fields. For "a.b" that is globals, then
  // a, then b. The table check comes before a lookup, so the last value may be of any type.
  std::size_t len = 0;
  const char* name = lua_tolstring(L, 1, &len);
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  const char* start = name;
  const char* end = name + len;
  while (true) {
    const char* dot = static_cast<const char*>(std::memchr(start, '.', static_cast<std::size_t>(end - start)));
    const char* partEnd = dot ? dot : end;
    if (!lua_istable(L, -1)) {
      lua_pushnil(L);
      return 1;
    }
    lua_pushlstring(L, start, static_cast<std::size_t>(partEnd - start));
    // This honours __index metamethods, which can raise, so the function has to run inside a
    // protected call, as pushPath does.
    lua_gettable(L, -2);
    // Dropping the parent table keeps the stack at the same height however long the path is.
    lua_remove(L, -2);
    if (!dot) return 1;
    start = dot + 1;
  }
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

struct Vm::Impl {
  // Shared with the binder and with callables handed to the host, which may outlive the Vm.
  std::shared_ptr<VmState> state = std::make_shared<VmState>();
  std::unique_ptr<Binder> binder;
  std::vector<std::filesystem::path> searchPath;
  engine::World* world = nullptr;
  engine::World::PhaseHook routinesHook, endOfFrameHook, updateHook, lateUpdateHook;
  bool started = false;

  ~Impl() {
    // The hooks go first, so no world phase can call into a state that is closing.
    routinesHook.reset();
    endOfFrameHook.reset();
    updateHook.reset();
    lateUpdateHook.reset();
    if (lua_State* L = state->L) {
      // Callables still held by the host see the VM closed from here on.
      state->L = nullptr;
      // lua_close runs finalizers, so current stays valid until it returns although L is already
      // null. The binder is a member and is destroyed only after this body, so it still exists
      // during the close.
      state->current = L;
      lua_close(L);
      state->current = nullptr;
    }
  }

  // Replaces the whole package.path from the folder list, so it can be called again after the list
  // changes. A folder "game" gives "game/?.lua;game/?/init.lua;", and earlier folders win.
  void setPackagePath() {
    lua_State* L = state->L;
    std::string path;
    for (const auto& dir : searchPath) {
      const std::string d = dir.generic_string();
      path += d + "/?.lua;" + d + "/?/init.lua;";
    }
    lua_getglobal(L, "package");
    lua_pushstring(L, path.c_str());
    lua_setfield(L, -2, "path");
    // Native modules come only from the host itself.
    lua_pushstring(L, "");
    lua_setfield(L, -2, "cpath");
    // Pops only what was pushed here: addSearchPath calls this after the constructor has parked
    // the handler in slot 1, and clearing the stack would remove it.
    lua_pop(L, 1);
  }

  void openNativeModules() {
    lua_State* L = state->L;
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    const int loaded = lua_gettop(L);
    const std::pair<const char*, lua_CFunction> opened[] = {
        {"cjson", luaopen_cjson},        {"cjson.safe", luaopen_cjson_safe},   {"lpeg", luaopen_lpeg},
        {"pb", luaopen_pb},              {"pb.buffer", luaopen_pb_buffer},     {"sproto.core", luaopen_sproto_core},
        {"protobuf.c", luaopen_protobuf_c}};
    // Results go straight into package.loaded, so require finds them without a search. These calls
    // are unprotected: an error in an opener ends in panic.
    for (const auto& [name, open] : opened) {
      lua_pushcfunction(L, open);
      lua_call(L, 0, 1);
      lua_setfield(L, loaded, name);
    }
    lua_getfield(L, loaded, "lpeg");
    lua_setglobal(L, "lpeg");
    // The stack holds package and loaded here, so -2 is package. A preload entry is opened only
    // when a script first requires it, unlike the modules above.
    lua_getfield(L, -2, "preload");
    const int preload = lua_gettop(L);
    lua_pushcfunction(L, luaopen_socket_core);
    lua_setfield(L, preload, "socket.core");
    modules::preloadLuaModules(L, preload);
    lua_settop(L, 0);
  }

  void runStartScript() {
    lua_State* L = state->L;
    if (luaL_loadbuffer(L, kStartScript.data(), kStartScript.size(), "=luahost.start") != 0)
      throw std::runtime_error(std::string("start script: ") + lua_tostring(L, -1));
    // The chunk gets this table of host functions as its one argument and must return exactly one
    // value, the table of exports.
    lua_createtable(L, 0, 3);
    lua_pushcfunction(L, hostNow);
    lua_setfield(L, -2, "now");
    lua_pushcfunction(L, hostReport);
    lua_setfield(L, -2, "report");
    lua_pushcfunction(L, hostIsNull);
    lua_setfield(L, -2, "isNull");
    if (protectedCall(*state, L, 1) != 1 || !lua_istable(L, -1))
      throw std::runtime_error("start script failed: " + state->lastError);
    const int exports = lua_gettop(L);
    // Maps each export name to the VmState field that receives its registry reference.
    const std::pair<const char*, int*> refs[] = {
        {"vector2", &state->vector2},         {"vector3", &state->vector3},
        {"quaternion", &state->quaternion},   {"color", &state->color},
        {"rect", &state->rect},               {"int64Make", &state->int64Make},
        {"int64Split", &state->int64Split},   {"classMeta", &state->classMeta},
        {"classTableMeta", &state->classTableMeta}, {"driveFrame", &state->driveFrame},
        {"driveEndOfFrame", &state->driveEndOfFrame}, {"driveUpdate", &state->driveUpdate},
        {"driveLateUpdate", &state->driveLateUpdate}, {"routineCount", &state->routineCount}};
    for (const auto& [name, ref] : refs) {
      lua_getfield(L, exports, name);
      // luaL_ref would turn nil into a shared marker instead of failing, so a missing export is
      // caught here by name. The exception leaves the Vm constructor, and ~Impl closes the state.
      if (lua_isnil(L, -1)) throw std::runtime_error(std::string("start script lacks ") + name);
      *ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_settop(L, 0);
  }

  // Calls a driver function of the start script with numbers; its own errors are reported inside.
  void drive(int ref, std::initializer_list<double> args) {
    lua_State* L = state->L;
    if (!L) return;
    // Drops whatever the driver returns, so the stack does not grow from frame to frame.
    StackGuard guard(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    for (double a : args) lua_pushnumber(L, a);
    protectedCall(*state, L, static_cast<int>(args.size()));
  }

  // Pushes the value at a dotted global name: nil when a part is missing, or when a metamethod on
  // the way raises (reported).
  void pushPath(std::string_view name) {
    lua_State* L = state->current;
    // The lookup runs as a protected C function because metamethods along the path can raise. One
    // value is left for the caller either way.
    lua_pushcfunction(L, lookupPath);
    lua_pushlstring(L, name.data(), name.size());
    if (protectedCall(*state, L, 1) != 1) lua_pushnil(L);
  }

  // call() and callRaising(): a missing function is logged; the function's own error is reported or,
  // with `raise`, thrown once the stack is restored.
  std::optional<ValueList> callNamed(std::string_view name, std::span<const Value> args, bool raise) {
    VmState& st = *state;
    std::string error;
    {
      // Host code running inside a routine calls on the routine's own thread.
      lua_State* L = st.current;
      StackGuard guard(L);
      pushPath(name);
      if (!lua_isfunction(L, -1)) {
        engine::log::warn("script function not found: {}", name);
        return std::nullopt;
      }
      try {
        // The exception is caught just below, so too many arguments or a failed conversion is
        // reported and gives no result, even when `raise` is set.
        if (!lua_checkstack(L, static_cast<int>(args.size()) + 2)) throw engine::BindingError("too many arguments");
        for (const Value& a : args) pushValue(st, L, a);
      } catch (const std::exception& e) {
        st.report(std::string(name) + ": " + e.what());
        return std::nullopt;
      }
      const int n = protectedCall(st, L, static_cast<int>(args.size()), raise ? &error : nullptr);
      // The results take the place of the function and its arguments. With a top of 3 on entry,
      // two results lie in slots 4 and 5. They are converted before the guard restores the stack,
      // and a function returning nothing gives an empty list, not nullopt.
      if (n >= 0) return collect(L, guard.top() + 1, n);
    }
    if (raise) throw engine::ScriptError(error);
    return std::nullopt;
  }

  // All or nothing: one result that cannot be converted discards the others too.
  std::optional<ValueList> collect(lua_State* L, int first, int n) {
    ValueList out(static_cast<std::size_t>(n));
    try {
      for (int i = 0; i < n; ++i) toValue(*state, L, first + i, nullptr, out[static_cast<std::size_t>(i)]);
    } catch (const std::exception& e) {
      state->report(std::string("script result: ") + e.what());
      return std::nullopt;
    }
    return out;
  }

  // Runs the chunk luaL_loadbuffer left on the stack (or reports its load error).
  std::optional<ValueList> runChunk(int status) {
    lua_State* L = state->L;
    // The loader leaves one value, a function or an error message, so base is the height before
    // it. With only the handler parked, top is 2, base is 1 and results start at slot 2.
    const int base = lua_gettop(L) - 1;
    struct Restore {
      lua_State* L;
      int top;
      ~Restore() { lua_settop(L, top); }
    } restore{L, base};
    if (status != 0) {
      const char* msg = lua_tostring(L, -1);
      state->report(msg ? msg : "cannot load chunk");
      return std::nullopt;
    }
    const int n = protectedCall(*state, L, 0);
    if (n < 0) return std::nullopt;
    return collect(L, base + 1, n);
  }

  // Tries the name as given, then each search folder in order, with and without ".lua": "ui/menu"
  // in "game" tries "game/ui/menu", then "game/ui/menu.lua". The error code overload makes a
  // failed check count as not found instead of throwing.
  std::optional<std::filesystem::path> resolve(std::string_view name) const {
    const std::filesystem::path given{std::string(name)};
    std::error_code ec;
    if (std::filesystem::is_regular_file(given, ec)) return given;
    for (const auto& dir : searchPath) {
      for (const std::filesystem::path& p : {dir / given, dir / std::filesystem::path(std::string(name) + ".lua")})
        if (std::filesystem::is_regular_file(p, ec)) return p;
    }
    return std::nullopt;
  }
};

Vm::Vm() : Vm(Options{}) {}

Vm::Vm(Options options) : impl_(std::make_unique<Impl>()) {
  engine::registerEngineTypes();
  registerEngineKinds();
  VmState& st = *impl_->state;
  impl_->searchPath = std::move(options.searchPath);
  impl_->world = options.world ? options.world : engine::World::currentOrNull();
  st.world = impl_->world;
  st.onError = std::move(options.onError);

  lua_State* L = luaL_newstate();
  if (!L) throw std::runtime_error("cannot create the Lua state");
  st.L = st.current = L;
  lua_atpanic(L, panic);
  luaL_openlibs(L);

  // The registry is shared by all coroutines of the state, so a C function running on any of them
  // can get back to the VmState. It must be set before the start script, whose host functions need
  // it.
  auto** slot = static_cast<VmState**>(lua_newuserdata(L, sizeof(VmState*)));
  *slot = &st;
  lua_setfield(L, LUA_REGISTRYINDEX, kVmKey);

  lua_pushcfunction(L, tracebackHandler);
  st.traceback = luaL_ref(L, LUA_REGISTRYINDEX);

  // Handle cache: weak values, so a handle nobody holds can be collected.
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushstring(L, "v");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  st.handles = luaL_ref(L, LUA_REGISTRYINDEX);

  impl_->openNativeModules();
  impl_->setPackagePath();
  impl_->runStartScript();

  impl_->binder = std::make_unique<Binder>(impl_->state);
  st.binder = impl_->binder.get();
  impl_->binder->bindAll(L);
  // From here on slot 1 belongs to the handler. The steps that clear the stack to 0 have all run,
  // and later code must return to its entry height instead.
  lua_settop(L, 0);
  lua_pushcfunction(L, tracebackHandler);
  st.handlerInSlot1 = true;

  // Without a world no phase hooks are set, and startFrameEvents does nothing either. The lambdas
  // capture this Vm, so the hooks must not outlive it; ~Impl resets them.
  if (engine::World* w = impl_->world) {
    impl_->routinesHook = w->onPhase(engine::Phase::Routines, [this, w] {
      const engine::Time& t = w->time();
      impl_->drive(impl_->state->driveFrame, {t.time, t.unscaledTime, static_cast<double>(t.frameCount)});
    });
    impl_->endOfFrameHook = w->onPhase(engine::Phase::EndOfFrame, [this, w] {
      impl_->drive(impl_->state->driveEndOfFrame, {static_cast<double>(w->time().frameCount)});
    });
  }
}

// Defined here because destroying impl_ needs the complete Impl type.
Vm::~Vm() = default;

bool Vm::doFile(std::string_view name) {
  const auto path = impl_->resolve(name);
  if (!path) {
    impl_->state->report("script file not found: " + std::string(name));
    return false;
  }
  const std::string code = readFile(*path);
  lua_State* L = impl_->state->L;
  // The "@" prefix tells Lua the chunk name is a file path, so messages and tracebacks show it
  // with line numbers.
  const std::string chunk = "@" + path->generic_string();
  return impl_->runChunk(luaL_loadbuffer(L, code.data(), code.size(), chunk.c_str())).has_value();
}

// True means the code ran and its results converted; what it returned, even false, does not
// matter.
bool Vm::doString(std::string_view code, std::string_view chunkName) { return eval(code, chunkName).has_value(); }

std::optional<ValueList> Vm::eval(std::string_view code, std::string_view chunkName) {
  lua_State* L = impl_->state->L;
  // The "=" prefix makes Lua show the name as it stands instead of quoting the source.
  const std::string chunk = "=" + std::string(chunkName);
  return impl_->runChunk(luaL_loadbuffer(L, code.data(), code.size(), chunk.c_str()));
}

std::optional<ValueList> Vm::call(std::string_view name, std::span<const Value> args) {
  return impl_->callNamed(name, args, false);
}

// Only an error inside the function is thrown; a missing function or a bad argument still gives
// nullopt.
std::optional<ValueList> Vm::callRaising(std::string_view name, std::span<const Value> args) {
  return impl_->callNamed(name, args, true);
}

engine::CallablePtr Vm::function(std::string_view name) {
  lua_State* L = impl_->state->current;
  StackGuard guard(L);
  impl_->pushPath(name);
  if (!lua_isfunction(L, -1)) {
    engine::log::warn("script function not found: {}", name);
    return nullptr;
  }
  return makeCallable(impl_->state, L, -1);
}

void Vm::startFrameEvents() {
  // A second call changes nothing. With no world, started stays false, so frameEventsStarted tells
  // whether the hooks exist.
  if (impl_->started || !impl_->world) return;
  impl_->started = true;
  engine::World* w = impl_->world;
  impl_->updateHook = w->onPhase(engine::Phase::Update, [this, w] {
    impl_->drive(impl_->state->driveUpdate, {w->time().deltaTime, fixedDeltaTime()});
  });
  impl_->lateUpdateHook = w->onPhase(engine::Phase::LateUpdate, [this] { impl_->drive(impl_->state->driveLateUpdate, {}); });
}

bool Vm::frameEventsStarted() const { return impl_->started; }

std::size_t Vm::pendingRoutines() {
  lua_State* L = impl_->state->L;
  StackGuard guard(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, impl_->state->routineCount);
  // A failed count is reported as 0 pending routines.
  if (protectedCall(*impl_->state, L, 0) < 1) return 0;
  return static_cast<std::size_t>(lua_tonumber(L, -1));
}

void Vm::collectGarbage() { lua_gc(impl_->state->L, LUA_GCCOLLECT, 0); }
std::size_t Vm::errorCount() const { return impl_->state->errors; }
const std::string& Vm::lastError() const { return impl_->state->lastError; }

// The folder goes last, so it cannot shadow earlier ones. It affects both resolve and the scripts'
// require.
void Vm::addSearchPath(const std::filesystem::path& folder) {
  impl_->searchPath.push_back(folder);
  impl_->setPackagePath();
}

const std::vector<std::filesystem::path>& Vm::searchPath() const { return impl_->searchPath; }
lua_State* Vm::state() const { return impl_->state->L; }

}  // namespace script
