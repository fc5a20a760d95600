// The `pb` module (and `pb.buffer`): protobuf messages as Lua tables over a type database loaded from
// compiled FileDescriptorSets. Every function but load reports failure by raising.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "script/modules/lua_args.h"
#include "script/modules/modules.h"
#include "script/modules/pb_codec.h"

namespace script::modules::pb {

namespace {

constexpr const char* kBufferMeta = "pb.Buffer";

// Works only in functions that carry the context as upvalue 1, which luaopen_pb sets up. The
// iterators nextType and nextField hold a State there instead, so they must not call this or
// pushState.
Context& context(lua_State* L) { return *static_cast<Context*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Pushes the current state's userdata (or nil) and returns it; `create` makes one when there is none.
State* pushState(lua_State* L, bool create) {
  Context& c = context(L);
  // The context's environment keeps the state's userdata alive, while c.state is a plain pointer
  // to the same object. The two have to change together.
  lua_getfenv(L, lua_upvalueindex(1));
  lua_rawgeti(L, -1, Context::kState);
  lua_remove(L, -2);
  // One value stays on the stack in either case: the userdata, or nil when there is no state and
  // none is wanted.
  if (c.state || !create) return c.state;
  lua_pop(L, 1);
  // The constructor runs before the metatable is set, so __gc cannot meet a State that was not
  // built.
  auto* s = new (lua_newuserdata(L, sizeof(State))) State();
  luaL_getmetatable(L, State::kMeta);
  lua_setmetatable(L, -2);
  lua_createtable(L, State::kArrayMeta, 0);
  // afterChange and setHook index slots of this environment without a nil check, so the tables
  // must exist before the state is handed out.
  for (int slot = State::kNames; slot <= State::kEncodeHooks; ++slot) {
    lua_newtable(L);
    lua_rawseti(L, -2, slot);
  }
  lua_setfenv(L, -2);
  lua_getfenv(L, lua_upvalueindex(1));
  lua_pushvalue(L, -2);
  lua_rawseti(L, -2, Context::kState);
  lua_pop(L, 1);
  // Set last: if a Lua call above raises, c.state stays null and the next call starts afresh.
  c.state = s;
  return s;
}

// The state for calls that need types: a missing one means no type exists.
State& needState(lua_State* L, int typeArg) {
  // The userdata is left on top of the stack. Callers read its index with lua_gettop right
  // afterwards and pass it to Codec.
  State* s = pushState(L, false);
  // luaL_error does not return, so the dereference below is reached only with a state.
  if (!s) luaL_error(L, "type '%s' does not exists", luaL_checkstring(L, typeArg));
  return *s;
}

// `env` must be an absolute index, because the new table is pushed before the write and would
// shift a relative one. The slot gets a fresh table, so the old one keeps its contents for whoever
// still holds it.
void resetSlot(lua_State* L, int env, int slot) {
  lua_newtable(L);
  lua_rawseti(L, env, slot);
}

// Brings the Lua strings of new names in, and drops what was cached from the types before.
void afterChange(lua_State* L, State& s, int stateIdx) {
  lua_getfenv(L, stateIdx);
  const int env = lua_gettop(L);
  lua_rawgeti(L, env, State::kNames);
  const auto& names = s.db.names();
  // Only names past `synced` are copied, and name i goes to Lua index i + 1. With synced = 2 and
  // four names, the names 2 and 3 land at indices 3 and 4.
  for (std::size_t i = s.db.synced; i < names.size(); ++i) {
    lua_pushlstring(L, names[i].data(), names[i].size());
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  // Moved only after the loop: if pushing a string raises, the next call copies the same names
  // again.
  s.db.synced = names.size();
  resetSlot(L, env, State::kDefaults);
  lua_settop(L, env - 1);
}

void refuseWhileBusy(lua_State* L, const State& s, const char* what) {
  // Raises instead of returning a flag, so it has to run before the caller touches the database.
  if (s.busy) luaL_error(L, "pb.%s: the types cannot change while a hook runs", what);
}

int loadBytes(lua_State* L, std::string_view data) {
  State* s = pushState(L, true);
  const int stateIdx = lua_gettop(L);
  refuseWhileBusy(L, *s, "load");
  Db::LoadResult r;
  bool failed = false;
  try {
    r = s->db.load(data);
  } catch (const std::exception&) {
    failed = true;
  }
  // Raised outside the catch block, because a Lua error may leave by longjmp and would then skip
  // the end of the exception's handling.
  if (failed) luaL_error(L, "pb.load: out of memory");
  if (r.ok) afterChange(L, *s, stateIdx);
  lua_pushboolean(L, r.ok);
  // The offset is returned 1-based, as Lua counts bytes, on success and on failure alike: offset 0
  // is reported as 1.
  lua_pushinteger(L, static_cast<lua_Integer>(r.offset + 1));
  return 2;
}

int load(lua_State* L) { return loadBytes(L, dataArg(L, 1)); }

int loadfile(lua_State* L) {
  const char* path = luaL_checkstring(L, 1);
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    // Saved at once, since the Lua calls below may allocate and change errno. The three results,
    // nil, message and code, have the form io.open uses.
    const int err = errno;
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", path, std::strerror(err));
    lua_pushinteger(L, err);
    return 3;
  }
  std::string data;
  char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
  const bool bad = std::ferror(f);
  // Read before fclose, which may overwrite errno.
  const int err = errno;
  std::fclose(f);
  if (bad) {
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", path, std::strerror(err));
    lua_pushinteger(L, err);
    return 3;
  }
  // From here the Lua string on the stack owns the bytes that loadBytes reads.
  lua_pushlstring(L, data.data(), data.size());
  // Releases the C++ copy now, because loadBytes may raise and a longjmp would not run the
  // destructor of `data`.
  data = std::string();
  return loadBytes(L, dataArg(L, -1));
}

int encode(lua_State* L) {
  // Fixes the layout: missing arguments become nil, extra ones go, and the state's userdata lands
  // at index 4.
  lua_settop(L, 3);
  Context& c = context(L);
  State& s = needState(L, 1);
  const int stateIdx = lua_gettop(L);
  luaL_checktype(L, 2, LUA_TTABLE);
  Buffer* target = toBuffer(L, 3);
  Codec codec(L, c, s, stateIdx);
  const Type& t = codec.checkType(1);
  if (target) {
    codec.encode(t, 2, *target);
    // With a buffer as the third argument, the result is that same buffer and not a string.
    lua_pushvalue(L, 3);
    return 1;
  }
  ResultBuffer out(c.out, c.outBusy);
  codec.encode(t, 2, out.get());
  // lua_pushlstring copies the bytes, so the returned string does not depend on the shared buffer,
  // which later calls reuse.
  lua_pushlstring(L, out.get().data(), out.get().size());
  return 1;
}

int decode(lua_State* L) {
  lua_settop(L, 3);
  Context& c = context(L);
  State& s = needState(L, 1);
  const int stateIdx = lua_gettop(L);
  const std::string_view data = dataArg(L, 2);
  // 0 is no valid stack index, so it can stand for "no table given"; unpack passes it too.
  const int into = lua_istable(L, 3) ? 3 : 0;
  Codec codec(L, c, s, stateIdx);
  codec.decode(codec.checkType(1), data, into);
  return 1;
}

int pack(lua_State* L) {
  Context& c = context(L);
  // Taken before the state is pushed, so that its userdata is not mistaken for a field value. In
  // pack("T", 1) top is 2 and the state sits at 3, where the loop below stops.
  const int top = lua_gettop(L);
  State& s = needState(L, 1);
  const int stateIdx = lua_gettop(L);
  Buffer* target = toBuffer(L, 2);
  const int first = target ? 3 : 2;
  Codec codec(L, c, s, stateIdx);
  const Type& t = codec.checkType(1);
  if (t.kind == Kind::Enum) luaL_error(L, "type '%s' is an enum, not a message", t.name.c_str());
  // Without a buffer of the script's own, the result goes through the module's kept one, as encode's does.
  ResultBuffer own(c.out, c.outBusy);
  Buffer& out = target ? *target : own.get();
  // Arguments match fields by their position in t.fields, not by field number. In pack("T", buf,
  // 1, nil, 3) first is 3, so fields 0 and 2 are written from arguments 3 and 5 and field 1 is
  // skipped. Arguments beyond the last field are ignored.
  for (std::size_t i = 0; i < t.fields.size() && first + static_cast<int>(i) <= top; ++i) {
    const int idx = first + static_cast<int>(i);
    if (!lua_isnil(L, idx)) codec.encodeField(t.fields[i], idx, out);
  }
  if (target) lua_pushvalue(L, 2);
  else lua_pushlstring(L, out.data(), out.size());
  return 1;
}

int unpack(lua_State* L) {
  lua_settop(L, 2);
  Context& c = context(L);
  State& s = needState(L, 1);
  const int stateIdx = lua_gettop(L);
  const std::string_view data = dataArg(L, 2);
  Codec codec(L, c, s, stateIdx);
  const Type& t = codec.checkType(1);
  codec.decode(t, data, 0);
  // decode leaves the message's table on top. Its index is kept because the loop pushes values
  // above it.
  const int tbl = lua_gettop(L);
  // Lua guarantees a C function only a small number of free slots, and this one returns a value
  // per field. The 2 extra leave room for temporaries.
  luaL_checkstack(L, static_cast<int>(t.fields.size()) + 2, "pb.unpack");
  for (const Field& f : t.fields) {
    // lua_rawget swaps the pushed name for its value and ignores metatables. A field the table
    // itself lacks gives nil, so the results keep the positions that pack takes its arguments in.
    codec.pushName(f.nameRef);
    lua_rawget(L, tbl);
  }
  return static_cast<int>(t.fields.size());
}

const Type* queryType(lua_State* L, int idx) {
  State* s = pushState(L, false);
  // Popped at once so the caller's stack is unchanged. The pointer stays good because the
  // context's environment still holds the userdata.
  lua_pop(L, 1);
  // Null means either no state or an unknown name; callers treat both as a missing type.
  if (!s) return nullptr;
  std::size_t n = 0;
  const char* name = luaL_checklstring(L, idx, &n);
  return s->db.find({name, n});
}

const char* kindName(Kind k) { return k == Kind::Enum ? "enum" : k == Kind::Map ? "map" : "message"; }

// Returns how many values it pushed, so that a Lua function can return the call directly.
// pushFieldInfo and pushValueInfo do the same.
int pushTypeInfo(lua_State* L, const Type& t) {
  lua_pushlstring(L, t.name.data(), t.name.size());
  lua_pushlstring(L, t.basename.data(), t.basename.size());
  lua_pushstring(L, kindName(t.kind));
  return 3;
}

int typeInfo(lua_State* L) {
  const Type* t = queryType(L, 1);
  if (!t) return 0;
  return pushTypeInfo(L, *t);
}

int nextType(lua_State* L) {
  auto* s = static_cast<State*>(lua_touserdata(L, lua_upvalueindex(1)));
  // Upvalue 2 is the next id to try, and ids without a type are skipped. With types at 1 and 3,
  // the first call returns type 1 and stores 2, the second returns type 3 and stores 4, and the
  // next one ends the loop.
  int i = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
  for (; static_cast<std::size_t>(i) < s->db.slots(); ++i) {
    if (const Type* t = s->db.byId(i)) {
      lua_pushinteger(L, i + 1);
      lua_replace(L, lua_upvalueindex(2));
      return pushTypeInfo(L, *t);
    }
  }
  lua_pushinteger(L, i);
  lua_replace(L, lua_upvalueindex(2));
  return 0;
}

int types(lua_State* L) {
  // A state is made if there is none, so the iterator has a valid pointer and simply ends at once.
  // As an upvalue the userdata also stays alive when pb.state switches to another state during the
  // loop.
  pushState(L, true);
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, nextType, 2);
  return 1;
}

int pushFieldInfo(lua_State* L, const Type& t, const Field& f) {
  lua_pushlstring(L, f.name.data(), f.name.size());
  lua_pushinteger(L, f.number);
  // A field with a type name of its own reports that name; the others report the name of their
  // built-in type.
  if (!f.typeName.empty()) lua_pushlstring(L, f.typeName.data(), f.typeName.size());
  else lua_pushlstring(L, typeName(f.type).data(), typeName(f.type).size());
  if (f.hasDefault) lua_pushlstring(L, f.defaultText.data(), f.defaultText.size());
  else lua_pushnil(L);
  lua_pushstring(L, !f.repeated ? "optional" : f.packed ? "packed" : "repeated");
  // A negative index means the field belongs to no oneof, and then five values are returned.
  // Otherwise the oneof's name and its index, counted from 0, follow as the sixth and seventh.
  if (f.oneof < 0) return 5;
  const std::string& oneof = t.oneofs[static_cast<std::size_t>(f.oneof)];
  lua_pushlstring(L, oneof.data(), oneof.size());
  lua_pushinteger(L, f.oneof);
  return 7;
}

int pushValueInfo(lua_State* L, const EnumValue& v) {
  lua_pushlstring(L, v.name.data(), v.name.size());
  lua_pushinteger(L, v.number);
  return 2;
}

int nextField(lua_State* L) {
  auto* s = static_cast<State*>(lua_touserdata(L, lua_upvalueindex(1)));
  // The type is looked up by id on each step and not kept as a pointer. If the script clears it
  // during the loop, the lookup gives null and the iteration ends.
  const Type* t = s->db.byId(static_cast<int>(lua_tointeger(L, lua_upvalueindex(2))));
  const auto i = static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(3)));
  if (!t) return 0;
  lua_pushinteger(L, static_cast<lua_Integer>(i + 1));
  lua_replace(L, lua_upvalueindex(3));
  // Enums are walked through their values and give two results per step, other types through their
  // fields. Returning 0 results gives the for loop nil, which stops it.
  if (t->kind == Kind::Enum) return i < t->values.size() ? pushValueInfo(L, t->values[i]) : 0;
  return i < t->fields.size() ? pushFieldInfo(L, *t, t->fields[i]) : 0;
}

int fields(lua_State* L) {
  const Type* t = queryType(L, 1);
  if (!t) luaL_error(L, "type '%s' does not exists", lua_tostring(L, 1));
  pushState(L, false);
  // The push order must match nextField's upvalues: state, type id, position.
  lua_pushinteger(L, t->id);
  lua_pushinteger(L, 0);
  lua_pushcclosure(L, nextField, 3);
  return 1;
}

int field(lua_State* L) {
  const Type* t = queryType(L, 1);
  if (!t) return 0;
  if (t->kind == Kind::Enum) {
    // lua_type tells numbers from strings strictly, unlike lua_isnumber, which also accepts
    // numeric strings. So 3 is looked up as a number and "3" as a name.
    const EnumValue* v = lua_type(L, 2) == LUA_TNUMBER ? t->value(static_cast<std::int32_t>(lua_tointeger(L, 2)))
                                                       : t->value(std::string_view(luaL_checkstring(L, 2)));
    return v ? pushValueInfo(L, *v) : 0;
  }
  const Field* f = lua_type(L, 2) == LUA_TNUMBER ? t->field(static_cast<std::uint32_t>(lua_tointeger(L, 2)))
                                                 : t->field(std::string_view(luaL_checkstring(L, 2)));
  return f ? pushFieldInfo(L, *t, *f) : 0;
}

int enumValue(lua_State* L) {
  const Type* t = queryType(L, 1);
  if (!t) luaL_error(L, "type '%s' does not exists", lua_tostring(L, 1));
  // Works in both directions: a number gives the value's name, a name gives its number. An unknown
  // one returns nothing and raises no error.
  if (lua_type(L, 2) == LUA_TNUMBER) {
    const EnumValue* v = t->value(static_cast<std::int32_t>(lua_tointeger(L, 2)));
    if (!v) return 0;
    lua_pushlstring(L, v->name.data(), v->name.size());
    return 1;
  }
  const EnumValue* v = t->value(std::string_view(luaL_checkstring(L, 2)));
  if (!v) return 0;
  lua_pushinteger(L, v->number);
  return 1;
}

int typefmt(lua_State* L) {
  static constexpr std::pair<const char*, const char*> kFormats[] = {
      {"double", "F"}, {"float", "f"},   {"int64", "I"},   {"uint64", "U"},   {"int32", "i"},
      {"fixed64", "X"}, {"fixed32", "x"}, {"bool", "b"},   {"string", "t"},   {"message", "S"},
      {"bytes", "s"},  {"uint32", "u"},  {"sfixed32", "y"}, {"sfixed64", "Y"}, {"sint32", "j"},
      {"sint64", "J"}, {"varint", "v"},  {"64bit", "q"},   {"32bit", "d"},    {"enum", "v"},
  };
  const char* s = luaL_checkstring(L, 1);
  // Full names are tried over the whole table before letters. No name here is a single letter, so
  // the two passes cannot clash.
  for (const auto& [name, letter] : kFormats) {
    if (std::strcmp(s, name) == 0) {
      lua_pushstring(L, letter);
      return 1;
    }
  }
  // A letter gives its name; "v" is the varint wire form, which enums share.
  for (const auto& [name, letter] : kFormats) {
    // The first match wins, so "v" gives "varint" only as long as that entry stands before "enum".
    if (std::strcmp(s, letter) == 0) {
      lua_pushstring(L, name);
      return 1;
    }
  }
  // Unknown input gives "!" and no error.
  lua_pushstring(L, "!");
  return 1;
}

int defaults(lua_State* L) {
  Context& c = context(L);
  const char* name = luaL_checkstring(L, 1);
  State* s = pushState(L, true);
  const int stateIdx = lua_gettop(L);
  // The state has already been pushed and counts here: defaults("T") leaves 2 values,
  // defaults("T", nil) leaves 3.
  const bool set = lua_gettop(L) > 2;  // one more argument than the type, even nil
  Codec codec(L, c, *s, stateIdx);
  int slot = 0, key = 0;
  if (std::strcmp(name, "*map") == 0) {
    slot = State::kMapMeta;
  } else if (std::strcmp(name, "*array") == 0) {
    slot = State::kArrayMeta;
  } else {
    const Type* t = codec.findType(1);
    if (!t) luaL_error(L, "type not found");
    // Without a new value this only reads, and Codec supplies the type's defaults table.
    if (!set) {
      codec.pushDefaults(*t);
      return 1;
    }
    slot = State::kDefaults;
    key = t->id;
  }
  const int env = codec.stateEnv();
  // A key selects one type's entry inside the slot's table. For "*map" and "*array" the key stays
  // 0 and the slot itself holds the value.
  if (key) {
    lua_rawgeti(L, env, slot);
    // The old entry is read before it is overwritten and stays on top as the result. The new value
    // is pushed above it, which puts the slot's table at -3.
    lua_rawgeti(L, -1, key);
    lua_pushvalue(L, 2);
    lua_rawseti(L, -3, key);
  } else {
    lua_rawgeti(L, env, slot);
    // Here too the previous value is already on the stack, so the call returns what it replaces.
    if (set) {
      lua_pushvalue(L, 2);
      lua_rawseti(L, env, slot);
    }
  }
  return 1;
}

int setHook(lua_State* L, int slot) {
  Context& c = context(L);
  State* s = pushState(L, true);
  const int stateIdx = lua_gettop(L);
  // The state sits just above the arguments: at 2 for hook("T"), which only queries, and at 3 for
  // hook("T", f). An explicit nil counts as an argument and removes the hook.
  const bool set = stateIdx > 2;
  if (set && !lua_isnil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
  Codec codec(L, c, *s, stateIdx);
  const Type* t = codec.findType(1);
  if (!t) luaL_error(L, "type '%s' does not exists", luaL_checkstring(L, 1));
  lua_rawgeti(L, codec.stateEnv(), slot);
  // The hook in force so far is left on the stack and becomes the result, for a query and for a
  // change.
  lua_rawgeti(L, -1, t->id);
  if (set) {
    lua_pushvalue(L, 2);
    lua_rawseti(L, -3, t->id);
    // The type carries a flag beside the table entry that holds the function. Both are updated
    // here, so the flag is true exactly when a function was just stored.
    auto* type = s->db.byId(t->id);
    (slot == State::kHooks ? type->decodeHook : type->encodeHook) = !lua_isnil(L, 2);
  }
  return 1;
}

int hook(lua_State* L) { return setHook(L, State::kHooks); }
int encodeHook(lua_State* L) { return setHook(L, State::kEncodeHooks); }

int clear(lua_State* L) {
  lua_settop(L, 2);
  State* s = pushState(L, false);
  // Without a state there is nothing to clear, and none is created for it.
  if (!s) return 0;
  const int stateIdx = lua_gettop(L);
  refuseWhileBusy(L, *s, "clear");
  // No name clears the whole database, a type name alone clears that type, and a type with a field
  // name clears only that field.
  if (lua_isnoneornil(L, 1)) {
    s->db.clear();
  } else {
    std::size_t n = 0;
    const char* type = luaL_checklstring(L, 1, &n);
    if (lua_isnoneornil(L, 2)) s->db.clearType({type, n});
    else s->db.clearField({type, n}, luaL_checkstring(L, 2));
  }
  // Needed after a partial clear as well, because cached defaults may still describe the removed
  // type or field.
  afterChange(L, *s, stateIdx);
  return 0;
}

int option(lua_State* L) {
  // Options belong to the context and not to the state, so they stay in force when pb.state
  // switches states.
  Options& o = context(L).options;
  // The view covers a whole C string, so name.data() ends in a zero byte and can be given to %s in
  // the error below.
  const std::string_view name = luaL_checkstring(L, 1);
  using D = Options::Defaults;
  using I = Options::Int64;
  if (name == "enum_as_name") o.enumAsName = true;
  else if (name == "enum_as_value") o.enumAsName = false;
  else if (name == "int64_as_number") o.int64 = I::Number;
  else if (name == "int64_as_string") o.int64 = I::String;
  else if (name == "int64_as_hexstring") o.int64 = I::Hex;
  else if (name == "auto_default_values") o.defaults = D::Auto;
  else if (name == "no_default_values") o.defaults = D::None;
  else if (name == "use_default_values") o.defaults = D::Use;
  else if (name == "use_default_metatable") o.defaults = D::Metatable;
  else if (name == "enable_hooks") o.hooks = true;
  else if (name == "disable_hooks") o.hooks = false;
  else if (name == "enable_enchooks") o.encodeHooks = true;
  else if (name == "disable_enchooks") o.encodeHooks = false;
  else if (name == "encode_default_values") o.encodeDefaults = true;
  else if (name == "no_encode_default_values") o.encodeDefaults = false;
  else if (name == "decode_default_array") o.defaultArray = true;
  else if (name == "no_decode_default_array") o.defaultArray = false;
  else if (name == "encode_order") o.encodeOrder = true;
  else if (name == "no_encode_order") o.encodeOrder = false;
  else if (name == "decode_default_message") o.defaultMessage = true;
  else if (name == "no_decode_default_message") o.defaultMessage = false;
  else return luaL_argerror(L, 1, lua_pushfstring(L, "invalid option '%s'", name.data()));
  // Defaults tables hold enum values in the form the option chose.
  if (name.starts_with("enum_as") && context(L).state) {
    pushState(L, false);
    lua_getfenv(L, -1);
    // The environment was just pushed, so lua_gettop is the absolute index that resetSlot needs.
    resetSlot(L, lua_gettop(L), State::kDefaults);
  }
  return 0;
}

int state(lua_State* L) {
  Context& c = context(L);
  pushState(L, false);
  // The current state or nil has been pushed already: state() leaves one value, state(nil) two. So
  // an explicit nil detaches the state, and a later call that needs one creates it anew.
  if (lua_gettop(L) < 2) return 1;  // get only
  State* next = nullptr;
  // A wrong argument raises here, before the environment or c.state has changed.
  if (!lua_isnil(L, 1)) next = static_cast<State*>(luaL_checkudata(L, 1, State::kMeta));
  lua_getfenv(L, lua_upvalueindex(1));
  lua_pushvalue(L, 1);
  lua_rawseti(L, -2, Context::kState);
  lua_pop(L, 1);
  c.state = next;
  // The previous state is on top again and is returned. The script must keep it if it wants to
  // switch back, since the context no longer holds it.
  return 1;
}

// The bytes of `d` from i to j, as string.sub counts.
std::string_view range(lua_State* L, int first) {
  std::string_view d = dataArg(L, first);
  const auto len = static_cast<lua_Integer>(d.size());
  lua_Integer i = luaL_optinteger(L, first + 1, 1);
  lua_Integer j = luaL_optinteger(L, first + 2, -1);
  // Negative positions count from the end. For 5 bytes, i = -3 and j = -1 become 3 and 5, which
  // selects the last three bytes through substr(2, 3).
  if (i < 0) i += len + 1;
  if (j < 0) j += len + 1;
  if (i < 1) i = 1;
  if (j > len) j = len;
  // An empty range gives an empty view. Past this check 1 <= i <= j <= len holds, so substr cannot
  // throw.
  if (i > j) return {};
  return d.substr(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(j - i + 1));
}

void pushHex(lua_State* L, std::string_view d) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i) luaL_addchar(&b, ' ');
    // Through unsigned char a byte above 0x7F stays positive, so the shift gives a valid index:
    // 0xAB yields 10 and 11, written "AB".
    const auto c = static_cast<unsigned char>(d[i]);
    luaL_addchar(&b, kDigits[c >> 4]);
    luaL_addchar(&b, kDigits[c & 15]);
  }
  luaL_pushresult(&b);
}

int tohex(lua_State* L) {
  pushHex(L, range(L, 1));
  return 1;
}

int fromhex(lua_State* L) {
  const std::string_view h = range(L, 1);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  // Holds the first digit of a pair, or -1 when none is waiting.
  int high = -1;
  for (char ch : h) {
    const int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    // Other characters are skipped, even between the two digits of a pair, so the spaces pushHex
    // writes read back fine. "1 2 3" gives the single byte 0x12, and the last digit, having no
    // partner, adds nothing.
    if (d < 0) continue;
    if (high < 0) {
      high = d;
    } else {
      luaL_addchar(&b, static_cast<char>(high << 4 | d));
      high = -1;
    }
  }
  luaL_pushresult(&b);
  return 1;
}

int result(lua_State* L) {
  const std::string_view d = range(L, 1);
  lua_pushlstring(L, d.data(), d.size());
  return 1;
}

int stateGc(lua_State* L) {
  // Only the destructor runs here; the memory is part of the userdata and Lua frees it. bufferGc
  // follows the same rule.
  static_cast<State*>(lua_touserdata(L, 1))->~State();
  return 0;
}

// ---- pb.buffer ----

Buffer& checkBuffer(lua_State* L, int idx) { return *static_cast<Buffer*>(luaL_checkudata(L, idx, kBufferMeta)); }

int bufferNew(lua_State* L) {
  // Counted before the new userdata is pushed, so the loop sees the arguments alone.
  const int top = lua_gettop(L);
  auto* b = new (lua_newuserdata(L, sizeof(Buffer))) Buffer();
  luaL_getmetatable(L, kBufferMeta);
  // Set before any data is read: if a bad argument raises in the loop, the collector still
  // destroys the buffer.
  lua_setmetatable(L, -2);
  for (int i = 1; i <= top; ++i) {
    const std::string_view d = dataArg(L, i);
    b->append(d.data(), d.size());
  }
  return 1;
}

int bufferResult(lua_State* L) {
  // Called only for its type check. result then reads the buffer as argument 1, with the optional
  // i and j in arguments 2 and 3.
  checkBuffer(L, 1);
  return result(L);
}

int bufferTohex(lua_State* L) {
  checkBuffer(L, 1);
  return tohex(L);
}

int bufferReset(lua_State* L) {
  Buffer& b = checkBuffer(L, 1);
  b.clear();
  for (int i = 2; i <= lua_gettop(L); ++i) {
    const std::string_view d = dataArg(L, i);
    b.append(d.data(), d.size());
  }
  // Drops the data arguments so that the buffer itself is returned and calls can be chained.
  lua_settop(L, 1);
  return 1;
}

int bufferLen(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(checkBuffer(L, 1).size()));
  return 1;
}

int bufferToString(lua_State* L) {
  lua_pushfstring(L, "pb.Buffer: %p", lua_touserdata(L, 1));
  return 1;
}

int bufferGc(lua_State* L) {
  checkBuffer(L, 1).~Buffer();
  return 0;
}

void bufferMetatable(lua_State* L) {
  // Both luaopen functions come through here. The second finds the metatable in place and leaves
  // it alone, so buffers are one type whichever module is opened first.
  if (!luaL_newmetatable(L, kBufferMeta)) {
    lua_pop(L, 1);
    return;
  }
  static const luaL_Reg kMethods[] = {{"result", bufferResult}, {"tohex", bufferTohex}, {"reset", bufferReset},
                                      {"len", bufferLen},       {nullptr, nullptr}};
  lua_newtable(L);
  luaL_setfuncs(L, kMethods, 0);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, bufferLen);
  lua_setfield(L, -2, "__len");
  lua_pushcfunction(L, bufferToString);
  lua_setfield(L, -2, "__tostring");
  lua_pushcfunction(L, bufferGc);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);
}

}  // namespace

}  // namespace script::modules::pb

extern "C" int luaopen_pb(lua_State* L) {
  using namespace script::modules::pb;
  // luaL_newmetatable pushes the table whether or not it is new, hence the pop outside the branch.
  if (luaL_newmetatable(L, State::kMeta)) {
    lua_pushcfunction(L, stateGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_pop(L, 1);
  bufferMetatable(L);

  static const luaL_Reg kFunctions[] = {
      {"load", load},         {"loadfile", loadfile},   {"encode", encode},     {"decode", decode},
      {"pack", pack},         {"unpack", unpack},       {"types", types},       {"type", typeInfo},
      {"fields", fields},     {"field", field},         {"typefmt", typefmt},   {"enum", enumValue},
      {"defaults", defaults}, {"hook", hook},           {"encode_hook", encodeHook}, {"clear", clear},
      {"option", option},     {"state", state},         {"tohex", tohex},       {"fromhex", fromhex},
      {"result", result},     {nullptr, nullptr}};
  lua_newtable(L);
  // Leaves the context's userdata on top, where luaL_setfuncs takes it as the one upvalue shared
  // by the functions and pops it. Opening the module again makes a separate context with its own
  // options and state.
  script::modules::pushContext<Context>(L, Context::kToString);
  luaL_setfuncs(L, kFunctions, 1);
  return 1;
}

extern "C" int luaopen_pb_buffer(lua_State* L) {
  using namespace script::modules::pb;
  bufferMetatable(L);
  static const luaL_Reg kFunctions[] = {{"new", bufferNew},     {"result", bufferResult}, {"tohex", bufferTohex},
                                        {"reset", bufferReset}, {"len", bufferLen},       {nullptr, nullptr}};
  lua_newtable(L);
  // No upvalue is bound here, so these functions must not use context() or pushState. That also
  // lets pb.buffer work without pb being opened.
  luaL_setfuncs(L, kFunctions, 0);
  return 1;
}
