#include "script/modules/pb_codec.h"

#include "script/modules/lua_args.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

namespace script::modules::pb {

namespace {

// Fields of one message whose presence is tracked in a bitset while it decodes; the rest are looked
// up in the table when defaults are filled in.
constexpr std::size_t kSeenWords = 4;

bool skipUnknown(Reader& r, int wire) {
  std::uint64_t v = 0;
  switch (wire) {
    case kVarint: return r.varint(v);
    case k64Bit: return r.skip(8);
    case k32Bit: return r.skip(4);
    case kBytesWire: return r.varint(v) && r.skip(v);
    // Group markers carry nothing themselves; what a group holds is skipped field by field.
    case kGroupStart: case kGroupEnd: return true;
    default: return false;
  }
}

}  // namespace

Buffer* toBuffer(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA) return nullptr;
  return static_cast<Buffer*>(luaL_testudata(L, idx, "pb.Buffer"));
}

std::string_view dataArg(lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TNONE: case LUA_TNIL: return {};
    case LUA_TSTRING: {
      std::size_t n = 0;
      const char* s = lua_tolstring(L, idx, &n);
      return {s, n};
    }
    default:
      if (Buffer* b = toBuffer(L, idx)) return b->view();
      luaL_typerror(L, idx, "string");
      return {};
  }
}

Codec::Codec(lua_State* L, Context& ctx, State& st, int stateIdx) : L_(L), ctx_(ctx), st_(st) {
  ++st_.busy;
  luaL_checkstack(L, 8, "pb");
  lua_getfenv(L, stateIdx);
  env_ = lua_gettop(L);
  lua_rawgeti(L, env_, State::kNames);
  names_ = lua_gettop(L);
  lua_getfenv(L, lua_upvalueindex(1));
  ctxEnv_ = lua_gettop(L);
}

const Type* Codec::findType(int idx) {
  if (lua_type(L_, idx) != LUA_TSTRING) return nullptr;
  if (st_.cacheGeneration != st_.db.generation) {
    lua_newtable(L_);
    lua_rawseti(L_, env_, State::kCache);
    st_.cacheGeneration = st_.db.generation;
  }
  // Names as scripts pass them are looked up once, then found by the Lua string itself.
  lua_rawgeti(L_, env_, State::kCache);
  lua_pushvalue(L_, idx);
  lua_rawget(L_, -2);
  if (lua_type(L_, -1) == LUA_TNUMBER) {
    const Type* t = st_.db.byId(static_cast<int>(lua_tointeger(L_, -1)));
    lua_pop(L_, 2);
    return t;
  }
  lua_pop(L_, 1);
  std::size_t n = 0;
  const char* s = lua_tolstring(L_, idx, &n);
  const Type* t = st_.db.find({s, n});
  if (t) {
    lua_pushvalue(L_, idx);
    lua_pushinteger(L_, t->id);
    lua_rawset(L_, -3);
  }
  lua_pop(L_, 1);
  return t;
}

const Type& Codec::checkType(int idx) {
  const Type* t = findType(idx);
  if (!t) luaL_error(L_, "type '%s' does not exists", luaL_checkstring(L_, idx));
  return *t;
}

// ---- encoding ----

void Codec::typeError(const char* format, const Field& f, int idx) {
  luaL_error(L_, format, f.name.c_str(), luaL_typename(L_, idx));
  __builtin_unreachable();
}

bool Codec::int64Of(int idx, std::uint64_t& out) {
  if (lua_type(L_, idx) == LUA_TSTRING) {
    std::size_t n = 0;
    const char* s = lua_tolstring(L_, idx, &n);
    return n > 1 && s[0] == '#' && parseInteger(s + 1, n - 1, out);
  }
  return cdataInteger(L_, idx, ctxEnv_, Context::kToString, out);
}

std::uint64_t Codec::integer(const Field& f, int idx) {
  if (lua_type(L_, idx) == LUA_TNUMBER) {
    std::int64_t i = 0;
    if (!truncateInteger(lua_tonumber(L_, idx), i)) luaL_error(L_, "number has no integer representation");
    return static_cast<std::uint64_t>(i);
  }
  std::uint64_t v = 0;
  if (!int64Of(idx, v)) typeError("number/'#number' expected for field '%s', got %s", f, idx);
  return v;
}

double Codec::number(const Field& f, int idx) {
  if (lua_type(L_, idx) == LUA_TNUMBER) return lua_tonumber(L_, idx);
  std::uint64_t v = 0;
  if (!int64Of(idx, v)) typeError("number/'#number' expected for field '%s', got %s", f, idx);
  return static_cast<double>(static_cast<std::int64_t>(v));
}

std::int64_t Codec::enumNumber(const Field& f, int idx) {
  switch (lua_type(L_, idx)) {
    case LUA_TNUMBER: return static_cast<std::int64_t>(integer(f, idx));
    case LUA_TSTRING: {
      std::size_t n = 0;
      const char* s = lua_tolstring(L_, idx, &n);
      if (f.ref)
        if (const EnumValue* v = f.ref->value(std::string_view(s, n))) return v->number;
      std::uint64_t v = 0;
      if (n > 1 && s[0] == '#' && parseInteger(s + 1, n - 1, v)) return static_cast<std::int64_t>(v);
      luaL_error(L_, "can not encode unknown enum '%s' at field '%s'", s, f.name.c_str());
      return 0;
    }
    default: {
      std::uint64_t v = 0;
      if (cdataInteger(L_, idx, ctxEnv_, Context::kToString, v)) return static_cast<std::int64_t>(v);
      typeError("number/string expected at enum field '%s', got %s", f, idx);
    }
  }
}

int Codec::encodeHook(const Type& t, int idx) {
  lua_rawgeti(L_, env_, State::kEncodeHooks);
  lua_rawgeti(L_, -1, t.id);
  lua_remove(L_, -2);
  if (!lua_isfunction(L_, -1)) {
    lua_pop(L_, 1);
    return idx;
  }
  lua_pushvalue(L_, idx);
  pushName(t.nameRef);
  lua_call(L_, 2, 1);
  if (lua_isnil(L_, -1)) {
    lua_pop(L_, 1);
    return idx;
  }
  return lua_gettop(L_);  // the replacement stays on the stack until its field is written
}

void Codec::encode(const Type& t, int idx, Buffer& out) {
  out_ = &out;
  if (t.kind == Kind::Enum) luaL_error(L_, "type '%s' is an enum, not a message", t.name.c_str());
  if (t.encodeHook && ctx_.options.encodeHooks) idx = encodeHook(t, idx);
  if (!lua_istable(L_, idx)) luaL_error(L_, "table expected for type '%s', got %s", t.name.c_str(), luaL_typename(L_, idx));
  message(t, idx, 0);
}

void Codec::encodeField(const Field& f, int idx, Buffer& out) {
  out_ = &out;
  if (f.map) mapField(f, idx, 0);
  else if (f.repeated) repeated(f, idx, 0);
  else value(f, idx, 0, false);
}

void Codec::message(const Type& t, int idx, int depth) {
  if (depth > kMaxDepth) luaL_error(L_, "message nested too deep (more than %d levels) at '%s'", kMaxDepth, t.name.c_str());
  luaL_checkstack(L_, 8, "pb.encode");
  // Field by field in number order: table keys that are no field are never looked at.
  const int v = lua_gettop(L_) + 1;  // where each field's value goes
  for (const Field& f : t.fields) {
    pushName(f.nameRef);
    lua_rawget(L_, idx);
    if (lua_isnil(L_, v)) {
      lua_pop(L_, 1);
      continue;
    }
    if (f.map) mapField(f, v, depth);
    else if (f.repeated) repeated(f, v, depth);
    else value(f, v, depth, !f.presence && !ctx_.options.encodeDefaults);
    lua_settop(L_, v - 1);
  }
}

void Codec::value(const Field& f, int idx, int depth, bool skipZero) {
  switch (f.type) {
    case kMessage: case kGroup:
      if (!f.ref) luaL_error(L_, "type '%s' does not exists", f.typeName.c_str());
      if (f.ref->encodeHook && ctx_.options.encodeHooks) idx = encodeHook(*f.ref, idx);
      if (!lua_istable(L_, idx)) typeError("table expected at field '%s', got %s", f, idx);
      nested(*f.ref, f.number, idx, depth, f.type == kGroup);
      return;
    case kEnum:
      if (f.ref && f.ref->encodeHook && ctx_.options.encodeHooks) idx = encodeHook(*f.ref, idx);
      scalar(f, idx, true, skipZero);
      return;
    default: scalar(f, idx, true, skipZero);
  }
}

void Codec::nested(const Type& t, std::uint32_t number, int idx, int depth, bool group) {
  Buffer& out = *out_;
  if (group) {
    out.varint(std::uint64_t{number} << 3 | kGroupStart);
    message(t, idx, depth + 1);
    out.varint(std::uint64_t{number} << 3 | kGroupEnd);
    return;
  }
  out.varint(std::uint64_t{number} << 3 | kBytesWire);
  const std::size_t at = out.openLength();
  message(t, idx, depth + 1);
  out.closeLength(at);
}

void Codec::repeated(const Field& f, int idx, int depth) {
  if (!lua_istable(L_, idx)) typeError("table expected at field '%s', got %s", f, idx);
  const int n = static_cast<int>(lua_objlen(L_, idx));
  if (n == 0) return;
  Buffer& out = *out_;
  if (f.packed && f.scalarPackable()) {
    out.varint(std::uint64_t{f.number} << 3 | kBytesWire);
    const std::size_t at = out.openLength();
    const bool hook = f.type == kEnum && f.ref && f.ref->encodeHook && ctx_.options.encodeHooks;
    const int top = lua_gettop(L_) + 1;  // where each element goes
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L_, idx, i);
      scalar(f, hook ? encodeHook(*f.ref, top) : top, false, false);
      lua_settop(L_, top - 1);
    }
    out.closeLength(at);
    return;
  }
  const int top = lua_gettop(L_) + 1;
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L_, idx, i);
    value(f, top, depth, false);
    lua_settop(L_, top - 1);
  }
}

void Codec::mapField(const Field& f, int idx, int depth) {
  if (!lua_istable(L_, idx)) typeError("table expected at field '%s', got %s", f, idx);
  if (!f.ref) luaL_error(L_, "type '%s' does not exists", f.typeName.c_str());
  const Field* key = f.ref->field(1u);
  const Field* val = f.ref->field(2u);
  if (!key || !val) luaL_error(L_, "map entry type '%s' lacks its key or value", f.ref->name.c_str());
  Buffer& out = *out_;
  lua_pushnil(L_);
  while (lua_next(L_, idx)) {
    const int k = lua_gettop(L_) - 1;
    out.varint(std::uint64_t{f.number} << 3 | kBytesWire);
    const std::size_t at = out.openLength();
    scalar(*key, k, true, false);
    value(*val, k + 1, depth + 1, false);
    out.closeLength(at);
    lua_settop(L_, k);
  }
}

void Codec::scalar(const Field& f, int idx, bool tag, bool skipZero) {
  Buffer& out = *out_;
  const std::uint64_t key = std::uint64_t{f.number} << 3;
  switch (f.type) {
    case kString: case kBytes: {
      if (lua_type(L_, idx) != LUA_TSTRING) typeError("string expected for field '%s', got %s", f, idx);
      std::size_t n = 0;
      const char* s = lua_tolstring(L_, idx, &n);
      if (skipZero && n == 0) return;
      if (tag) out.varint(key | kBytesWire);
      out.varint(n);
      out.append(s, n);
      return;
    }
    case kBool: {
      if (!lua_isboolean(L_, idx)) typeError("boolean expected for field '%s', got %s", f, idx);
      const bool b = lua_toboolean(L_, idx);
      if (skipZero && !b) return;
      if (tag) out.varint(key | kVarint);
      out.push(b ? 1 : 0);
      return;
    }
    case kDouble: {
      const double d = number(f, idx);
      std::uint64_t bits = 0;
      std::memcpy(&bits, &d, 8);
      if (skipZero && bits == 0) return;
      if (tag) out.varint(key | k64Bit);
      out.fixed64(bits);
      return;
    }
    case kFloat: {
      const float x = static_cast<float>(number(f, idx));
      std::uint32_t bits = 0;
      std::memcpy(&bits, &x, 4);
      if (skipZero && bits == 0) return;
      if (tag) out.varint(key | k32Bit);
      out.fixed32(bits);
      return;
    }
    case kEnum: {
      const auto v = static_cast<std::int32_t>(enumNumber(f, idx));
      if (skipZero && v == 0) return;
      if (tag) out.varint(key | kVarint);
      out.varint(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
      return;
    }
    default: break;
  }
  std::uint64_t v = integer(f, idx);
  int wire = kVarint;
  switch (f.type) {
    case kInt32: v = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v))); break;
    case kUint32: v = static_cast<std::uint32_t>(v); break;
    case kSint32: {
      const auto i = static_cast<std::int32_t>(v);
      v = static_cast<std::uint32_t>((static_cast<std::uint32_t>(i) << 1) ^ static_cast<std::uint32_t>(i >> 31));
      break;
    }
    case kSint64: v = zigzag(static_cast<std::int64_t>(v)); break;
    case kFixed32: case kSfixed32: v = static_cast<std::uint32_t>(v); wire = k32Bit; break;
    case kFixed64: case kSfixed64: wire = k64Bit; break;
    default: break;  // int64, uint64
  }
  if (skipZero && v == 0) return;
  if (tag) out.varint(key | static_cast<std::uint64_t>(wire));
  if (wire == kVarint) out.varint(v);
  else if (wire == k32Bit) out.fixed32(static_cast<std::uint32_t>(v));
  else out.fixed64(v);
}

// ---- decoding ----

void Codec::decode(const Type& t, std::string_view data, int tbl) {
  if (t.kind == Kind::Enum) luaL_error(L_, "type '%s' is an enum, not a message", t.name.c_str());
  base_ = reinterpret_cast<const unsigned char*>(data.data());
  if (tbl) lua_pushvalue(L_, tbl);
  else lua_createtable(L_, 0, static_cast<int>(t.fields.size()));
  Reader r(base_, base_ + data.size());
  message(t, r, lua_gettop(L_), 0, 0);
}

void Codec::mismatch(const Field& f, const unsigned char* at, int wire) {
  luaL_error(L_, "type mismatch for field '%s' at offset %d, %s expected for type %s, got %s", f.name.c_str(), offset(at),
             wireName(wireOf(f.type)).data(), typeName(f.type).data(), wireName(wire).data());
  __builtin_unreachable();
}

void Codec::newContainer(State::Slot meta) {
  lua_newtable(L_);
  lua_rawgeti(L_, env_, meta);
  if (lua_istable(L_, -1)) lua_setmetatable(L_, -2);
  else lua_pop(L_, 1);
}

void Codec::message(const Type& t, Reader& r, int tbl, int depth, std::uint32_t group) {
  if (depth > kMaxDepth) luaL_error(L_, "message nested too deep (more than %d levels) at offset %d", kMaxDepth, offset(r.p));
  luaL_checkstack(L_, 12, "pb.decode");
  std::uint64_t seen[kSeenWords] = {};
  const int base = lua_gettop(L_);
  // The values of a repeated field usually come in one run: its array stays on the stack meanwhile.
  const Field* run = nullptr;
  int runLen = 0;
  while (!r.atEnd()) {
    std::uint64_t tag = 0;
    // A tag that does not read, like unknown data that does not, ends the message: what was read stays.
    if (!r.varint(tag)) break;
    const int wire = static_cast<int>(tag & 7);
    const std::uint64_t number = tag >> 3;
    if (wire == kGroupEnd) {
      if (group && number == group) break;
      continue;
    }
    const Field* f = number <= UINT32_MAX ? t.field(static_cast<std::uint32_t>(number)) : nullptr;
    if (!f) {
      if (!skipUnknown(r, wire)) break;
      continue;
    }
    const auto i = static_cast<std::size_t>(f - t.fields.data());
    if (i < 64 * kSeenWords) seen[i / 64] |= std::uint64_t{1} << (i % 64);

    if (f->repeated) {
      if (run != f) {
        lua_settop(L_, base);
        pushName(f->nameRef);
        lua_rawget(L_, tbl);
        if (!lua_istable(L_, -1)) {
          lua_pop(L_, 1);
          newContainer(f->map ? State::kMapMeta : State::kArrayMeta);
          pushName(f->nameRef);
          lua_pushvalue(L_, -2);
          lua_rawset(L_, tbl);
        }
        run = f;
        runLen = static_cast<int>(lua_objlen(L_, -1));
      }
      const int arr = base + 1;
      if (f->map) {
        if (wire != kBytesWire) mismatch(*f, r.p, wire);
        mapEntry(*f, r, arr, depth);
      } else if (wire == kBytesWire && f->scalarPackable()) {
        packed(*f, r, arr, runLen);
      } else if (wire == wireOf(f->type)) {
        pushValue(*f, r, depth, 0);
        lua_rawseti(L_, arr, ++runLen);
      } else {
        mismatch(*f, r.p, wire);
      }
      continue;
    }

    if (wire != wireOf(f->type)) mismatch(*f, r.p, wire);
    run = nullptr;
    lua_settop(L_, base);
    pushName(f->nameRef);
    int into = 0;
    // A message that comes again is merged into the one read before.
    if (f->type == kMessage || f->type == kGroup) {
      pushName(f->nameRef);
      lua_rawget(L_, tbl);
      if (lua_istable(L_, -1)) into = lua_gettop(L_);
      else lua_pop(L_, 1);
    }
    pushValue(*f, r, depth, into);
    if (into) lua_remove(L_, into);
    lua_rawset(L_, tbl);
    if (f->oneof >= 0) {
      lua_rawgeti(L_, names_, t.oneofRefs[static_cast<std::size_t>(f->oneof)]);
      pushName(f->nameRef);
      lua_rawset(L_, tbl);
    }
  }
  lua_settop(L_, base);
  fill(t, tbl, seen, depth);
  if (t.decodeHook && ctx_.options.hooks) decodeHook(t);
}

void Codec::pushValue(const Field& f, Reader& r, int depth, int into) {
  const unsigned char* at = r.p;
  switch (wireOf(f.type)) {
    case kVarint: {
      std::uint64_t v = 0;
      if (!r.varint(v)) luaL_error(L_, "invalid varint value at offset %d", offset(at));
      switch (f.type) {
        case kInt32: lua_pushnumber(L_, static_cast<std::int32_t>(v)); return;
        case kUint32: lua_pushnumber(L_, static_cast<std::uint32_t>(v)); return;
        case kSint32: {
          const auto u = static_cast<std::uint32_t>(v);
          lua_pushnumber(L_, static_cast<std::int32_t>((u >> 1) ^ (~(u & 1) + 1)));
          return;
        }
        case kInt64: pushInt64(static_cast<std::int64_t>(v), false); return;
        case kUint64: pushInt64(static_cast<std::int64_t>(v), true); return;
        case kSint64: pushInt64(unzigzag(v), false); return;
        case kBool: lua_pushboolean(L_, v != 0); return;
        default: pushEnum(f, static_cast<std::int32_t>(v)); return;
      }
    }
    case k64Bit: {
      std::uint64_t v = 0;
      if (!r.fixed64(v)) luaL_error(L_, "invalid 64bit value at offset %d", offset(at));
      if (f.type == kDouble) {
        double d = 0;
        std::memcpy(&d, &v, 8);
        lua_pushnumber(L_, d);
      } else {
        pushInt64(static_cast<std::int64_t>(v), f.type == kFixed64);
      }
      return;
    }
    case k32Bit: {
      std::uint32_t v = 0;
      if (!r.fixed32(v)) luaL_error(L_, "invalid 32bit value at offset %d", offset(at));
      if (f.type == kFloat) {
        float x = 0;
        std::memcpy(&x, &v, 4);
        lua_pushnumber(L_, x);
      } else if (f.type == kFixed32) {
        lua_pushnumber(L_, v);
      } else {
        lua_pushnumber(L_, static_cast<std::int32_t>(v));
      }
      return;
    }
    case kGroupStart: {
      if (!f.ref) luaL_error(L_, "type '%s' does not exists", f.typeName.c_str());
      if (into) lua_pushvalue(L_, into);
      else lua_createtable(L_, 0, static_cast<int>(f.ref->fields.size()));
      message(*f.ref, r, lua_gettop(L_), depth + 1, f.number);
      return;
    }
    default: break;
  }
  std::uint64_t len = 0;
  if (!r.varint(len)) luaL_error(L_, "invalid bytes length: 0 (at offset %d)", offset(at));
  if (len > r.left()) luaL_error(L_, "unfinished bytes (len %f at offset %d)", static_cast<lua_Number>(len), offset(r.p));
  Reader inner(r.p, r.p + len);
  r.p += len;
  if (f.type != kMessage) {
    lua_pushlstring(L_, reinterpret_cast<const char*>(inner.p), static_cast<std::size_t>(len));
    return;
  }
  if (!f.ref) luaL_error(L_, "type '%s' does not exists", f.typeName.c_str());
  if (into) lua_pushvalue(L_, into);
  else lua_createtable(L_, 0, static_cast<int>(f.ref->fields.size()));
  message(*f.ref, inner, lua_gettop(L_), depth + 1, 0);
}

void Codec::packed(const Field& f, Reader& r, int arr, int& n) {
  const unsigned char* at = r.p;
  std::uint64_t len = 0;
  if (!r.varint(len)) luaL_error(L_, "invalid bytes length: 0 (at offset %d)", offset(at));
  if (len > r.left()) luaL_error(L_, "unfinished bytes (len %f at offset %d)", static_cast<lua_Number>(len), offset(r.p));
  Reader inner(r.p, r.p + len);
  r.p += len;
  while (!inner.atEnd()) {
    pushValue(f, inner, 0, 0);
    lua_rawseti(L_, arr, ++n);
  }
}

void Codec::mapEntry(const Field& f, Reader& r, int map, int depth) {
  const unsigned char* at = r.p;
  std::uint64_t len = 0;
  if (!r.varint(len)) luaL_error(L_, "invalid bytes length: 0 (at offset %d)", offset(at));
  if (len > r.left()) luaL_error(L_, "unfinished bytes (len %f at offset %d)", static_cast<lua_Number>(len), offset(r.p));
  Reader inner(r.p, r.p + len);
  r.p += len;
  if (!f.ref) luaL_error(L_, "type '%s' does not exists", f.typeName.c_str());
  const Field* key = f.ref->field(1u);
  const Field* val = f.ref->field(2u);
  if (!key || !val) luaL_error(L_, "map entry type '%s' lacks its key or value", f.ref->name.c_str());
  const int k = lua_gettop(L_) + 1;
  lua_pushnil(L_);
  lua_pushnil(L_);
  while (!inner.atEnd()) {
    std::uint64_t tag = 0;
    if (!inner.varint(tag)) break;
    const int wire = static_cast<int>(tag & 7);
    const Field* g = (tag >> 3) == 1 ? key : (tag >> 3) == 2 ? val : nullptr;
    if (!g) {
      if (!skipUnknown(inner, wire)) break;
      continue;
    }
    if (wire != wireOf(g->type)) mismatch(*g, inner.p, wire);
    const int slot = g == key ? k : k + 1;
    pushValue(*g, inner, depth + 1, g == val && lua_istable(L_, k + 1) ? k + 1 : 0);
    lua_replace(L_, slot);
  }
  // A missing key or value reads as its type's zero.
  if (lua_isnil(L_, k)) {
    pushZero(*key, depth);
    lua_replace(L_, k);
  }
  if (lua_isnil(L_, k + 1)) {
    pushZero(*val, depth);
    lua_replace(L_, k + 1);
  }
  lua_rawset(L_, map);
}

void Codec::pushZero(const Field& f, int depth) {
  if ((f.type == kMessage || f.type == kGroup) && f.ref) pushEmptyMessage(*f.ref, depth + 1);
  else pushDefault(f);
}

void Codec::pushEmptyMessage(const Type& t, int depth) {
  lua_createtable(L_, 0, static_cast<int>(t.fields.size()));
  defaultChain_[chainLen_++] = &t;
  Reader empty(nullptr, nullptr);
  message(t, empty, lua_gettop(L_), depth, 0);
  --chainLen_;
}

void Codec::fill(const Type& t, int tbl, const std::uint64_t* seen, int depth) {
  const Options& o = ctx_.options;
  const bool autoFill = o.defaults == Options::Defaults::Auto && t.proto3;
  const bool use = o.defaults == Options::Defaults::Use;
  if (o.defaults == Options::Defaults::Metatable) {
    pushDefaults(t);
    lua_setmetatable(L_, tbl);
  }
  if (!autoFill && !use && !o.defaultArray && !o.defaultMessage) return;
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    if (i < 64 * kSeenWords && (seen[i / 64] >> (i % 64) & 1)) continue;
    const Field& f = t.fields[i];
    if (f.repeated) {
      if (!autoFill && !o.defaultArray) continue;
    } else if (f.type == kMessage || f.type == kGroup) {
      if (!o.defaultMessage || f.oneof >= 0 || !f.ref || chainLen_ >= kMaxDepth) continue;
      // A type already being filled in further up would fill itself in forever.
      bool filling = false;
      for (int c = 0; c < chainLen_; ++c) filling = filling || defaultChain_[c] == f.ref;
      if (filling) continue;
    } else if (f.oneof >= 0 || !(use || (autoFill && !f.presence))) {
      continue;
    }
    // A table given to decode into keeps what it has.
    pushName(f.nameRef);
    lua_rawget(L_, tbl);
    const bool present = !lua_isnil(L_, -1);
    lua_pop(L_, 1);
    if (present) continue;
    pushName(f.nameRef);
    if (f.repeated) newContainer(f.map ? State::kMapMeta : State::kArrayMeta);
    else if (f.type == kMessage || f.type == kGroup) pushEmptyMessage(*f.ref, depth + 1);
    else pushDefault(f);
    lua_rawset(L_, tbl);
  }
}

void Codec::pushDefault(const Field& f) {
  switch (f.type) {
    case kString: case kBytes: lua_pushlstring(L_, f.defaultString.data(), f.defaultString.size()); return;
    case kBool: lua_pushboolean(L_, f.defaultInt != 0); return;
    case kDouble: case kFloat: lua_pushnumber(L_, f.defaultDouble); return;
    case kEnum: pushEnum(f, f.defaultInt); return;
    case kInt64: case kSint64: case kSfixed64: pushInt64(f.defaultInt, false); return;
    case kUint64: case kFixed64: pushInt64(f.defaultInt, true); return;
    case kMessage: case kGroup: lua_pushnil(L_); return;
    default: lua_pushnumber(L_, static_cast<lua_Number>(f.defaultInt)); return;
  }
}

void Codec::pushDefaults(const Type& t) {
  lua_rawgeti(L_, env_, State::kDefaults);
  lua_rawgeti(L_, -1, t.id);
  if (lua_istable(L_, -1)) {
    lua_remove(L_, -2);
    return;
  }
  lua_pop(L_, 1);
  lua_createtable(L_, 0, static_cast<int>(t.fields.size()) + 1);
  for (const Field& f : t.fields) {
    if (f.repeated || f.type == kMessage || f.type == kGroup) continue;
    pushName(f.nameRef);
    pushDefault(f);
    lua_rawset(L_, -3);
  }
  // The same table serves as the metatable of decoded messages.
  lua_pushvalue(L_, -1);
  lua_setfield(L_, -2, "__index");
  lua_pushvalue(L_, -1);
  lua_rawseti(L_, -3, t.id);
  lua_remove(L_, -2);
}

void Codec::pushInt64(std::int64_t v, bool isUnsigned) {
  const auto u = static_cast<std::uint64_t>(v);
  if (ctx_.options.int64 == Options::Int64::Number) {
    lua_pushnumber(L_, isUnsigned ? static_cast<lua_Number>(u) : static_cast<lua_Number>(v));
    return;
  }
  // Values a double holds exactly in every case stay numbers; the others become "#" strings.
  const bool small = isUnsigned ? u <= UINT32_MAX : (v >= INT32_MIN && v <= static_cast<std::int64_t>(UINT32_MAX));
  if (small) {
    lua_pushnumber(L_, isUnsigned ? static_cast<lua_Number>(u) : static_cast<lua_Number>(v));
    return;
  }
  char buf[32];
  if (ctx_.options.int64 == Options::Int64::Hex) {
    if (isUnsigned || v >= 0) std::snprintf(buf, sizeof buf, "#0x%" PRIX64, u);
    else std::snprintf(buf, sizeof buf, "#-0x%" PRIX64, ~u + 1);
  } else if (isUnsigned) {
    std::snprintf(buf, sizeof buf, "#%" PRIu64, u);
  } else {
    std::snprintf(buf, sizeof buf, "#%" PRId64, v);
  }
  lua_pushstring(L_, buf);
}

void Codec::pushEnum(const Field& f, std::int64_t v) {
  if (ctx_.options.enumAsName && f.ref)
    if (const EnumValue* e = f.ref->value(static_cast<std::int32_t>(v))) {
      pushName(e->nameRef);
      return;
    }
  lua_pushnumber(L_, static_cast<lua_Number>(v));
}

void Codec::decodeHook(const Type& t) {
  const int value = lua_gettop(L_);
  lua_rawgeti(L_, env_, State::kHooks);
  lua_rawgeti(L_, -1, t.id);
  lua_remove(L_, -2);
  if (!lua_isfunction(L_, -1)) {
    lua_pop(L_, 1);
    return;
  }
  lua_pushvalue(L_, value);
  pushName(t.nameRef);
  lua_call(L_, 2, 1);
  if (lua_isnil(L_, -1)) lua_pop(L_, 1);
  else lua_replace(L_, value);
}

}  // namespace script::modules::pb
