// Argument helpers the protocol modules share.
#pragma once

#include <cstddef>
#include <string_view>

#include <lua.hpp>

namespace script::modules {

// The bytes at `idx`: a string, or a light userdata pointer followed by a size (what the native
// writers hand out). `next` is the index of the argument after them.
inline std::string_view bytesArg(lua_State* L, int idx, int& next) {
  if (lua_islightuserdata(L, idx)) {
    const auto* p = static_cast<const char*>(lua_touserdata(L, idx));
    const lua_Integer n = luaL_checkinteger(L, idx + 1);
    if (n < 0 || (!p && n > 0)) luaL_argerror(L, idx + 1, "invalid size");
    next = idx + 2;
    return {p, static_cast<std::size_t>(n)};
  }
  std::size_t n = 0;
  const char* s = luaL_checklstring(L, idx, &n);
  next = idx + 1;
  return {s, n};
}

}  // namespace script::modules
