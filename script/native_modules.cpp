// Two helpers Debian's static LuaSocket archive expects from its compatibility unit, which the archive
// does not carry. LuaJIT has both as Lua 5.2 functions.
#include <lua.hpp>

extern "C" {

void luasocket_setfuncs(lua_State* L, const luaL_Reg* l, int nup) { luaL_setfuncs(L, l, nup); }

void* luasocket_testudata(lua_State* L, int arg, const char* tname) { return luaL_testudata(L, arg, tname); }

}
