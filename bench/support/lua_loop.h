// Times a loop written in Lua: the global loops[name], called with a number of calls per benchmark
// iteration, so what is measured is the script's own path and not the host calling into Lua.
#pragma once

#include <benchmark/benchmark.h>
#include <lua.hpp>

namespace bench_support {

// Runs loops[name](calls) once per iteration of `state`; a Lua error ends the case with its message.
inline void runLuaLoop(benchmark::State& state, lua_State* L, const char* name, int calls) {
  lua_getglobal(L, "loops");
  lua_getfield(L, -1, name);
  const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    lua_pushnumber(L, calls);
    if (lua_pcall(L, 1, 1, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  luaL_unref(L, LUA_REGISTRYINDEX, fn);
}

}  // namespace bench_support
