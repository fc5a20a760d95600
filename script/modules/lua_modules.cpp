/*
 * Puts a loader for each embedded Lua source into the preload table, so a source is compiled only
 * when require first asks for it. The closures share one C function and differ in their upvalue,
 * an index into kSources.
 */
#include <utility>

#include "script/modules/lua_sources.h"
#include "script/modules/modules.h"

namespace script::modules {

namespace {

const std::pair<const char*, const std::string_view*> kSources[] = {{"protobuf", &k_protobuf},
                                                                    {"sprotoparser", &k_sprotoparser}};

// require's loader for the source numbered by upvalue 1.
int loadSource(lua_State* L) {
  const auto& [name, source] = kSources[lua_tointeger(L, lua_upvalueindex(1))];
  if (luaL_loadbuffer(L, source->data(), source->size(), lua_pushfstring(L, "=%s", name)) != 0) return lua_error(L);
  // The chunk gets its module name as `...`, as a module loaded by require expects.
  lua_pushstring(L, name);
  lua_call(L, 1, 1);
  return 1;
}

}  // namespace

void preloadLuaModules(lua_State* L, int preload) {
  for (std::size_t i = 0; i < std::size(kSources); ++i) {
    lua_pushinteger(L, static_cast<lua_Integer>(i));
    lua_pushcclosure(L, loadSource, 1);
    lua_setfield(L, preload, kSources[i].first);
  }
}

}  // namespace script::modules
