// Values between Lua and the host: numbers, texts (any bytes), value types, handles, tables, functions.
#include <cmath>
#include <new>

#include "script/lua_state.h"

namespace script {

using engine::BindingError;
using engine::Object;
using engine::ObjectId;
using engine::ObjectTable;
using engine::TypeRef;
using engine::Value;
using engine::ValueKind;

namespace {

// Integers up to this size are exact as Lua numbers; larger ones travel as int64 cdata.
constexpr double kExactInteger = 9007199254740992.0;  // 2^53
// Tables nested deeper than this are taken for cycles.
constexpr int kMaxDepth = 64;

// Infinity equals its own floor, so the finiteness test is what keeps it, and NaN, out of the
// integer path.
bool isIntegral(double d) { return std::isfinite(d) && std::floor(d) == d; }
// The upper bound is strict because 2^63 is representable as a double but not as an int64, while
// -2^63 is representable as both. NaN fails both comparisons. Callers test this before casting,
// since an out-of-range cast is undefined behaviour.
bool fitsInt64(double d) { return d >= -9223372036854775808.0 && d < 9223372036854775808.0; }

// The class name of a class table, or null.
const char* classNameAt(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TTABLE || !lua_getmetatable(L, idx)) return nullptr;
  lua_getfield(L, -1, "__typename");
  // The exact type test also keeps lua_tostring from rewriting a number in place inside the
  // metatable.
  const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
  // The metatable keeps the string alive while the class table lives.
  lua_pop(L, 2);
  return name;
}

// Which value type a table is, or Nil.
ValueKind valueTypeOf(VmState& vm, lua_State* L, int idx) {
  // Identity of the metatable decides, not the fields: a plain table {x=1, y=2} yields Nil and is
  // converted as an ordinary table. Works with a negative idx too, since idx is not used again
  // after the first push.
  if (lua_type(L, idx) != LUA_TTABLE || !lua_getmetatable(L, idx)) return ValueKind::Nil;
  const int mt = lua_gettop(L);
  ValueKind kind = ValueKind::Nil;
  const std::pair<int, ValueKind> refs[] = {{vm.vector3, ValueKind::Vector3}, {vm.vector2, ValueKind::Vector2},
                                            {vm.quaternion, ValueKind::Quaternion}, {vm.color, ValueKind::Color},
                                            {vm.rect, ValueKind::Rect}};
  for (const auto& [ref, k] : refs) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    const bool same = lua_rawequal(L, -1, mt);
    lua_pop(L, 1);
    if (same) {
      kind = k;
      break;
    }
  }
  lua_pop(L, 1);
  return kind;
}

// A missing or non-numeric field reads as 0, because lua_tonumber returns 0 for it. Lua's double
// is narrowed to float here.
float fieldNumber(lua_State* L, int idx, const char* name) {
  lua_getfield(L, idx, name);
  const float f = static_cast<float>(lua_tonumber(L, -1));
  lua_pop(L, 1);
  return f;
}

std::int64_t int64At(VmState& vm, lua_State* L, int idx) {
  // The index is made absolute first; the function pushed next would shift what a negative index
  // refers to.
  idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
  lua_rawgeti(L, LUA_REGISTRYINDEX, vm.int64Split);
  lua_pushvalue(L, idx);
  // Protected, so a cdata the Lua helper rejects becomes a BindingError instead of a Lua error
  // jumping through C++ frames. The error value is popped before the throw.
  if (lua_pcall(L, 1, 2, 0) != 0) {
    lua_pop(L, 1);
    throw BindingError("expected a 64-bit integer, got cdata");
  }
  const auto hi = static_cast<std::int64_t>(lua_tonumber(L, -2));
  const auto lo = static_cast<std::uint32_t>(lua_tonumber(L, -1));
  lua_pop(L, 2);
  // The high half is shifted as unsigned to avoid shifting a negative number. Halves 1 and 5 give
  // 4294967301; halves -1 and 4294967295 give -1.
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(hi) << 32) | lo);
}

void pushInt64(VmState& vm, lua_State* L, std::int64_t i) {
  constexpr std::int64_t kExact = std::int64_t{1} << 53;
  // Within ±2^53 the value goes out as an ordinary Lua number, which scripts can use directly;
  // beyond that a double would lose low bits.
  if (i >= -kExact && i <= kExact) {
    lua_pushnumber(L, static_cast<lua_Number>(i));
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, vm.int64Make);
  // Each half fits a double exactly. For 2^53 + 1 the high half is 2097152 and the low half 1. The
  // shift keeps the sign in the high half; the low half goes through uint32 so that it is never
  // negative. int64At joins halves of the same form.
  lua_pushnumber(L, static_cast<lua_Number>(i >> 32));
  lua_pushnumber(L, static_cast<lua_Number>(static_cast<std::uint32_t>(i)));
  lua_call(L, 2, 1);
}

void pushValueType(lua_State* L, int metatableRef, std::initializer_list<std::pair<const char*, float>> fields) {
  lua_createtable(L, 0, static_cast<int>(fields.size()));
  for (const auto& [name, v] : fields) {
    lua_pushnumber(L, v);
    lua_setfield(L, -2, name);
  }
  // The metatable is attached last, so the field writes above cannot run a __newindex of the value
  // type. valueTypeOf later recognises the table by this same reference.
  lua_rawgeti(L, LUA_REGISTRYINDEX, metatableRef);
  lua_setmetatable(L, -2);
}

void convert(VmState& vm, lua_State* L, int idx, const TypeRef* type, Value& out, int depth);

// Reads exactly the slots 1..n, whatever else the table holds: {1, 2, x=3} gives a list of two,
// and a hole below n becomes a Nil element. idx must be absolute, because elements are pushed
// while it is in use.
Value convertTableList(VmState& vm, lua_State* L, int idx, int depth) {
  engine::ValueList list;
  const auto n = lua_objlen(L, idx);
  list.reserve(n);
  for (std::size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, idx, static_cast<int>(i));
    // Lists of numbers (grids, rows, coordinates) are the common case: no general dispatch for them.
    if (lua_type(L, -1) == LUA_TNUMBER) {
      const double d = lua_tonumber(L, -1);
      lua_pop(L, 1);
      if (isIntegral(d) && std::abs(d) <= kExactInteger) list.emplace_back(static_cast<std::int64_t>(d));
      else list.emplace_back(d);
      continue;
    }
    Value v;
    convert(vm, L, lua_gettop(L), nullptr, v, depth + 1);
    lua_pop(L, 1);
    list.push_back(std::move(v));
  }
  return Value(std::move(list));
}

// Keeps the entries in lua_next order, which Lua does not define for hash keys, so callers must
// not rely on it. idx must be absolute.
Value convertTableMap(VmState& vm, lua_State* L, int idx, int depth) {
  engine::ValueMap map;
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    Value k, v;
    convert(vm, L, lua_gettop(L) - 1, nullptr, k, depth + 1);
    convert(vm, L, lua_gettop(L), nullptr, v, depth + 1);
    // Only the value is popped; lua_next needs the key on top to find the next entry.
    lua_pop(L, 1);
    map.emplace_back(std::move(k), std::move(v));
  }
  return Value(std::move(map));
}

// A plain table is a list when its keys are exactly 1..n (n > 0) or it is empty.
bool isSequence(lua_State* L, int idx) {
  // Compares the number of entries with the table's length, without looking at the keys. {x=1} has
  // length 0 and one entry, so it is no sequence. idx must be absolute, as a key lies on the stack
  // during the walk.
  const auto n = lua_objlen(L, idx);
  std::size_t count = 0;
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    lua_pop(L, 1);
    if (++count > n) {
      // Leaving the walk early means the pending key has to be popped by hand; a finished lua_next
      // has already removed it.
      lua_pop(L, 1);
      return false;
    }
  }
  return count == n;
}

// A plain table in one pass when its traversal yields the keys 1..n in order (a table built as a
// list does); any other table goes through the general test, so the result is the same.
Value convertTableAny(VmState& vm, lua_State* L, int idx, int depth) {
  // For {10, 20} n is 2, the keys 1 and 2 arrive in step with the list's size, and the list is
  // returned. An empty table skips the loop and becomes an empty list.
  const auto n = lua_objlen(L, idx);
  engine::ValueList list;
  list.reserve(n);
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    if (list.size() >= n || lua_type(L, -2) != LUA_TNUMBER || lua_tonumber(L, -2) != static_cast<double>(list.size() + 1)) {
      // Key and value are both dropped before falling back. The partial list is abandoned and the
      // table is converted again from the start, since what was collected may belong to a map.
      lua_pop(L, 2);
      return isSequence(L, idx) ? convertTableList(vm, L, idx, depth) : convertTableMap(vm, L, idx, depth);
    }
    if (lua_type(L, -1) == LUA_TNUMBER) {
      const double d = lua_tonumber(L, -1);
      if (isIntegral(d) && std::abs(d) <= kExactInteger) list.emplace_back(static_cast<std::int64_t>(d));
      else list.emplace_back(d);
    } else {
      Value v;
      convert(vm, L, lua_gettop(L), nullptr, v, depth + 1);
      list.push_back(std::move(v));
    }
    lua_pop(L, 1);
  }
  // The walk ended before reaching the length, so there are holes below n, and the general test
  // decides the shape.
  if (list.size() != n) return isSequence(L, idx) ? convertTableList(vm, L, idx, depth) : convertTableMap(vm, L, idx, depth);
  return Value(std::move(list));
}

// Dispatches on the Lua type, with `type` only steering the choices that are ambiguous; it does
// not enforce a match, which is fitScore's part. When a nested conversion throws, keys and values
// pushed by the table walks stay on the Lua stack, so a caller that carries on must restore the
// top.
void convert(VmState& vm, lua_State* L, int idx, const TypeRef* type, Value& out, int depth) {
  // The outermost value has depth 0, so depth 64 still passes and 65 throws. A table containing
  // itself ends here instead of exhausting the C++ stack.
  if (depth > kMaxDepth) throw BindingError("table nested too deeply (a cycle?)");
  if (!lua_checkstack(L, 6)) throw BindingError("Lua stack exhausted");
  idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
  // Nil stands for "no preference": no type given, or a parameter that accepts anything.
  const ValueKind want = type && !type->any ? type->kind : ValueKind::Nil;
  switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL: out = Value(); return;
    case LUA_TBOOLEAN: out = Value(lua_toboolean(L, idx) != 0); return;
    case LUA_TNUMBER: {
      const double d = lua_tonumber(L, idx);
      if (want == ValueKind::Int) {
        if (!fitsInt64(d)) throw BindingError("number out of the 64-bit integer range");
        // The cast truncates towards zero: 2.9 becomes 2 and -2.9 becomes -2.
        out = Value(static_cast<std::int64_t>(d));
      } else if (want == ValueKind::Number) {
        out = Value(d);
      } else if (isIntegral(d) && std::abs(d) <= kExactInteger) {
        out = Value(static_cast<std::int64_t>(d));
      } else {
        out = Value(d);
      }
      return;
    }
    case LUA_TSTRING: {
      // Numeric texts pass as numbers where numbers are expected, as the Lua C API has it.
      if (want == ValueKind::Int || want == ValueKind::Number) {
        // A text that is no number reads as 0 here; fitScore refuses such texts for Int and
        // Number.
        const double d = lua_tonumber(L, idx);
        if (want == ValueKind::Number) out = Value(d);
        else if (fitsInt64(d)) out = Value(static_cast<std::int64_t>(d));
        else throw BindingError("number out of the 64-bit integer range");
        return;
      }
      std::size_t len = 0;
      // Called only on real strings. On a number lua_tolstring would convert the slot in place,
      // and a key changed that way would confuse the lua_next loops above. The length is passed on
      // so embedded zero bytes survive.
      const char* s = lua_tolstring(L, idx, &len);
      out = Value(std::string(s, len));
      return;
    }
    case LUA_TTABLE: {
      // A class table stands for its name, so scripts can pass the class itself where a text
      // naming it is expected. Tested before the value types and plain tables, which would
      // otherwise take its contents.
      if (const char* cls = classNameAt(L, idx)) {
        out = Value(cls);
        return;
      }
      switch (valueTypeOf(vm, L, idx)) {
        case ValueKind::Vector2:
          // The two vector types convert into each other on request: (1, 2) becomes (1, 2, 0) for
          // a Vector3 parameter, and (1, 2, 3) becomes (1, 2) for a Vector2 one.
          if (want == ValueKind::Vector3) out = Value(glm::vec3(fieldNumber(L, idx, "x"), fieldNumber(L, idx, "y"), 0.0f));
          else out = Value(glm::vec2(fieldNumber(L, idx, "x"), fieldNumber(L, idx, "y")));
          return;
        case ValueKind::Vector3:
          if (want == ValueKind::Vector2) out = Value(glm::vec2(fieldNumber(L, idx, "x"), fieldNumber(L, idx, "y")));
          else out = Value(glm::vec3(fieldNumber(L, idx, "x"), fieldNumber(L, idx, "y"), fieldNumber(L, idx, "z")));
          return;
        case ValueKind::Quaternion:
          // glm's constructor takes w first, unlike the x, y, z, w order in which push writes the
          // fields.
          out = Value(glm::quat(fieldNumber(L, idx, "w"), fieldNumber(L, idx, "x"), fieldNumber(L, idx, "y"),
                                fieldNumber(L, idx, "z")));
          return;
        case ValueKind::Color:
          out = Value(engine::Color{fieldNumber(L, idx, "r"), fieldNumber(L, idx, "g"), fieldNumber(L, idx, "b"),
                                    fieldNumber(L, idx, "a")});
          return;
        case ValueKind::Rect:
          out = Value(engine::Rect{fieldNumber(L, idx, "x"), fieldNumber(L, idx, "y"), fieldNumber(L, idx, "width"),
                                   fieldNumber(L, idx, "height")});
          return;
        default: break;
      }
      // A declared list or map forces the shape; only without one does the table's own shape
      // decide. An empty table thus becomes a map for a Map parameter and a list when nothing is
      // asked for.
      if (want == ValueKind::List) out = convertTableList(vm, L, idx, depth);
      else if (want == ValueKind::Map) out = convertTableMap(vm, L, idx, depth);
      else out = convertTableAny(vm, L, idx, depth);
      return;
    }
    case LUA_TUSERDATA: {
      if (const Handle* h = toHandle(L, idx)) {
        // Only the identifier is passed on, without checking that the object still exists.
        out = Value(h->id);
        return;
      }
      throw BindingError("a userdata that is not an engine object cannot be passed to the host");
    }
    case LUA_TFUNCTION: {
      // A host function coming back from a script is unwrapped to its original callable rather
      // than wrapped in a second one.
      if (const engine::CallablePtr* f = hostCallableAt(L, idx)) out = Value(*f);
      else out = Value(makeCallable(vm.binder->vm(), L, idx));
      return;
    }
    case kLuaTypeCdata: out = Value(int64At(vm, L, idx)); return;
    default: throw BindingError(std::string("a ") + lua_typename(L, lua_type(L, idx)) + " cannot be passed to the host");
  }
}

// The counterpart of convert: leaves exactly one new value on the stack when it returns.
// Containers recurse with a growing depth, under the same limit as convert.
void push(VmState& vm, lua_State* L, const Value& v, int depth) {
  if (depth > kMaxDepth) throw BindingError("value nested too deeply");
  if (!lua_checkstack(L, 4)) throw BindingError("Lua stack exhausted");
  switch (v.kind()) {
    case ValueKind::Nil: lua_pushnil(L); return;
    case ValueKind::Bool: lua_pushboolean(L, v.asBool()); return;
    case ValueKind::Int: pushInt64(vm, L, v.asInt()); return;
    case ValueKind::Number: lua_pushnumber(L, v.asNumber()); return;
    case ValueKind::String: {
      const std::string& s = v.asString();
      lua_pushlstring(L, s.data(), s.size());
      return;
    }
    case ValueKind::Vector2: {
      const glm::vec2 p = v.asVector2();
      pushValueType(L, vm.vector2, {{"x", p.x}, {"y", p.y}});
      return;
    }
    case ValueKind::Vector3: {
      const glm::vec3 p = v.asVector3();
      pushValueType(L, vm.vector3, {{"x", p.x}, {"y", p.y}, {"z", p.z}});
      return;
    }
    case ValueKind::Quaternion: {
      const glm::quat q = v.asQuaternion();
      pushValueType(L, vm.quaternion, {{"x", q.x}, {"y", q.y}, {"z", q.z}, {"w", q.w}});
      return;
    }
    case ValueKind::Color: {
      const engine::Color c = v.asColor();
      pushValueType(L, vm.color, {{"r", c.r}, {"g", c.g}, {"b", c.b}, {"a", c.a}});
      return;
    }
    case ValueKind::Rect: {
      const engine::Rect r = v.asRect();
      pushValueType(L, vm.rect, {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}});
      return;
    }
    case ValueKind::Object: pushObject(vm, L, v.asObject()); return;
    case ValueKind::List: {
      const engine::ValueList& list = v.asList();
      lua_createtable(L, static_cast<int>(list.size()), 0);
      for (std::size_t i = 0; i < list.size(); ++i) {
        push(vm, L, list[i], depth + 1);
        // Host index 0 goes to Lua index 1. A Nil element leaves a hole, which can change the
        // length Lua reports.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
      }
      return;
    }
    case ValueKind::Map: {
      const engine::ValueMap& map = v.asMap();
      lua_createtable(L, 0, static_cast<int>(map.size()));
      for (const auto& [k, e] : map) {
        // Lua tables cannot have a nil key; storing one would raise an error. Of duplicate keys
        // the last entry wins, and a Nil value leaves its key absent.
        if (k.isNil()) continue;
        push(vm, L, k, depth + 1);
        push(vm, L, e, depth + 1);
        lua_rawset(L, -3);
      }
      return;
    }
    case ValueKind::Function: pushCallable(vm, L, v.asFunction()); return;
  }
  lua_pushnil(L);
}

}  // namespace

int fitScore(VmState& vm, lua_State* L, int idx, const TypeRef& type) {
  const int lt = lua_type(L, idx);
  // A missing argument suits an optional parameter, or one of any type, but scores below an exact
  // match.
  if (lt == LUA_TNIL || lt == LUA_TNONE) return type.optional || type.any ? 1 : -1;
  if (type.any) return 1;
  switch (type.kind) {
    case ValueKind::Bool: return lt == LUA_TBOOLEAN ? 2 : -1;
    case ValueKind::Int:
      if (lt == kLuaTypeCdata) return 2;
      if (lt == LUA_TSTRING) return lua_isnumber(L, idx) ? 0 : -1;
      if (lt != LUA_TNUMBER) return -1;
      {
        // Together with the Number case this separates overloads: 3 scores 2 for Int and 1 for
        // Number, while 2.5 scores 0 for Int and 2 for Number. Infinity and NaN are refused for
        // Int.
        const double d = lua_tonumber(L, idx);
        if (!fitsInt64(d)) return -1;
        return isIntegral(d) ? 2 : 0;
      }
    case ValueKind::Number:
      if (lt == kLuaTypeCdata) return 1;
      if (lt == LUA_TSTRING) return lua_isnumber(L, idx) ? 0 : -1;
      if (lt != LUA_TNUMBER) return -1;
      return isIntegral(lua_tonumber(L, idx)) ? 1 : 2;
    case ValueKind::String:
      if (lt == LUA_TSTRING) return 2;
      return lt == LUA_TTABLE && classNameAt(L, idx) ? 2 : -1;
    case ValueKind::Vector2:
    case ValueKind::Vector3: {
      if (lt != LUA_TTABLE) return -1;
      const ValueKind k = valueTypeOf(vm, L, idx);
      if (k == type.kind) return 2;
      return k == ValueKind::Vector2 || k == ValueKind::Vector3 ? 1 : -1;
    }
    case ValueKind::Quaternion:
    case ValueKind::Color:
    case ValueKind::Rect: return lt == LUA_TTABLE && valueTypeOf(vm, L, idx) == type.kind ? 2 : -1;
    case ValueKind::Object: {
      const Handle* h = toHandle(L, idx);
      if (!h) return -1;
      const Object* o = ObjectTable::find(h->id);
      // A destroyed object is passed on as missing; the member decides what that means.
      if (!o) return 1;
      // A parameter typed void takes any live object. Otherwise the object's type must be the
      // wanted one or derive from it; a type the registry does not know refuses.
      if (type.objectType == typeid(void)) return 2;
      const engine::TypeInfo* want = engine::registry().find(type.objectType);
      return want && o->type() && o->type()->isA(*want) ? 2 : -1;
    }
    case ValueKind::List:
    case ValueKind::Map: {
      if (lt != LUA_TTABLE || classNameAt(L, idx) || valueTypeOf(vm, L, idx) != ValueKind::Nil) return -1;
      // Overloads on tables go by shape: a sequence (keys 1..n, or empty) fits a list best, any other
      // table a dictionary. The other shape still passes where it is the only form, scoring lowest.
      const bool sequence = isSequence(L, idx);
      // {1, 2} scores 2 as a list and 0 as a map, {x=1} the reverse. An empty table scores 2 as a
      // list and 1 as a map.
      if (type.kind == ValueKind::List) return sequence ? 2 : 0;
      if (!sequence) return 2;
      return lua_objlen(L, idx) == 0 ? 1 : 0;
    }
    case ValueKind::Function: return lt == LUA_TFUNCTION ? 2 : -1;
    case ValueKind::Nil: return 0;
  }
  return -1;
}

void toValue(VmState& vm, lua_State* L, int idx, const TypeRef* type, Value& out) {
  convert(vm, L, idx, type, out, 0);
}

Value toValue(VmState& vm, lua_State* L, int idx) {
  Value v;
  convert(vm, L, idx, nullptr, v, 0);
  return v;
}

void pushValue(VmState& vm, lua_State* L, const Value& v) { push(vm, L, v, 0); }

// Looks in the handle cache first, so a script gets the same userdata for the same object and can
// compare or use it as a key. `owned` takes effect only when a new handle is made.
void pushObject(VmState& vm, lua_State* L, ObjectId id, Object* owned) {
  Object* o = ObjectTable::find(id);
  if (!o) {
    lua_pushnil(L);
    return;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, vm.handles);
  lua_rawgeti(L, -1, static_cast<int>(id.index));
  // The cache is keyed by slot index alone, so the full identifier is compared too: a handle left
  // from an earlier object in that slot must not be returned for the new one.
  if (const Handle* h = toHandle(L, -1); h && h->id == id) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  void* block = lua_newuserdata(L, sizeof(Handle));
  // The fields are set before the metatable is attached, so a metamethod never meets raw memory.
  // The constructor also writes the magic number that toHandle checks.
  auto* h = new (block) Handle;
  h->id = id;
  h->owned = owned;
  h->vm = &vm;
  vm.binder->pushInstanceMetatable(L, o->type());
  lua_setmetatable(L, -2);
  // The stack holds the cache and the handle. A copy of the handle is stored in the cache,
  // replacing any stale entry, then the cache is removed from beneath so only the handle remains.
  lua_pushvalue(L, -1);
  lua_rawseti(L, -3, static_cast<int>(id.index));
  lua_remove(L, -2);
}

std::string luaKindName(VmState& vm, lua_State* L, int idx) {
  switch (lua_type(L, idx)) {
    case LUA_TTABLE: {
      // Follows the same order as convert, class table, then value type, then plain table, so
      // messages name a value the way it would be converted.
      if (const char* cls = classNameAt(L, idx)) return std::string("class ") + cls;
      const ValueKind k = valueTypeOf(vm, L, idx);
      if (k != ValueKind::Nil) return std::string(engine::kindName(k));
      return "table";
    }
    case LUA_TUSERDATA: {
      if (const Handle* h = toHandle(L, idx)) {
        const Object* o = ObjectTable::find(h->id);
        if (!o) return "destroyed object";
        return o->type() ? o->type()->name : std::string("object");
      }
      return "userdata";
    }
    case kLuaTypeCdata: return "cdata";
    case LUA_TNONE: return "nothing";
    default: return lua_typename(L, lua_type(L, idx));
  }
}

}  // namespace script
