// Argument helpers the protocol modules share.
#pragma once

#include <cstddef>
#include <cstdint>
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

// "123", "-5", "0x1F", "-0x1F" as 64 bits (a negative one as its two's complement); false for
// anything else and for what 64 bits cannot hold.
bool parseInteger(const char* s, std::size_t n, std::uint64_t& out);

// The 64 bits of int64_t or uint64_t cdata at `idx`, the way LuaJIT writes them through tostring
// ("123LL", "123ULL"; tostring is at slot `slot` of the table at `table`). False for any other value.
bool cdataInteger(lua_State* L, int idx, int table, int slot, std::uint64_t& out);

}  // namespace script::modules
