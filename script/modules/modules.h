// The protocol modules scripts `require` to speak to game servers, opened by the VM as it is made:
// `pb` (with `pb.buffer`), `sproto.core` and `protobuf.c` are C functions under their usual entry
// points; `protobuf` (the wrapper over protobuf.c) and `sprotoparser` (sproto's schema compiler) are
// Lua, built into the host.
#pragma once

#include <lua.hpp>

extern "C" {
int luaopen_pb(lua_State* L);
int luaopen_pb_buffer(lua_State* L);
int luaopen_sproto_core(lua_State* L);
int luaopen_protobuf_c(lua_State* L);
}

namespace script::modules {

// Sets package.preload entries for the Lua-written modules; `preload` is the index of that table.
void preloadLuaModules(lua_State* L, int preload);

}  // namespace script::modules
