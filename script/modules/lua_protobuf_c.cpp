// `protobuf.c`: the native half of the `protobuf` wrapper. Envs, readers, writers and patterns reach
// Lua as light userdata, the way the wrapper passes them around; each one passed back is checked
// against the live handles first.
#include <cstring>
#include <string>

#include "script/modules/lua_args.h"
#include "script/modules/modules.h"
#include "script/modules/pbc_env.h"
#include "script/modules/wire.h"

namespace script::modules::pbc {

namespace {

using FD = gp::FieldDescriptor;

// Moves protobuf messages between Lua and wire bytes by way of an env that holds the registered
// types, and the readers, writers and patterns made from it. A typical call checks its handle,
// finds the field by name through the env, parses or builds inside guarded() and pushes plain Lua
// values. The env owns what it adopts and is itself freed by the __gc of a full userdata with this
// metatable, since light userdata has no finalizer of its own. Raw 64-bit values cross as 8-byte
// strings and raw 32-bit ones as light userdata, which keeps their bits exact.
constexpr const char* kGcMeta = "protobuf.c.gc";

// Turns a stack slot into a typed pointer, or raises an argument error. The kind is part of the
// lookup, so a reader passed where a writer is expected is refused before the static_cast.
template <class T>
T* check(lua_State* L, int idx, Handle kind, const char* what) {
  void* p = lua_touserdata(L, idx);
  // Both tests are needed: lua_touserdata also returns an address for full userdata, and a light
  // userdata can hold any pointer value.
  if (!lua_islightuserdata(L, idx) || !tracked(p, kind)) luaL_argerror(L, idx, what);
  return static_cast<T*>(p);
}

Env* checkEnv(lua_State* L, int idx) { return check<Env>(L, idx, Handle::Env, "Need a protobuf env"); }
Reader* checkReader(lua_State* L, int idx) { return check<Reader>(L, idx, Handle::Reader, "Need a rmessage object"); }
Writer* checkWriter(lua_State* L, int idx) { return check<Writer>(L, idx, Handle::Writer, "Need a wmessage object"); }
Pattern* checkPattern(lua_State* L, int idx) { return check<Pattern>(L, idx, Handle::Pattern, "Need a pattern object"); }

// The view borrows the Lua string, so it holds only while that string stays on the stack. The
// length comes from Lua, so embedded zero bytes are kept; a number argument is converted to a
// string in place.
std::string_view stringArg(lua_State* L, int idx) {
  std::size_t n = 0;
  const char* s = luaL_checklstring(L, idx, &n);
  return {s, n};
}

// Converts a C++ failure into a Lua error once no C++ object of the call is alive.
template <class F>
int guarded(lua_State* L, F&& f) {
  // luaL_error leaves by a long jump, so it must not run inside the catch block, where the
  // exception object is still alive. The flag carries the failure out of the handler first. Only
  // std::bad_alloc is converted here.
  bool failed = false;
  int n = 0;
  try {
    n = f();
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  if (failed) return luaL_error(L, "protobuf.c: out of memory");
  return n;
}

// ---- env ----

int envNew(lua_State* L) {
  return guarded(L, [&] {
    auto* env = new Env();
    // checkEnv refuses an address that is not tracked, so this has to happen before Lua gets the
    // handle. Nothing frees the env until a userdata made by gcNew is collected.
    track(env, Handle::Env);
    lua_pushlightuserdata(L, env);
    return 1;
  });
}

// Frees the env behind a gcNew userdata. gcNew can be called twice on one env, so the slot alone
// does not prove that the env still exists: the first finalizer untracks and deletes it, and the
// tracked test lets a later one find it gone.
int gcCollect(lua_State* L) {
  auto** slot = static_cast<Env**>(luaL_checkudata(L, 1, kGcMeta));
  if (*slot && tracked(*slot, Handle::Env)) {
    // The handle leaves the live set before the memory goes, so the set does not keep the address
    // of a deleted env.
    untrack(*slot);
    delete *slot;
  }
  *slot = nullptr;
  return 0;
}

int gcNew(lua_State* L) {
  Env* env = checkEnv(L, 1);
  // The userdata holds just a pointer to the env. The slot is filled before the metatable is
  // attached, so gcCollect cannot see an uninitialised pointer.
  auto** slot = static_cast<Env**>(lua_newuserdata(L, sizeof(Env*)));
  *slot = env;
  luaL_getmetatable(L, kGcMeta);
  lua_setmetatable(L, -2);
  return 1;
}

// Readers and patterns an env made are freed with it; these only check what they are given.
int addReader(lua_State* L) {
  luaL_checkudata(L, 1, kGcMeta);
  checkReader(L, 2);
  return 0;
}

int addPattern(lua_State* L) {
  luaL_checkudata(L, 1, kGcMeta);
  checkPattern(L, 2);
  return 0;
}

int envRegister(lua_State* L) {
  Env* env = checkEnv(L, 1);
  int next = 0;
  const std::string_view bytes = bytesArg(L, 2, next);
  // The callback's 1 or 0 is used as a success flag here, not as a count of Lua results. Running
  // out of memory raises its own error inside guarded() and does not reach "register fail".
  const bool ok = guarded(L, [&] { return env->registerSet(bytes) ? 1 : 0; }) != 0;
  if (!ok) return luaL_error(L, "register fail");
  return 0;
}

int envType(lua_State* L) {
  Env* env = checkEnv(L, 1);
  const std::string_view type = stringArg(L, 2);
  return guarded(L, [&] {
    // Without a field name the call only asks whether the type exists, as a message or an enum,
    // and answers with a boolean. With one it answers with the field's type code, 0 if the message
    // or field is unknown, followed by the full type name for message and enum fields.
    if (lua_isnoneornil(L, 3)) {
      lua_pushboolean(L, env->message(type) || env->enumType(type));
      return 1;
    }
    const gp::Descriptor* d = env->message(type);
    const FD* f = d ? env->field(d, stringArg(L, 3)) : nullptr;
    if (!f) {
      lua_pushinteger(L, 0);
      return 1;
    }
    lua_pushinteger(L, codeOf(f));
    if (f->message_type()) {
      lua_pushstring(L, f->message_type()->full_name().c_str());
      return 2;
    }
    if (f->enum_type()) {
      lua_pushstring(L, f->enum_type()->full_name().c_str());
      return 2;
    }
    return 1;
  });
}

int envEnumId(lua_State* L) {
  Env* env = checkEnv(L, 1);
  const std::string_view type = stringArg(L, 2);
  // The copy is made after the last argument check, so none of those errors can jump over its
  // destructor.
  const std::string name(stringArg(L, 3));
  const gp::EnumDescriptor* e = env->enumType(type);
  const gp::EnumValueDescriptor* v = e ? e->FindValueByName(name) : nullptr;
  // An unknown type or name returns no value at all, which keeps it apart from an enum value whose
  // number is 0.
  if (!v) return 0;
  lua_pushinteger(L, v->number());
  return 1;
}

int lastError(lua_State* L) {
  Env* env = checkEnv(L, 1);
  // decode() sets this text when it fails and does not clear it when it succeeds, so it means
  // something only right after a failed call.
  lua_pushlstring(L, env->lastError.data(), env->lastError.size());
  return 1;
}

// ---- values ----

void pushFixed64(lua_State* L, std::uint64_t bits) {
  // A Lua number is a double and exact only up to 2^53, so the 64 bits go out as a string.
  // Shifting fixes the order as low byte first on any host: the value 1 becomes byte 1 followed by
  // seven zero bytes. writerInt64 and the pattern letter 'x' take the same form back.
  char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<char>(bits >> (8 * i));
  lua_pushlstring(L, b, 8);
}

// The number is stored in the pointer itself, so 5 becomes the light userdata with address 5. It
// is not memory to read; writerInt32 and the pattern letter 'p' turn it back into a number.
void pushFixed32(lua_State* L, std::uint32_t v) {
  lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)));
}

// The number a varint field's bits stand for.
lua_Number numberOf(const FD* f, std::uint64_t bits) {
  switch (f->type()) {
    // A negative int32 or enum is sent as a sign-extended 64-bit varint, so its low 32 bits are
    // the value: sixty-four one bits give -1.
    case FD::TYPE_INT32: case FD::TYPE_ENUM: return static_cast<std::int32_t>(bits);
    case FD::TYPE_SINT32: {
      const auto u = static_cast<std::uint32_t>(bits);
      // Undoes zigzag in unsigned arithmetic. For u = 3, u >> 1 is 1 and the low bit makes the
      // mask 0xFFFFFFFF, which gives 0xFFFFFFFE, or -2; for u = 4 the mask is 0 and the result is
      // 2.
      return static_cast<std::int32_t>((u >> 1) ^ (~(u & 1) + 1));
    }
    case FD::TYPE_UINT32: case FD::TYPE_FIXED32: return static_cast<std::uint32_t>(bits);
    case FD::TYPE_SFIXED32: return static_cast<std::int32_t>(bits);
    // The result is a double, so 64-bit values beyond 2^53 are rounded. readerInt64 is the way to
    // get such a field exactly.
    case FD::TYPE_INT64: case FD::TYPE_SFIXED64: return static_cast<lua_Number>(static_cast<std::int64_t>(bits));
    case FD::TYPE_SINT64: return static_cast<lua_Number>(unzigzag(bits));
    case FD::TYPE_BOOL: return bits != 0;
    case FD::TYPE_DOUBLE: {
      double d = 0;
      std::memcpy(&d, &bits, 8);
      return d;
    }
    case FD::TYPE_FLOAT: {
      const auto w = static_cast<std::uint32_t>(bits);
      float x = 0;
      std::memcpy(&x, &w, 4);
      return x;
    }
    default: return static_cast<lua_Number>(bits);  // uint64, fixed64
  }
}

// A field's default as raw bits, in the form its wire value would have.
std::uint64_t defaultBits(const FD* f) {
  // A repeated field has no default of its own, so reading past its end gives zero bits.
  if (f->is_repeated()) return 0;
  switch (f->cpp_type()) {
    case FD::CPPTYPE_INT32:
      if (f->type() == FD::TYPE_SINT32) {
        const std::int32_t i = f->default_value_int32();
        // Zigzag, so that numberOf can undo it as it would for a received value: -2 shifts to
        // 0xFFFFFFFC, and the XOR with 0xFFFFFFFF leaves 3.
        return (static_cast<std::uint32_t>(i) << 1) ^ static_cast<std::uint32_t>(i >> 31);
      }
      // Widening through int64 repeats the sign bit, so a default of -1 has the same 64 bits as a
      // received -1.
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(f->default_value_int32()));
    case FD::CPPTYPE_INT64:
      return f->type() == FD::TYPE_SINT64 ? zigzag(f->default_value_int64()) : static_cast<std::uint64_t>(f->default_value_int64());
    case FD::CPPTYPE_UINT32: return f->default_value_uint32();
    case FD::CPPTYPE_UINT64: return f->default_value_uint64();
    case FD::CPPTYPE_BOOL: return f->default_value_bool();
    case FD::CPPTYPE_ENUM: return f->default_value_enum() ? static_cast<std::uint64_t>(static_cast<std::int64_t>(f->default_value_enum()->number())) : 0;
    case FD::CPPTYPE_DOUBLE: {
      const double d = f->default_value_double();
      std::uint64_t bits = 0;
      std::memcpy(&bits, &d, 8);
      return bits;
    }
    case FD::CPPTYPE_FLOAT: {
      const float x = f->default_value_float();
      std::uint32_t bits = 0;
      std::memcpy(&bits, &x, 4);
      return bits;
    }
    default: return 0;
  }
}

void pushEnumName(lua_State* L, const FD* f, std::int32_t number) {
  // A number the enum does not define gives nil, so a caller still gets exactly one value on the
  // stack.
  const gp::EnumValueDescriptor* v = f->enum_type()->FindValueByNumber(number);
  if (v) lua_pushstring(L, v->name().c_str());
  else lua_pushnil(L);
}

// ---- reader ----

int readerNew(lua_State* L) {
  Env* env = checkEnv(L, 1);
  const std::string_view type = stringArg(L, 2);
  int next = 0;
  const std::string_view bytes = bytesArg(L, 3, next);
  return guarded(L, [&] {
    const gp::Descriptor* d = env->message(type);
    // An unknown type and bytes that do not parse both end as nil, without an error.
    std::unique_ptr<Reader> r = d ? Reader::parse(*env, d, bytes, true) : nullptr;
    if (!r) {
      lua_pushnil(L);
      return 1;
    }
    // Ownership passes to the env here, and Lua gets only the bare pointer, usable until
    // readerDelete releases it or the env is freed.
    lua_pushlightuserdata(L, env->adopt(std::move(r)));
    return 1;
  });
}

int readerDelete(lua_State* L) {
  Reader* r = checkReader(L, 1);
  if (r->owner) r->owner->release(r);  // a child reader goes with its parent
  return 0;
}

// What a getter works from. The pointer leads into the reader's own list of values, so it must not
// outlive the reader.
struct Read {
  const FD* field;
  const RawValue* value;  // null: the field is absent, its default is read
};

Read readArgs(lua_State* L) {
  Reader* r = checkReader(L, 1);
  const std::string_view key = stringArg(L, 2);
  // Indexes count from 0, and a missing one means 0. A negative index turns into a huge unsigned
  // number and fails the range test below, so it reads the default, as does index 3 in a list of
  // three values.
  const auto idx = static_cast<std::size_t>(luaL_optinteger(L, 3, 0));
  const FD* f = r->env().field(r->type(), key);
  if (!f) luaL_error(L, "Invalid field key : %s", lua_tostring(L, 2));
  const std::vector<RawValue>* vs = r->values(f);
  return {f, vs && idx < vs->size() ? &(*vs)[idx] : nullptr};
}

int readerSize(lua_State* L) {
  Reader* r = checkReader(L, 1);
  const FD* f = r->env().field(r->type(), stringArg(L, 2));
  // Unlike the getters, which raise an error for an unknown field, this answers 0 for it.
  const std::vector<RawValue>* vs = f ? r->values(f) : nullptr;
  lua_pushinteger(L, vs ? static_cast<lua_Integer>(vs->size()) : 0);
  return 1;
}

// Serves the integer, int52, uint52 and real getters alike: the field's declared type, not the
// name Lua called, decides how the bits are read.
int readerNumber(lua_State* L) {
  const Read a = readArgs(L);
  lua_pushnumber(L, numberOf(a.field, a.value ? a.value->bits : defaultBits(a.field)));
  return 1;
}

int readerInt32(lua_State* L) {
  const Read a = readArgs(L);
  // These are the raw low 32 bits with no zigzag undone, so a sint32 of -2 comes out as 3.
  pushFixed32(L, static_cast<std::uint32_t>(a.value ? a.value->bits : defaultBits(a.field)));
  return 1;
}

int readerInt64(lua_State* L) {
  const Read a = readArgs(L);
  pushFixed64(L, a.value ? a.value->bits : defaultBits(a.field));
  return 1;
}

int readerString(lua_State* L) {
  const Read a = readArgs(L);
  if (a.field->type() == FD::TYPE_ENUM) {
    pushEnumName(L, a.field, static_cast<std::int32_t>(a.value ? a.value->bits : defaultBits(a.field)));
    return 1;
  }
  // CPPTYPE_STRING covers both string and bytes fields. The test keeps default_value_string() from
  // being asked of any other kind or of a repeated field; those give an empty string.
  if (a.value) lua_pushlstring(L, a.value->bytes.data(), a.value->bytes.size());
  else if (a.field->cpp_type() == FD::CPPTYPE_STRING && !a.field->is_repeated()) lua_pushstring(L, a.field->default_value_string().c_str());
  else lua_pushliteral(L, "");
  return 1;
}

int readerMessage(lua_State* L) {
  Reader* r = checkReader(L, 1);
  const FD* f = r->env().field(r->type(), stringArg(L, 2));
  const auto idx = static_cast<std::size_t>(luaL_optinteger(L, 3, 0));
  Reader* c = nullptr;
  // The child may have to be built, which can run out of memory, so the step is guarded. Its
  // result comes out through c, because guarded() itself returns only an int.
  guarded(L, [&] {
    c = f ? r->child(f, idx) : nullptr;
    return 0;
  });
  if (c) lua_pushlightuserdata(L, c);
  else lua_pushnil(L);
  return 1;
}

// ---- writer ----

int writerNew(lua_State* L) {
  Env* env = checkEnv(L, 1);
  const std::string_view type = stringArg(L, 2);
  return guarded(L, [&] {
    const gp::Descriptor* d = env->message(type);
    if (!d) {
      lua_pushnil(L);
      return 1;
    }
    lua_pushlightuserdata(L, env->adopt(std::make_unique<Writer>(*env, d)));
    return 1;
  });
}

int writerDelete(lua_State* L) {
  Writer* w = checkWriter(L, 1);
  // As with readers, the owning env does the freeing, and a writer without an owner is left alone.
  if (w->owner) w->owner->release(w);
  return 0;
}

// Finds the field named by argument 2. luaL_error does not return, so callers can use the result
// without a null test; `kind` only words the message.
const FD* writerField(lua_State* L, Writer* w, const char* kind) {
  const FD* f = w->env().field(w->type(), stringArg(L, 2));
  if (!f) luaL_error(L, "Write %s error : %s", kind, lua_tostring(L, 2));
  return f;
}

int writerMessage(lua_State* L) {
  Writer* w = checkWriter(L, 1);
  const FD* f = writerField(L, w, "message");
  Writer* c = nullptr;
  guarded(L, [&] {
    c = w->message(f);
    return 0;
  });
  // The writer answers null when it will not open a sub-message for this field. The error is
  // raised out here, after the guarded callback has ended.
  if (!c) return luaL_error(L, "Write message error : %s", lua_tostring(L, 2));
  lua_pushlightuserdata(L, c);
  return 1;
}

template <class F>
int write(lua_State* L, const char* kind, F&& f) {
  // The setters read argument 3 before they get here, so a bad value is reported ahead of a bad
  // handle or field name. The callback returns false when the writer refuses the value for this
  // field.
  Writer* w = checkWriter(L, 1);
  const FD* field = writerField(L, w, kind);
  const bool ok = guarded(L, [&] { return f(w, field) ? 1 : 0; }) != 0;
  if (!ok) return luaL_error(L, "Write %s error : %s", kind, lua_tostring(L, 2));
  return 0;
}

std::int64_t integerArg(lua_State* L, int idx) {
  std::int64_t v = 0;
  // Lua hands over a double, and converting one that does not fit an int64 is undefined in C++, so
  // the helper's refusal has to become an error before the value is used.
  if (!truncateInteger(luaL_checknumber(L, idx), v)) luaL_argerror(L, idx, "integer out of range");
  return v;
}

// Unsigned fields name a negative number; the bits go to the writer as int64's.
std::int64_t unsignedArg(lua_State* L, int idx) {
  const double d = luaL_checknumber(L, idx);
  // Tested first so that the message shows the number itself. Past this point 2^63 is acceptable:
  // it travels as the smallest int64, which has the same 64 bits.
  if (d < 0) luaL_error(L, "negative number : %f passed to unsigned field", d);
  std::uint64_t v = 0;
  if (!truncateUnsigned(d, v)) luaL_argerror(L, idx, "integer out of range");
  return static_cast<std::int64_t>(v);
}

int writerInteger(lua_State* L) {
  const std::int64_t v = integerArg(L, 3);
  return write(L, "integer", [&](Writer* w, const FD* f) { return w->integer(f, v); });
}

int writerReal(lua_State* L) {
  const double v = luaL_checknumber(L, 3);
  return write(L, "real", [&](Writer* w, const FD* f) { return w->real(f, v); });
}

// Does not go through write() because its error quotes the string being written, where write()
// names the field. The length is passed along, so zero bytes inside the data are kept.
int writerString(lua_State* L) {
  Writer* w = checkWriter(L, 1);
  const FD* field = writerField(L, w, "string");
  std::size_t n = 0;
  const char* s = luaL_checklstring(L, 3, &n);
  const bool ok = guarded(L, [&] { return w->string(field, {s, n}) ? 1 : 0; }) != 0;
  if (!ok) return luaL_error(L, "Write string error : %s", s);
  return 0;
}

int writerInt32(lua_State* L) {
  if (!lua_islightuserdata(L, 3)) return luaL_error(L, "Need a lightuserdata for int32");
  // Reverses pushFixed32 by taking the low 32 bits of the pointer.
  const auto v = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(lua_touserdata(L, 3)));
  return write(L, "int32", [&](Writer* w, const FD* f) { return w->fixed32(f, v); });
}

int writerInt64(lua_State* L) {
  std::uint64_t v = 0;
  if (lua_islightuserdata(L, 3)) {
    v = reinterpret_cast<std::uintptr_t>(lua_touserdata(L, 3));
  } else if (lua_type(L, 3) == LUA_TSTRING && lua_objlen(L, 3) == 8) {
    v = load64(reinterpret_cast<const unsigned char*>(lua_tostring(L, 3)));
  } else {
    return luaL_error(L, "Need an 8-byte string or a lightuserdata for int64");
  }
  return write(L, "int64", [&](Writer* w, const FD* f) { return w->fixed64(f, v); });
}

int writerInt52(lua_State* L) {
  const std::int64_t v = integerArg(L, 3);
  return write(L, "int52", [&](Writer* w, const FD* f) { return w->integer(f, v); });
}

int writerUint52(lua_State* L) {
  const std::int64_t v = unsignedArg(L, 3);
  return write(L, "uint52", [&](Writer* w, const FD* f) { return w->integer(f, v); });
}

int writerBuffer(lua_State* L) {
  Writer* w = checkWriter(L, 1);
  guarded(L, [&] {
    // The bytes are kept in the writer's own result, and Lua gets a pointer into it with its
    // length. The pointer goes stale when the writer serializes again or is released;
    // writerBufferString copies the bytes into a Lua string instead.
    w->serialize(w->result());
    return 0;
  });
  lua_pushlightuserdata(L, w->result().data());
  lua_pushinteger(L, static_cast<lua_Integer>(w->result().size()));
  return 2;
}

int writerBufferString(lua_State* L) {
  Writer* w = checkWriter(L, 1);
  guarded(L, [&] {
    w->serialize(w->result());
    return 0;
  });
  lua_pushlstring(L, w->result().data(), w->result().size());
  return 1;
}

// ---- the callback decoder ----

// Pushes the Lua value of one received value; false when it has none (an unknown enum number).
bool pushValue(lua_State* L, const FD* f, const RawValue& v, int mkmsg) {
  // Pushes exactly one value when it returns true and nothing when it returns false, so a caller
  // that has already pushed a key must drop it on false.
  switch (f->type()) {
    case FD::TYPE_ENUM: {
      const gp::EnumValueDescriptor* e = f->enum_type()->FindValueByNumber(static_cast<std::int32_t>(v.bits));
      if (!e) return false;
      lua_pushstring(L, e->name().c_str());
      return true;
    }
    case FD::TYPE_BOOL: lua_pushboolean(L, v.bits != 0); return true;
    case FD::TYPE_STRING: case FD::TYPE_BYTES: lua_pushlstring(L, v.bytes.data(), v.bytes.size()); return true;
    case FD::TYPE_MESSAGE:
      // A sub-message is not decoded here: the Lua function at `mkmsg` gets its full type name and
      // raw bytes, and what it returns becomes the field's value.
      lua_pushvalue(L, mkmsg);
      lua_pushstring(L, f->message_type()->full_name().c_str());
      lua_pushlstring(L, v.bytes.data(), v.bytes.size());
      lua_call(L, 2, 1);
      return true;
    case FD::TYPE_FIXED64: case FD::TYPE_SFIXED64: pushFixed64(L, v.bits); return true;
    case FD::TYPE_FIXED32: case FD::TYPE_SFIXED32: pushFixed32(L, static_cast<std::uint32_t>(v.bits)); return true;
    default: lua_pushnumber(L, numberOf(f, v.bits)); return true;
  }
}

int decode(lua_State* L) {
  Env* env = checkEnv(L, 1);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  luaL_checktype(L, 3, LUA_TTABLE);
  const std::string_view type = stringArg(L, 4);
  int next = 0;
  const std::string_view bytes = bytesArg(L, 5, next);
  const gp::Descriptor* d = nullptr;
  std::unique_ptr<Reader> r;
  guarded(L, [&] {
    d = env->message(type);
    if (d) r = Reader::parse(*env, d, bytes, false);
    return 0;
  });
  // Both failures return false, and the text left for lastError tells an unknown type from bytes
  // that did not parse.
  if (!d || !r) {
    env->lastError = d ? "decode context error" : "Proto not found";
    lua_pushboolean(L, 0);
    return 1;
  }
  luaL_checkstack(L, 8, "protobuf.c");
  // Fields in the order they came; the values of one field in their order.
  for (const FD* f : r->order()) {
    const std::vector<RawValue>* vs = r->values(f);
    if (!vs || vs->empty()) continue;
    lua_pushstring(L, keyOf(f).c_str());
    // A singular field takes the last value received, as protobuf asks: 1 followed by 5 stores 5.
    // The key is already on the stack, so it is popped if the value has no Lua form.
    if (!f->is_repeated()) {
      if (pushValue(L, f, vs->back(), 2)) lua_rawset(L, 3);
      else lua_pop(L, 1);
      continue;
    }
    // If the target table already has a list under this key, the new values are appended to it;
    // otherwise an empty one is stored first. Either way the key and the list are the top two
    // slots afterwards.
    lua_pushvalue(L, -1);
    lua_rawget(L, 3);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -2);
      lua_pushvalue(L, -2);
      lua_rawset(L, 3);
    }
    int n = static_cast<int>(lua_objlen(L, -1));
    // n grows only when a value was pushed, so an unknown enum number is left out without leaving
    // a hole in the list.
    for (const RawValue& v : *vs)
      if (pushValue(L, f, v, 2)) lua_rawseti(L, -2, ++n);
    lua_pop(L, 2);
  }
  lua_pushboolean(L, 1);
  return 1;
}

// ---- patterns ----

int patternNew(lua_State* L) {
  Env* env = checkEnv(L, 1);
  const std::string_view type = stringArg(L, 2);
  const std::string_view format = stringArg(L, 3);
  Pattern* p = nullptr;
  guarded(L, [&] {
    const gp::Descriptor* d = env->message(type);
    std::unique_ptr<Pattern> made = d ? Pattern::create(*env, d, format) : nullptr;
    // The pattern goes to the env before its pointer is kept, so a non-null p always has an owner,
    // which pack and unpack rely on to reach the env.
    if (made) p = env->adopt(std::move(made));
    return 0;
  });
  if (!p) return luaL_error(L, "create patten %s (%s) failed", lua_tostring(L, 2), lua_tostring(L, 3));
  lua_pushlightuserdata(L, p);
  return 1;
}

int patternDelete(lua_State* L) {
  Pattern* p = checkPattern(L, 1);
  if (p->owner) p->owner->release(p);
  return 0;
}

int patternSize(lua_State* L) {
  // The comma expression checks argument 1 first, which also turns a number into a string, and
  // only then measures it. The answer is the number of format letters, one for each field.
  lua_pushinteger(L, static_cast<lua_Integer>(lua_objlen(L, (luaL_checkstring(L, 1), 1))));
  return 1;
}

// Writes one value of letter `c` (lowercase) from the stack slot `v`.
bool packValue(lua_State* L, Writer& w, const FD* f, char c, int v) {
  // Returns false for an unknown letter or a value the writer refuses; a wrong Lua type raises an
  // error directly. `v` must be an absolute index, because the 'm' case pushes more values before
  // it is done.
  switch (c) {
    case 'i': case 'd': return w.integer(f, integerArg(L, v));
    case 'u': return w.integer(f, unsignedArg(L, v));
    case 'r': return w.real(f, luaL_checknumber(L, v));
    // Lua truth applies, so 0 and the empty string count as true.
    case 'b': return w.integer(f, lua_toboolean(L, v) ? 1 : 0);
    case 's': {
      std::size_t n = 0;
      const char* s = luaL_checklstring(L, v, &n);
      return w.string(f, {s, n});
    }
    case 'm': {
      if (lua_type(L, v) == LUA_TSTRING) {
        std::size_t n = 0;
        const char* s = lua_tolstring(L, v, &n);
        return w.rawMessage(f, {s, n});
      }
      luaL_checktype(L, v, LUA_TTABLE);
      // The {pointer, length} form that unpackValue makes for 'm'. A length of 0 is accepted but a
      // null pointer is not.
      lua_rawgeti(L, v, 1);
      lua_rawgeti(L, v, 2);
      const auto* p = static_cast<const char*>(lua_touserdata(L, -2));
      const lua_Integer n = lua_tointeger(L, -1);
      lua_pop(L, 2);
      if (!p || n < 0) luaL_error(L, "a message is a string or {pointer, length}");
      return w.rawMessage(f, {p, static_cast<std::size_t>(n)});
    }
    case 'x': {
      if (lua_type(L, v) != LUA_TSTRING || lua_objlen(L, v) != 8) luaL_error(L, "Need an 8-byte string for int64");
      return w.fixed64(f, load64(reinterpret_cast<const unsigned char*>(lua_tostring(L, v))));
    }
    case 'p':
      if (!lua_islightuserdata(L, v)) luaL_error(L, "Need a lightuserdata for int32");
      return w.fixed32(f, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(lua_touserdata(L, v))));
    default: return false;
  }
}

int patternPack(lua_State* L) {
  Pattern* p = checkPattern(L, 1);
  std::size_t n = 0;
  const char* fmt = luaL_checklstring(L, 2, &n);
  const auto& fields = p->fields();
  // The letters and the pattern's fields are walked in step, so their counts must match before
  // either is indexed.
  if (n != fields.size()) return luaL_error(L, "pattern pack: %d letters for %d fields", static_cast<int>(n), static_cast<int>(fields.size()));
  Writer w(*p->owner, p->type());
  for (std::size_t i = 0; i < n; ++i) {
    // Field values start at argument 4, so the third letter takes argument 6. A nil argument
    // leaves its field unwritten.
    const int v = 4 + static_cast<int>(i);
    const char c = fmt[i];
    const FD* f = fields[i];
    bool ok = true;
    // An uppercase letter means a list. Its lowercase form is applied to each element, so 'I'
    // handles every entry as 'i' does, and the loop stops at the first refused value.
    if (c >= 'A' && c <= 'Z') {
      if (lua_isnil(L, v)) continue;
      luaL_checktype(L, v, LUA_TTABLE);
      const int count = static_cast<int>(lua_objlen(L, v));
      for (int k = 1; k <= count && ok; ++k) {
        lua_rawgeti(L, v, k);
        ok = packValue(L, w, f, static_cast<char>(c - 'A' + 'a'), lua_gettop(L));
        lua_pop(L, 1);
      }
    } else if (!lua_isnil(L, v)) {
      ok = packValue(L, w, f, c, v);
    }
    if (!ok) return luaL_error(L, "pattern pack: bad value for %s", keyOf(f).c_str());
  }
  std::string out;
  w.serialize(out);
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

// Pushes one value of letter `c` (lowercase): the value read, or the field's default.
void unpackValue(lua_State* L, const FD* f, char c, const RawValue* v, std::string_view whole) {
  // Exactly one value is pushed for any letter, nil for an unknown one, which keeps
  // patternUnpack's results lined up with the format.
  const std::uint64_t bits = v ? v->bits : defaultBits(f);
  switch (c) {
    case 'i': case 'd': case 'u': case 'r': lua_pushnumber(L, numberOf(f, bits)); return;
    case 'b': lua_pushboolean(L, bits != 0); return;
    case 's':
      if (f->type() == FD::TYPE_ENUM) pushEnumName(L, f, static_cast<std::int32_t>(bits));
      else if (v) lua_pushlstring(L, v->bytes.data(), v->bytes.size());
      else lua_pushstring(L, f->cpp_type() == FD::CPPTYPE_STRING && !f->is_repeated() ? f->default_value_string().c_str() : "");
      return;
    case 'm':
      // Where the message lies in the caller's bytes.
      lua_createtable(L, 2, 0);
      // The pointer leads into the caller's bytes and is good only as long as they are. An absent
      // message points at their start with length 0.
      lua_pushlightuserdata(L, const_cast<char*>(v ? v->bytes.data() : whole.data()));
      lua_rawseti(L, -2, 1);
      lua_pushinteger(L, v ? static_cast<lua_Integer>(v->bytes.size()) : 0);
      lua_rawseti(L, -2, 2);
      return;
    case 'x': pushFixed64(L, bits); return;
    case 'p': pushFixed32(L, static_cast<std::uint32_t>(bits)); return;
    default: lua_pushnil(L); return;
  }
}

int patternUnpack(lua_State* L) {
  Pattern* p = checkPattern(L, 1);
  std::size_t n = 0;
  const char* fmt = luaL_checklstring(L, 2, &n);
  int next = 0;
  const std::string_view bytes = bytesArg(L, 4, next);
  const auto& fields = p->fields();
  if (n != fields.size()) return luaL_error(L, "pattern unpack: %d letters for %d fields", static_cast<int>(n), static_cast<int>(fields.size()));
  std::unique_ptr<Reader> r;
  guarded(L, [&] {
    r = Reader::parse(*p->owner, p->type(), bytes, false);
    return 0;
  });
  if (!r) return 0;
  // All n results stay on the stack until the return, and building the tables needs a few slots
  // more.
  luaL_checkstack(L, static_cast<int>(n) + 4, "protobuf.c");
  for (std::size_t i = 0; i < n; ++i) {
    const FD* f = fields[i];
    const std::vector<RawValue>* vs = r->values(f);
    const char c = fmt[i];
    // An uppercase letter returns a table of every value, empty when the field is absent. A
    // lowercase one returns the last value, so 1 followed by 7 gives 7, or the default when there
    // is none.
    if (c >= 'A' && c <= 'Z') {
      const int count = vs ? static_cast<int>(vs->size()) : 0;
      lua_createtable(L, count, 0);
      for (int k = 0; k < count; ++k) {
        unpackValue(L, f, static_cast<char>(c - 'A' + 'a'), &(*vs)[static_cast<std::size_t>(k)], bytes);
        lua_rawseti(L, -2, k + 1);
      }
    } else {
      unpackValue(L, f, c, vs && !vs->empty() ? &vs->back() : nullptr, bytes);
    }
  }
  return static_cast<int>(n);
}

}  // namespace

}  // namespace script::modules::pbc

extern "C" int luaopen_protobuf_c(lua_State* L) {
  using namespace script::modules::pbc;
  // True only the first time in this Lua state, so loading the module again keeps the metatable
  // and its __gc. The metatable is pushed in either case, hence the pop outside the if.
  if (luaL_newmetatable(L, kGcMeta)) {
    lua_pushcfunction(L, gcCollect);
    lua_setfield(L, -2, "__gc");
  }
  lua_pop(L, 1);
  static const luaL_Reg kFunctions[] = {
      {"_env_new", envNew},
      {"_gc", gcNew},
      {"_add_rmessage", addReader},
      {"_add_pattern", addPattern},
      {"_env_register", envRegister},
      {"_env_type", envType},
      {"_env_enum_id", envEnumId},
      {"_last_error", lastError},
      {"_rmessage_new", readerNew},
      {"_rmessage_delete", readerDelete},
      {"_rmessage_size", readerSize},
      {"_rmessage_integer", readerNumber},
      {"_rmessage_int52", readerNumber},
      {"_rmessage_uint52", readerNumber},
      {"_rmessage_real", readerNumber},
      {"_rmessage_int32", readerInt32},
      {"_rmessage_int64", readerInt64},
      {"_rmessage_string", readerString},
      {"_rmessage_message", readerMessage},
      {"_wmessage_new", writerNew},
      {"_wmessage_delete", writerDelete},
      {"_wmessage_message", writerMessage},
      {"_wmessage_integer", writerInteger},
      {"_wmessage_real", writerReal},
      {"_wmessage_string", writerString},
      {"_wmessage_int32", writerInt32},
      {"_wmessage_int64", writerInt64},
      {"_wmessage_int52", writerInt52},
      {"_wmessage_uint52", writerUint52},
      {"_wmessage_buffer", writerBuffer},
      {"_wmessage_buffer_string", writerBufferString},
      {"_decode", decode},
      {"_pattern_new", patternNew},
      {"_pattern_delete", patternDelete},
      {"_pattern_size", patternSize},
      {"_pattern_pack", patternPack},
      {"_pattern_unpack", patternUnpack},
      {nullptr, nullptr}};
  lua_newtable(L);
  luaL_setfuncs(L, kFunctions, 0);
  return 1;
}
