#include "frame/lua_frame.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "frame/util.h"
#include "script/lua_state.h"
#include "script/vm.h"

namespace frame {

namespace {

using script::VmState;

// Copies a message where it survives until the error is raised: no C++ object with a destructor may
// be alive at lua_error.
void keep(VmState& vm, std::string_view text) {
  std::snprintf(vm.message, VmState::kMessageSize, "%.*s", static_cast<int>(text.size()), text.data());
}

// Util.md5file(path) -> 32 hex digits; raises "md5file() fail, error:..." when the file cannot be read.
bool md5fileInto(VmState& vm, lua_State* L, const char* path, std::size_t len) noexcept {
  try {
    std::string error;
    if (auto digest = Util::md5file(std::string(path, len), error)) {
      lua_pushlstring(L, digest->data(), digest->size());
      return true;
    }
    keep(vm, error);
  } catch (const std::exception& e) {
    keep(vm, std::string("md5file() fail, error:") + e.what());
  }
  return false;
}

int md5file(lua_State* L) {
  std::size_t len = 0;
  const char* path = luaL_checklstring(L, 1, &len);
  VmState* vm = script::vmOf(L);
  if (md5fileInto(*vm, L, path, len)) return 1;
  lua_pushstring(L, vm->message);
  return lua_error(L);
}

// Pushes the value at a dotted global name, or nil.
void pushGlobalPath(lua_State* L, std::string_view name) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  while (true) {
    const auto dot = name.find('.');
    const std::string_view part = name.substr(0, dot);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_pushnil(L);
      return;
    }
    lua_pushlstring(L, part.data(), part.size());
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (dot == std::string_view::npos) return;
    name.remove_prefix(dot + 1);
  }
}

// LuaHelper.GetType(className) -> the class table of a host class scripts can see, or nil.
int getType(lua_State* L) {
  std::size_t len = 0;
  const char* name = lua_tolstring(L, 1, &len);
  if (!name) {
    lua_pushnil(L);
    return 1;
  }
  const engine::TypeInfo* type = engine::registry().find(std::string_view(name, len));
  if (!type || !type->scriptVisible) {
    lua_pushnil(L);
    return 1;
  }
  pushGlobalPath(L, type->name);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
  return 1;
}

// Calls the function at `fn` with the string at `data`; an error in it is reported with its
// traceback and the caller goes on.
void callWithText(lua_State* L, int fn, int data) {
  if (!lua_isfunction(L, fn)) return;
  VmState* vm = script::vmOf(L);
  script::StackGuard guard(L);
  lua_pushvalue(L, fn);
  lua_pushvalue(L, data);
  script::CurrentThread current(*vm, L);
  script::protectedCall(*vm, L, 1);
}

// Logging must not throw through Lua frames.
void logCallLength(std::size_t n) noexcept {
  try {
    engine::log::warn("OnCallLuaFunc length:>>{}", n);
  } catch (...) {
  }
}

void logJsonCall(std::string_view data, std::size_t n) noexcept {
  try {
    engine::log::warn("OnJsonCallback data:>>{} lenght:>>{}", data, n);
  } catch (...) {
  }
}

// LuaHelper.OnCallLuaFunc(data, func): calls func(data) when func is given, then logs the length.
int onCallLuaFunc(lua_State* L) {
  std::size_t len = 0;
  luaL_checklstring(L, 1, &len);
  callWithText(L, 2, 1);
  logCallLength(len);
  return 0;
}

// LuaHelper.OnJsonCallFunc(data, func): logs the text and its length, then calls func(data).
int onJsonCallFunc(lua_State* L) {
  std::size_t len = 0;
  const char* data = luaL_checklstring(L, 1, &len);
  logJsonCall(std::string_view(data, len), len);
  callWithText(L, 2, 1);
  return 0;
}

// Sets table[name] = f on the bound class table `className`, if scripts can see that class.
void addFunction(lua_State* L, const char* className, const char* name, lua_CFunction f) {
  script::StackGuard guard(L);
  pushGlobalPath(L, className);
  if (!lua_istable(L, -1)) return;
  lua_pushstring(L, name);
  lua_pushcfunction(L, f);
  lua_rawset(L, -3);
}

}  // namespace

void installFrameBindings(script::Vm& vm) {
  lua_State* L = vm.state();
  addFunction(L, "Util", "md5file", md5file);
  addFunction(L, "LuaHelper", "GetType", getType);
  addFunction(L, "LuaHelper", "OnCallLuaFunc", onCallLuaFunc);
  addFunction(L, "LuaHelper", "OnJsonCallFunc", onJsonCallFunc);
}

}  // namespace frame
