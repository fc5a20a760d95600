// Argument helpers the protocol modules share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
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

// A Lua number as a 64-bit integer, its fraction cut off. False for NaN and for numbers beyond
// [-2^63, 2^63), where the conversion itself would be undefined.
inline bool truncateInteger(double d, std::int64_t& out) {
  if (!(d >= -0x1p63 && d < 0x1p63)) return false;
  out = static_cast<std::int64_t>(d);
  return true;
}

// The same for unsigned fields: [0, 2^64) (a negative fraction above -1 cuts to 0).
inline bool truncateUnsigned(double d, std::uint64_t& out) {
  if (!(d > -1.0 && d < 0x1p64)) return false;
  out = static_cast<std::uint64_t>(d);
  return true;
}

// The 64 bits of int64_t or uint64_t cdata at `idx`, the way LuaJIT writes them through tostring
// ("123LL", "123ULL"; tostring is at slot `slot` of the table at `table`). False for any other value.
bool cdataInteger(lua_State* L, int idx, int table, int slot, std::uint64_t& out);

// Pushes a module's per-VM context: a new T in a full userdata that destroys it when collected,
// with an environment table holding the base library's tostring at `toString` (for cdataInteger) and
// a new empty table at each of `tables`.
template <class T>
T* pushContext(lua_State* L, int toString, std::initializer_list<int> tables = {}) {
  T* context = new (lua_newuserdata(L, sizeof(T))) T();
  lua_createtable(L, 0, 1);
  lua_pushcfunction(L, [](lua_State* S) {
    static_cast<T*>(lua_touserdata(S, 1))->~T();
    return 0;
  });
  lua_setfield(L, -2, "__gc");
  lua_setmetatable(L, -2);
  lua_createtable(L, static_cast<int>(tables.size()) + 1, 0);
  lua_getglobal(L, "tostring");
  lua_rawseti(L, -2, toString);
  for (int slot : tables) {
    lua_newtable(L);
    lua_rawseti(L, -2, slot);
  }
  lua_setfenv(L, -2);
  return context;
}

}  // namespace script::modules
