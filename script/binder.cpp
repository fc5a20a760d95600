// Exposes the type registry's script-visible classes and enums to Lua.
//
// Per class: a global class table (static operations as raw fields, static fields through its
// metatable) and an instance metatable (methods by raw lookup, properties through getter and setter
// closures). Every host operation goes through one thunk per name that picks the overload, converts
// the arguments, calls and converts C++ exceptions into Lua errors. No C++ object with a destructor
// is alive when a thunk raises: the message is copied into a plain buffer first.
#include <array>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "engine/core/log.h"
#include "script/lua_state.h"

namespace script {

using engine::FieldInfo;
using engine::MethodInfo;
using engine::Object;
using engine::ObjectTable;
using engine::TypeInfo;
using engine::TypeRef;
using engine::Value;
using engine::ValueKind;

struct Binder::Overloads {
  VmState* vm = nullptr;
  const TypeInfo* owner = nullptr;  // the class the name is bound on
  std::string name;
  bool isStatic = false;
  std::vector<const MethodInfo*> methods;
  // The one form, when it takes and gives only numbers and booleans: tried first, without Values.
  const MethodInfo* direct = nullptr;
  MethodInfo::NumberInvoke directCall = nullptr;
  std::uint8_t directCount = 0;
  std::uint8_t directBools = 0;  // bit i: parameter i is a boolean
  ValueKind directResult = ValueKind::Nil;
  // What the plain C function of a number-only set calls: a path specialised at bind time for the
  // form's arity and result when its parameters are all numbers, else the general dispatch.
  int (*entry)(lua_State* L, const Overloads& ov) = nullptr;
  // The one form, when it also takes texts or objects (and gives a number, a boolean or nothing):
  // each argument's kind, and for objects the class it must be (null: any object).
  const MethodInfo* directArgs = nullptr;
  std::array<std::uint8_t, 8> argKinds{};
  std::array<const TypeInfo*, 8> argTypes{};
};

struct Binder::Class {
  VmState* vm = nullptr;
  const TypeInfo* type = nullptr;
  int metatable = LUA_NOREF;
  // The constructor forms New chooses from when given values; null without any.
  std::unique_ptr<Overloads> constructors;
};

struct Binder::Field {
  VmState* vm = nullptr;
  const TypeInfo* owner = nullptr;
  const FieldInfo* info = nullptr;
  bool direct = false;  // an instance field with a number path
  bool directSet = false;  // and a number or boolean write path
};

namespace {

constexpr std::size_t kMessageSize = VmState::kMessageSize;
constexpr std::size_t kMaxArgs = 16;
constexpr std::size_t kMaxNumberArgs = 8;

// The live object of the handle at `idx`, with as few API calls as the hot paths can afford (a light
// userdata has length 0, so the length check also tells full userdata from light). `found` tells a
// handle of a destroyed object (null result) from a value that is no handle at all.
Object* liveObject(lua_State* L, int idx, bool& found) {
  void* p = lua_touserdata(L, idx);
  found = false;
  if (!p || lua_objlen(L, idx) != sizeof(Handle)) return nullptr;
  const auto* h = static_cast<const Handle*>(p);
  if (h->magic != Handle::kMagic) return nullptr;
  found = true;
  return ObjectTable::find(h->id);
}

void copyMessage(char* out, const std::string& text) { std::snprintf(out, kMessageSize, "%s", text.c_str()); }

// Raises `message`, prefixed with the script position `level` frames up (accessors are tail-called
// from the metatables, so for them too level 1 is the script that used the member). Nothing with a destructor
// is alive in the callers at this point.
int raise(lua_State* L, const char* message, int level) {
  luaL_where(L, level);
  lua_pushstring(L, message);
  lua_concat(L, 2);
  return lua_error(L);
}

template <class T>
T* upvalue(lua_State* L, int i) {
  return *static_cast<T**>(lua_touserdata(L, lua_upvalueindex(i)));
}

void pushPointer(lua_State* L, void* p) {
  void* block = lua_newuserdata(L, sizeof(void*));
  *static_cast<void**>(block) = p;
}

// Arguments for the generic path, on the stack: no allocation for numbers, booleans and handles.
class ArgBuffer {
 public:
  explicit ArgBuffer(std::size_t n) : n_(n) {
    for (std::size_t i = 0; i < n_; ++i) new (slot(i)) Value();
  }
  ~ArgBuffer() {
    for (std::size_t i = n_; i-- > 0;) slot(i)->~Value();
  }
  ArgBuffer(const ArgBuffer&) = delete;
  ArgBuffer& operator=(const ArgBuffer&) = delete;
  Value* data() { return slot(0); }
  Value& operator[](std::size_t i) { return *slot(i); }

 private:
  Value* slot(std::size_t i) { return std::launder(reinterpret_cast<Value*>(raw_ + i * sizeof(Value))); }
  alignas(Value) unsigned char raw_[sizeof(Value) * kMaxArgs];
  std::size_t n_;
};

std::string expectedText(const Binder::Overloads& ov) {
  std::string text;
  for (const MethodInfo* m : ov.methods) {
    if (!text.empty()) text += " or ";
    text += engine::signature(*ov.owner, *m);
  }
  return text;
}

std::string gotText(VmState& vm, lua_State* L, int first, int nargs) {
  std::string text = "(";
  for (int i = 0; i < nargs; ++i) {
    if (i) text += ", ";
    text += luaKindName(vm, L, first + i);
  }
  return text + ")";
}

// The best overload for the arguments first..first+nargs-1, or null.
const MethodInfo* choose(VmState& vm, lua_State* L, const Binder::Overloads& ov, int first, int nargs) {
  const MethodInfo* best = nullptr;
  int bestScore = -1;
  for (const MethodInfo* m : ov.methods) {
    if (m->raw) {
      if (!best) best = m, bestScore = 0;
      continue;
    }
    const auto np = static_cast<int>(m->params.size());
    if (nargs > np) continue;
    int score = 0;
    for (int i = 0; i < np && score >= 0; ++i) {
      const TypeRef& t = m->params[static_cast<std::size_t>(i)];
      const int s = i < nargs ? fitScore(vm, L, first + i, t) : (t.optional || t.any ? 0 : -1);
      score = s < 0 ? -1 : score + s;
    }
    // Exact arity first: an argument left out counts for less than any given one.
    if (score >= 0 && nargs == np) score += 1;
    if (score > bestScore) best = m, bestScore = score;
  }
  return best;
}

// The number path of a chosen form; false when an argument is not a plain number or boolean.
bool invokeNumbers(lua_State* L, const MethodInfo& m, Object* self, int first, int nargs, int& results) {
  double args[kMaxNumberArgs];
  for (int i = 0; i < nargs; ++i) {
    const int t = lua_type(L, first + i);
    if (m.params[static_cast<std::size_t>(i)].kind == ValueKind::Bool) {
      if (t != LUA_TBOOLEAN) return false;
      args[i] = lua_toboolean(L, first + i) ? 1.0 : 0.0;
    } else {
      if (t != LUA_TNUMBER) return false;
      args[i] = lua_tonumber(L, first + i);
    }
  }
  const double r = m.invokeNumbers(m, self, args, static_cast<std::size_t>(nargs));
  switch (m.result.kind) {
    case ValueKind::Nil: results = 0; return true;
    case ValueKind::Bool: lua_pushboolean(L, r != 0); break;
    default: lua_pushnumber(L, r); break;
  }
  results = 1;
  return true;
}

int pushResult(VmState& vm, lua_State* L, const MethodInfo& m, const Value& result) {
  if (m.raw) {
    const engine::ValueList& list = result.asList();
    if (!lua_checkstack(L, static_cast<int>(list.size()) + 1)) throw engine::BindingError("too many results");
    for (const Value& v : list) pushValue(vm, L, v);
    return static_cast<int>(list.size());
  }
  if (m.result.kind == ValueKind::Nil && !m.result.any) return 0;
  pushValue(vm, L, result);
  return 1;
}

// callOverloads' answer when the error value is on the stack already, to be raised as it is.
constexpr int kErrorPushed = -3;

// Calls the overload set; returns the number of results, -1 with `message` filled, or kErrorPushed.
[[gnu::noinline]] int callOverloads(lua_State* L, const Binder::Overloads& ov, char* message) noexcept {
  VmState& vm = *ov.vm;
  try {
    CurrentThread current(vm, L);
    const int top = lua_gettop(L);
    Object* self = nullptr;
    int first = 1;
    if (!ov.isStatic) {
      const Handle* h = toHandle(L, 1);
      if (!h) {
        copyMessage(message, fmt::format("{}.{} needs an instance: call it as obj:{}(...) (got {} as self)",
                                         ov.owner->name, ov.name, ov.name, luaKindName(vm, L, 1)));
        return -1;
      }
      self = ObjectTable::find(h->id);
      // A destroyed object does nothing and returns nothing.
      if (!self) return 0;
      if (!self->type() || !self->type()->isA(*ov.owner)) {
        copyMessage(message, fmt::format("{}.{} called on a {}", ov.owner->name, ov.name, luaKindName(vm, L, 1)));
        return -1;
      }
      first = 2;
    }
    const int nargs = top - first + 1;
    const MethodInfo* m = choose(vm, L, ov, first, nargs);
    // The chosen form of an overloaded name still skips Values when it can.
    if (m && m->invokeNumbers && nargs == static_cast<int>(m->params.size()) &&
        nargs <= static_cast<int>(kMaxNumberArgs)) {
      int results = 0;
      if (invokeNumbers(L, *m, self, first, nargs, results)) return results;
    }
    if (!m) {
      copyMessage(message, fmt::format("bad arguments to {}.{}: got {}, expected {}", ov.owner->name, ov.name,
                                       gotText(vm, L, first, nargs), expectedText(ov)));
      return -1;
    }
    const std::size_t count = m->raw ? static_cast<std::size_t>(nargs)
                                     : std::min(static_cast<std::size_t>(nargs), m->params.size());
    if (count > kMaxArgs) {
      copyMessage(message, fmt::format("{}.{}: at most {} arguments", ov.owner->name, ov.name, kMaxArgs));
      return -1;
    }
    ArgBuffer args(count);
    for (std::size_t i = 0; i < count; ++i)
      toValue(vm, L, first + static_cast<int>(i), m->raw ? nullptr : &m->params[i], args[i]);
    const Value result = m->invoke(*m, self, args.data(), count);
    return pushResult(vm, L, *m, result);
  } catch (const engine::ScriptError& e) {
    // A script function this operation called raised: its error goes on whole, traceback included,
    // with no prefix of ours and no cut to the message buffer's size.
    lua_pushstring(L, e.what());
    return kErrorPushed;
  } catch (const std::exception& e) {
    copyMessage(message, fmt::format("{}.{}: {}", ov.owner->name, ov.name, e.what()));
    return -1;
  }
}

constexpr int kNotDirect = -2;

// The direct path of a number-only form: results, -1 with `message` filled, or kNotDirect when the
// arguments are not exactly plain numbers and booleans (the full path then decides).
int callDirect(lua_State* L, const Binder::Overloads& ov, char* message) noexcept {
  const MethodInfo& m = *ov.direct;
  Object* self = nullptr;
  int first = 1;
  if (!ov.isStatic) {
    bool found = false;
    self = liveObject(L, 1, found);
    if (!found) return kNotDirect;
    // A destroyed object does nothing and returns nothing.
    if (!self) return 0;
    if (!self->type() || !self->type()->isA(*ov.owner)) return kNotDirect;
    first = 2;
  }
  const int np = ov.directCount;
  // Extra arguments: the full path reports them.
  if (lua_gettop(L) != first + np - 1) return kNotDirect;
  double args[kMaxNumberArgs];
  for (int i = 0; i < np; ++i) {
    if (ov.directBools & (1u << i)) {
      if (lua_type(L, first + i) != LUA_TBOOLEAN) return kNotDirect;
      args[i] = lua_toboolean(L, first + i) ? 1.0 : 0.0;
    } else {
      int isNumber = 0;
      args[i] = lua_tonumberx(L, first + i, &isNumber);
      if (!isNumber) return kNotDirect;
    }
  }
  // Host code called from here sees this thread as current (set by hand: this path stays guard-free).
  lua_State* const saved = ov.vm->current;
  ov.vm->current = L;
  double r = 0;
  try {
    r = ov.directCall(m, self, args, static_cast<std::size_t>(np));
  } catch (const std::exception& e) {
    ov.vm->current = saved;
    copyMessage(message, fmt::format("{}.{}: {}", ov.owner->name, ov.name, e.what()));
    return -1;
  }
  ov.vm->current = saved;
  switch (ov.directResult) {
    case ValueKind::Nil: return 0;
    case ValueKind::Bool: lua_pushboolean(L, r != 0); return 1;
    default: lua_pushnumber(L, r); return 1;
  }
}

// Hot: kept small, with the message buffer in the VM rather than in this frame.
inline int dispatch(lua_State* L, const Binder::Overloads& ov) {
  char* message = ov.vm->message;
  int n = ov.direct ? callDirect(L, ov, message) : kNotDirect;
  if (n == kNotDirect) n = callOverloads(L, ov, message);
  if (n >= 0) return n;
  if (n == kErrorPushed) return lua_error(L);
  return raise(L, message, 1);
}

int dispatchEntry(lua_State* L, const Binder::Overloads& ov) { return dispatch(L, ov); }

// Arguments the specialised paths do not take (wrong count or kind, a handle that needs a closer
// look): the full path decides, and reports what is wrong.
[[gnu::noinline]] int fullPath(lua_State* L, const Binder::Overloads& ov) {
  const int n = callOverloads(L, ov, ov.vm->message);
  if (n >= 0) return n;
  if (n == kErrorPushed) return lua_error(L);
  return raise(L, ov.vm->message, 1);
}

[[gnu::noinline, gnu::cold]] void hostFailed(const Binder::Overloads& ov, const std::exception& e) noexcept {
  try {
    copyMessage(ov.vm->message, fmt::format("{}.{}: {}", ov.owner->name, ov.name, e.what()));
  } catch (...) {
    std::snprintf(ov.vm->message, kMessageSize, "%s.%s: %s", ov.owner->name.c_str(), ov.name.c_str(), e.what());
  }
}

// The path of a single form taking N numbers: no loop over parameter kinds, no result switch, one
// load of the VM. Same checks as callDirect (exact argument count, numbers only, a live instance of
// the class), so every other call goes the full way and gets its error from there.
template <bool Static, int N, ValueKind R>
int numberEntry(lua_State* L, const Binder::Overloads& ov) {
  constexpr int first = Static ? 1 : 2;
  Object* self = nullptr;
  if constexpr (!Static) {
    bool found = false;
    self = liveObject(L, 1, found);
    if (!found) return fullPath(L, ov);
    // A destroyed object does nothing and returns nothing.
    if (!self) return 0;
    if (!self->type() || !self->type()->isA(*ov.owner)) return fullPath(L, ov);
  }
  if (lua_gettop(L) != first + N - 1) return fullPath(L, ov);
  double args[N > 0 ? N : 1];
  for (int i = 0; i < N; ++i) {
    // lua_tonumber is cheaper than lua_tonumberx and gives 0 for what is not a number, so only a
    // zero needs the second look (accepting what lua_tonumberx would).
    args[i] = lua_tonumber(L, first + i);
    if (args[i] == 0 && !lua_isnumber(L, first + i)) return fullPath(L, ov);
  }
  VmState& vm = *ov.vm;
  // Host code called from here sees this thread as current (set by hand: this path stays guard-free).
  lua_State* const saved = vm.current;
  vm.current = L;
  double r = 0;
  bool failed = false;
  try {
    r = ov.directCall(*ov.direct, self, args, static_cast<std::size_t>(N));
  } catch (const std::exception& e) {
    hostFailed(ov, e);
    failed = true;
  }
  vm.current = saved;
  // Raised outside the handler, so no exception object is alive when Lua unwinds.
  if (failed) return raise(L, vm.message, 1);
  if constexpr (R == ValueKind::Nil) {
    return 0;
  } else if constexpr (R == ValueKind::Bool) {
    lua_pushboolean(L, r != 0);
    return 1;
  } else {
    lua_pushnumber(L, r);
    return 1;
  }
}

enum ArgKind : std::uint8_t { kArgNumber, kArgBool, kArgText, kArgObject };

// The path of a single form taking numbers, texts and objects: arguments unboxed straight from the
// stack (texts as views of the script's own strings), with the same checks as numberEntry. A text
// must be a script string and an object a live handle of the parameter's class, or nil; anything
// else goes the full way.
int directArgsEntry(lua_State* L, const Binder::Overloads& ov) {
  const MethodInfo& m = *ov.directArgs;
  Object* self = nullptr;
  int first = 1;
  if (!ov.isStatic) {
    bool found = false;
    self = liveObject(L, 1, found);
    if (!found) return fullPath(L, ov);
    // A destroyed object does nothing and returns nothing.
    if (!self) return 0;
    if (!self->type() || !self->type()->isA(*ov.owner)) return fullPath(L, ov);
    first = 2;
  }
  const auto n = static_cast<int>(m.params.size());
  if (lua_gettop(L) != first + n - 1) return fullPath(L, ov);
  engine::DirectArg args[kMaxNumberArgs];
  for (int i = 0; i < n; ++i) {
    const int at = first + i;
    const int t = lua_type(L, at);
    switch (ov.argKinds[static_cast<std::size_t>(i)]) {
      case kArgNumber:
        if (t != LUA_TNUMBER) return fullPath(L, ov);
        args[i].number = lua_tonumber(L, at);
        break;
      case kArgBool:
        if (t != LUA_TBOOLEAN) return fullPath(L, ov);
        args[i].number = lua_toboolean(L, at) ? 1.0 : 0.0;
        break;
      case kArgText: {
        if (t != LUA_TSTRING) return fullPath(L, ov);
        std::size_t length = 0;
        const char* text = lua_tolstring(L, at, &length);
        args[i].text = std::string_view(text, length);
        break;
      }
      default: {
        if (t == LUA_TNIL) break;
        bool found = false;
        Object* o = liveObject(L, at, found);
        if (!found) return fullPath(L, ov);
        const TypeInfo* want = ov.argTypes[static_cast<std::size_t>(i)];
        if (o && want && (!o->type() || !o->type()->isA(*want))) return fullPath(L, ov);
        args[i].object = o;
        break;
      }
    }
  }
  VmState& vm = *ov.vm;
  // Host code called from here sees this thread as current (set by hand: this path stays guard-free).
  lua_State* const saved = vm.current;
  vm.current = L;
  double r = 0;
  int failed = 0;
  try {
    r = m.invokeDirect(m, self, args, static_cast<std::size_t>(n));
  } catch (const engine::ScriptError& e) {
    // A script function the operation called raised: its error goes on whole, as on the full path.
    lua_pushstring(L, e.what());
    failed = 2;
  } catch (const std::exception& e) {
    hostFailed(ov, e);
    failed = 1;
  }
  vm.current = saved;
  // Raised outside the handler, so no exception object is alive when Lua unwinds.
  if (failed == 2) return lua_error(L);
  if (failed) return raise(L, vm.message, 1);
  switch (m.result.kind) {
    case ValueKind::Nil: return 0;
    case ValueKind::Bool: lua_pushboolean(L, r != 0); return 1;
    default: lua_pushnumber(L, r); return 1;
  }
}

constexpr int kMaxSpecialised = 4;
using Entry = int (*)(lua_State*, const Binder::Overloads&);

template <bool Static, ValueKind R, int... N>
constexpr std::array<Entry, sizeof...(N)> numberEntries(std::integer_sequence<int, N...>) {
  return {&numberEntry<Static, N, R>...};
}
template <bool Static, ValueKind R>
constexpr auto kNumberEntries = numberEntries<Static, R>(std::make_integer_sequence<int, kMaxSpecialised + 1>{});

// The entry for an overload set: specialised for a single all-number form of up to four parameters.
Entry entryFor(const Binder::Overloads& ov) {
  if (!ov.direct || ov.directBools != 0 || ov.directCount > kMaxSpecialised) return dispatchEntry;
  const std::size_t n = ov.directCount;
  switch (ov.directResult) {
    case ValueKind::Nil:
      return ov.isStatic ? kNumberEntries<true, ValueKind::Nil>[n] : kNumberEntries<false, ValueKind::Nil>[n];
    case ValueKind::Bool:
      return ov.isStatic ? kNumberEntries<true, ValueKind::Bool>[n] : kNumberEntries<false, ValueKind::Bool>[n];
    default:
      return ov.isStatic ? kNumberEntries<true, ValueKind::Number>[n] : kNumberEntries<false, ValueKind::Number>[n];
  }
}

int methodThunk(lua_State* L) {
  const Binder::Overloads& ov = *upvalue<Binder::Overloads>(L, 1);
  return ov.directArgs ? directArgsEntry(L, ov) : dispatch(L, ov);
}

// Number-only operations are the hot ones (maths, counters, positions). They get a plain C function
// from a fixed table of trampolines instead of a closure: reading a closure's upvalue costs about as
// much as the rest of the call. Each slot names one overload set; slots are returned when the VM
// closes, and a VM that finds none free falls back to closures.
constexpr std::size_t kSlots = 1024;
const Binder::Overloads* gSlots[kSlots];
std::vector<std::size_t> gFreeSlots;
std::mutex gSlotsMutex;

template <std::size_t I>
int slotThunk(lua_State* L) {
  const Binder::Overloads& ov = *gSlots[I];
  return ov.entry(L, ov);
}
template <std::size_t... I>
constexpr std::array<lua_CFunction, sizeof...(I)> makeSlotThunks(std::index_sequence<I...>) {
  return {&slotThunk<I>...};
}
constexpr std::array<lua_CFunction, kSlots> kSlotThunks = makeSlotThunks(std::make_index_sequence<kSlots>{});

std::optional<std::size_t> takeSlot(const Binder::Overloads* ov) {
  std::lock_guard lock(gSlotsMutex);
  static bool filled = false;
  if (!filled) {
    filled = true;
    for (std::size_t i = kSlots; i-- > 0;) gFreeSlots.push_back(i);
  }
  if (gFreeSlots.empty()) return std::nullopt;
  const std::size_t slot = gFreeSlots.back();
  gFreeSlots.pop_back();
  gSlots[slot] = ov;
  return slot;
}

void returnSlots(const std::vector<std::size_t>& slots) {
  std::lock_guard lock(gSlotsMutex);
  for (std::size_t slot : slots) {
    gSlots[slot] = nullptr;
    gFreeSlots.push_back(slot);
  }
}

int pushNumberField(lua_State* L, const FieldInfo& f, double d) {
  if (f.type.kind == ValueKind::Bool) lua_pushboolean(L, d != 0);
  else lua_pushnumber(L, d);
  return 1;
}

int getNumber(lua_State* L, const Binder::Field& f, Object* self, char* message) noexcept {
  try {
    CurrentThread current(*f.vm, L);
    return pushNumberField(L, *f.info, f.info->getNumber(*f.info, self));
  } catch (const std::exception& e) {
    copyMessage(message, fmt::format("{}.{}: {}", f.owner->name, f.info->name, e.what()));
    return -1;
  }
}

[[gnu::noinline]] int getField(lua_State* L, const Binder::Field& f, char* message) noexcept {
  try {
    Object* self = nullptr;
    if (!f.info->isStatic) {
      const Handle* h = toHandle(L, 1);
      self = h ? ObjectTable::find(h->id) : nullptr;
      // A destroyed object reads as nothing.
      if (!self) {
        lua_pushnil(L);
        return 1;
      }
    }
    if (f.info->getNumber) return pushNumberField(L, *f.info, f.info->getNumber(*f.info, self));
    CurrentThread current(*f.vm, L);
    const Value v = f.info->get(self);
    pushValue(*f.vm, L, v);
    return 1;
  } catch (const std::exception& e) {
    copyMessage(message, fmt::format("{}.{}: {}", f.owner->name, f.info->name, e.what()));
    return -1;
  }
}

// Reached through the instance metatable's __index (or the class table's, for static fields).
int getterThunk(lua_State* L) {
  const auto& f = *upvalue<Binder::Field>(L, 1);
  char* message = f.vm->message;
  if (f.direct) {
    // Number fields of live objects: no Value, no std::function.
    bool found = false;
    if (Object* self = liveObject(L, 1, found)) {
      const int n = getNumber(L, f, self, message);
      if (n >= 0) return n;
      return raise(L, message, 1);
    }
  }
  const int n = getField(L, f, message);
  if (n >= 0) return n;
  return raise(L, message, 1);
}

int setField(lua_State* L, const Binder::Field& f, char* message) noexcept {
  VmState& vm = *f.vm;
  try {
    Object* self = nullptr;
    int at = 1;
    if (!f.info->isStatic) {
      const Handle* h = toHandle(L, 1);
      self = h ? ObjectTable::find(h->id) : nullptr;
      // Writing to a destroyed object does nothing.
      if (!self) return 0;
      at = 2;
    }
    if (fitScore(vm, L, at, f.info->type) < 0) {
      copyMessage(message, fmt::format("{}.{} expects {}, got {}", f.owner->name, f.info->name,
                                       engine::typeRefName(f.info->type), luaKindName(vm, L, at)));
      return -1;
    }
    const int lt = lua_type(L, at);
    if (f.info->setNumber && (lt == LUA_TNUMBER || lt == LUA_TBOOLEAN)) {
      f.info->setNumber(*f.info, self, lt == LUA_TBOOLEAN ? (lua_toboolean(L, at) ? 1.0 : 0.0) : lua_tonumber(L, at));
      return 0;
    }
    CurrentThread current(vm, L);
    Value v;
    toValue(vm, L, at, &f.info->type, v);
    if (!f.info->set(self, v)) {
      copyMessage(message, fmt::format("{}.{} expects {}, got {}", f.owner->name, f.info->name,
                                       engine::typeRefName(f.info->type), luaKindName(vm, L, at)));
      return -1;
    }
    return 0;
  } catch (const std::exception& e) {
    copyMessage(message, fmt::format("{}.{}: {}", f.owner->name, f.info->name, e.what()));
    return -1;
  }
}

// The write of a number or boolean to a live object's number field: no Value, no kind scoring.
int setNumberDirect(lua_State* L, const Binder::Field& f, Object* self, double value, char* message) noexcept {
  try {
    CurrentThread current(*f.vm, L);
    f.info->setNumber(*f.info, self, value);
    return 0;
  } catch (const std::exception& e) {
    copyMessage(message, fmt::format("{}.{}: {}", f.owner->name, f.info->name, e.what()));
    return -1;
  }
}

int setterThunk(lua_State* L) {
  const auto& f = *upvalue<Binder::Field>(L, 1);
  if (f.directSet) {
    const int t = lua_type(L, 2);
    const bool isBool = f.info->type.kind == ValueKind::Bool;
    bool found = false;
    Object* self = nullptr;
    if ((isBool ? t == LUA_TBOOLEAN : t == LUA_TNUMBER) && (self = liveObject(L, 1, found))) {
      const double value = isBool ? (lua_toboolean(L, 2) ? 1.0 : 0.0) : lua_tonumber(L, 2);
      const int n = setNumberDirect(L, f, self, value, f.vm->message);
      if (n >= 0) return n;
      return raise(L, f.vm->message, 1);
    }
  }
  char message[kMessageSize];
  const int n = setField(L, f, message);
  if (n >= 0) return n;
  return raise(L, message, 1);
}

int readOnlyThunk(lua_State* L) {
  const auto* f = upvalue<Binder::Field>(L, 1);
  char message[kMessageSize];
  std::snprintf(message, kMessageSize, "%s.%s is read-only", f->owner->name.c_str(), f->info->name.c_str());
  return raise(L, message, 1);
}

// Instance writes to a name the class does not have.
int rejectThunk(lua_State* L) {
  const auto* c = upvalue<Binder::Class>(L, 1);
  char message[kMessageSize];
  const char* key = lua_tostring(L, 2);
  std::snprintf(message, kMessageSize, "%s has no field '%s'", c->type ? c->type->name.c_str() : "object",
                key ? key : "?");
  return raise(L, message, 1);
}

// Static writes to a read-only class-level value.
int staticReadOnlyThunk(lua_State* L) {
  const auto* c = upvalue<Binder::Class>(L, 1);
  char message[kMessageSize];
  const char* key = lua_tostring(L, 1);
  std::snprintf(message, kMessageSize, "%s.%s is read-only", c->type->name.c_str(), key ? key : "?");
  return raise(L, message, 1);
}

int construct(lua_State* L, const Binder::Class& c, char* message) noexcept {
  try {
    VmState* vm = c.vm;
    CurrentThread current(*vm, L);
    const int nargs = lua_gettop(L);
    const MethodInfo* init = nullptr;
    if (nargs > 0) {
      // Values given to a class without a constructor would be lost without a word.
      init = c.constructors ? choose(*vm, L, *c.constructors, 1, nargs) : nullptr;
      if (!init) {
        copyMessage(message, c.constructors ? fmt::format("bad arguments to {}.New: got {}, expected {}", c.type->name,
                                                          gotText(*vm, L, 1, nargs), expectedText(*c.constructors))
                                            : fmt::format("{}.New takes no values, got {}", c.type->name,
                                                          gotText(*vm, L, 1, nargs)));
        return -1;
      }
    }
    std::unique_ptr<Object> o = engine::registry().create(*c.type);
    if (!o) {
      copyMessage(message, c.type->name + " cannot be created");
      return -1;
    }
    if (init) {
      const std::size_t count = std::min(static_cast<std::size_t>(nargs), init->params.size());
      ArgBuffer args(count);
      for (std::size_t i = 0; i < count; ++i) toValue(*vm, L, 1 + static_cast<int>(i), &init->params[i], args[i]);
      init->invoke(*init, o.get(), args.data(), count);
    }
    // The handle owns what a script creates; collecting the handle deletes the object. A fresh
    // object has no handle yet, and its class's metatable is at hand.
    Object* raw = o.get();
    if (c.metatable == LUA_NOREF || raw->type() != c.type) {
      pushObject(*vm, L, raw->id(), raw);
    } else {
      lua_rawgeti(L, LUA_REGISTRYINDEX, vm->handles);
      auto* h = new (lua_newuserdata(L, sizeof(Handle))) Handle;
      h->id = raw->id();
      h->owned = raw;
      h->vm = vm;
      lua_rawgeti(L, LUA_REGISTRYINDEX, c.metatable);
      lua_setmetatable(L, -2);
      lua_pushvalue(L, -1);
      lua_rawseti(L, -3, static_cast<int>(h->id.index));
      lua_remove(L, -2);
    }
    o.release();
    return 1;
  } catch (const std::exception& e) {
    copyMessage(message, fmt::format("{}.New: {}", c.type->name, e.what()));
    return -1;
  }
}

int constructThunk(lua_State* L) {
  char message[kMessageSize];
  const int n = construct(L, *upvalue<Binder::Class>(L, 1), message);
  if (n >= 0) return n;
  return raise(L, message, 1);
}

int handleGc(lua_State* L) {
  auto* h = static_cast<Handle*>(lua_touserdata(L, 1));
  if (!h || !h->owned) return 0;
  Object* owned = std::exchange(h->owned, nullptr);
  if (ObjectTable::find(h->id) != owned) return 0;
  VmState* vm = h->vm ? h->vm : vmOf(L);
  try {
    CurrentThread current(*vm, L);
    delete owned;
  } catch (const std::exception& e) {
    engine::log::error("deleting a script-owned object: {}", e.what());
  }
  return 0;
}

int handleEq(lua_State* L) {
  const Handle* a = toHandle(L, 1);
  const Handle* b = toHandle(L, 2);
  lua_pushboolean(L, a && b && a->id == b->id);
  return 1;
}

int handleToString(lua_State* L) {
  const Handle* h = toHandle(L, 1);
  const Object* o = h ? ObjectTable::find(h->id) : nullptr;
  if (!o) {
    lua_pushstring(L, "destroyed object");
    return 1;
  }
  lua_pushfstring(L, "%s#%d", o->type() ? o->type()->name.c_str() : "Object", static_cast<int>(h->id.index));
  return 1;
}

// Walks (creating as needed) the global tables of a dotted name's prefix and leaves the parent table
// on the stack; returns the last part.
std::string pushParentTable(lua_State* L, const std::string& dotted) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  std::size_t start = 0;
  for (std::size_t dot; (dot = dotted.find('.', start)) != std::string::npos; start = dot + 1) {
    const std::string part = dotted.substr(start, dot - start);
    lua_getfield(L, -1, part.c_str());
    if (lua_type(L, -1) != LUA_TTABLE) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -1);
      lua_setfield(L, -3, part.c_str());
    }
    lua_remove(L, -2);
  }
  return dotted.substr(start);
}

}  // namespace

Binder::Binder(std::shared_ptr<VmState> vm) : vm_(std::move(vm)) {}
// The VM is closed by now: no script can reach the slots any more.
Binder::~Binder() { returnSlots(slots_); }

Binder::Class& Binder::classFor(const TypeInfo* type) {
  auto& slot = classes_[type];
  if (!slot) {
    slot = std::make_unique<Class>();
    slot->vm = vm_.get();
    slot->type = type;
  }
  return *slot;
}

void Binder::pushOverloads(lua_State* L, Overloads& ov) {
  if (ov.direct || ov.directArgs) {
    ov.entry = ov.directArgs ? directArgsEntry : entryFor(ov);
    if (const auto slot = takeSlot(&ov)) {
      slots_.push_back(*slot);
      lua_pushcfunction(L, kSlotThunks[*slot]);
      return;
    }
  }
  pushPointer(L, &ov);
  lua_pushcclosure(L, methodThunk, 1);
}

void Binder::bindAll(lua_State* L) {
  StackGuard guard(L);
  for (const TypeInfo* type : engine::registry().types())
    if (type->scriptVisible) bindClass(L, *type);
  for (const engine::EnumInfo* e : engine::registry().enums()) {
    const std::string leaf = pushParentTable(L, e->name);
    lua_getfield(L, -1, leaf.c_str());
    if (lua_type(L, -1) != LUA_TTABLE) {
      lua_pop(L, 1);
      lua_createtable(L, 0, static_cast<int>(e->values.size()));
      lua_pushvalue(L, -1);
      lua_setfield(L, -3, leaf.c_str());
    }
    for (const auto& [name, value] : e->values) {
      pushValue(*vm_, L, Value(value));
      lua_setfield(L, -2, name.c_str());
    }
    lua_pop(L, 2);
  }
}

void Binder::bindClass(lua_State* L, const TypeInfo& type) {
  StackGuard guard(L);
  Class& cls = classFor(&type);

  // Instance members, most derived first; a name seen once hides the same name further up.
  lua_newtable(L);  // methods
  const int methods = lua_gettop(L);
  lua_newtable(L);  // getters
  const int getters = lua_gettop(L);
  lua_newtable(L);  // setters
  const int setters = lua_gettop(L);
  lua_newtable(L);  // static getters
  const int sgetters = lua_gettop(L);
  lua_newtable(L);  // static setters
  const int ssetters = lua_gettop(L);
  lua_newtable(L);  // static operations (raw fields of the class table)
  const int statics = lua_gettop(L);

  std::set<std::string> seen, seenStatic;
  for (const TypeInfo* t = &type; t; t = t->base) {
    for (const FieldInfo& f : t->fields) {
      if (!(f.flags & engine::Script)) continue;
      if (!(f.isStatic ? seenStatic : seen).insert(f.name).second) continue;
      // Integer fields keep the full write: it refuses numbers out of their range.
      const bool directSet = !f.isStatic && !f.readOnly() && f.setNumber &&
                             (f.type.kind == ValueKind::Number || f.type.kind == ValueKind::Bool);
      auto field = std::make_unique<Field>(
          Field{vm_.get(), &type, &f, !f.isStatic && f.getNumber != nullptr, directSet});
      pushPointer(L, field.get());
      lua_pushcclosure(L, getterThunk, 1);
      lua_setfield(L, f.isStatic ? sgetters : getters, f.name.c_str());
      pushPointer(L, field.get());
      lua_pushcclosure(L, f.readOnly() ? readOnlyThunk : setterThunk, 1);
      // Read-only static fields are refused by the class table's own handler.
      if (!f.isStatic || !f.readOnly()) lua_setfield(L, f.isStatic ? ssetters : setters, f.name.c_str());
      else lua_pop(L, 1);
      fields_.push_back(std::move(field));
    }
    for (const MethodInfo& m : t->methods) {
      if (!(m.isStatic ? seenStatic : seen).insert(m.name).second) continue;
      auto ov = std::make_unique<Overloads>();
      ov->vm = vm_.get();
      ov->owner = &type;
      ov->name = m.name;
      ov->isStatic = m.isStatic;
      for (const MethodInfo* candidate : type.findMethods(m.name))
        if (candidate->isStatic == m.isStatic) ov->methods.push_back(candidate);
      if (ov->methods.size() == 1 && ov->methods[0]->invokeNumbers && !ov->methods[0]->raw &&
          ov->methods[0]->params.size() <= kMaxNumberArgs) {
        const MethodInfo& d = *ov->methods[0];
        ov->direct = &d;
        ov->directCall = d.invokeNumbers;
        ov->directCount = static_cast<std::uint8_t>(d.params.size());
        for (std::size_t i = 0; i < d.params.size(); ++i)
          if (d.params[i].kind == ValueKind::Bool) ov->directBools |= static_cast<std::uint8_t>(1u << i);
        ov->directResult = d.result.kind;
      } else if (ov->methods.size() == 1 && ov->methods[0]->invokeDirect && !ov->methods[0]->raw &&
                 ov->methods[0]->params.size() <= kMaxNumberArgs) {
        const MethodInfo& d = *ov->methods[0];
        ov->directArgs = &d;
        for (std::size_t i = 0; i < d.params.size(); ++i) {
          const engine::TypeRef& p = d.params[i];
          switch (p.kind) {
            case ValueKind::Bool: ov->argKinds[i] = kArgBool; break;
            case ValueKind::String: ov->argKinds[i] = kArgText; break;
            case ValueKind::Object:
              ov->argKinds[i] = kArgObject;
              ov->argTypes[i] = engine::registry().find(p.objectType);
              break;
            default: ov->argKinds[i] = kArgNumber; break;
          }
        }
      }
      pushOverloads(L, *ov);
      lua_setfield(L, m.isStatic ? statics : methods, m.name.c_str());
      overloads_.push_back(std::move(ov));
    }
  }

  // The instance metatable, built by the start script's factory.
  lua_rawgeti(L, LUA_REGISTRYINDEX, vm_->classMeta);
  lua_pushvalue(L, methods);
  lua_pushvalue(L, getters);
  lua_pushvalue(L, setters);
  pushPointer(L, &cls);
  lua_pushcclosure(L, rejectThunk, 1);
  lua_call(L, 4, 1);
  const int mt = lua_gettop(L);
  lua_pushcfunction(L, handleGc);
  lua_setfield(L, mt, "__gc");
  lua_pushcfunction(L, handleEq);
  lua_setfield(L, mt, "__eq");
  lua_pushcfunction(L, handleToString);
  lua_setfield(L, mt, "__tostring");
  lua_pushstring(L, type.name.c_str());
  lua_setfield(L, mt, "__name");
  lua_pushvalue(L, mt);
  cls.metatable = luaL_ref(L, LUA_REGISTRYINDEX);

  // The class table: an existing namespace table of the same name is kept and filled.
  const std::string leaf = pushParentTable(L, type.name);
  const int parent = lua_gettop(L);
  lua_getfield(L, parent, leaf.c_str());
  if (lua_type(L, -1) == LUA_TTABLE && lua_getmetatable(L, -1)) {
    engine::log::warn("script: class {} is hidden by an existing global of that name", type.name);
    return;
  }
  if (lua_type(L, -1) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, parent, leaf.c_str());
  }
  const int classTable = lua_gettop(L);
  // Instance operations are reachable as Class.Op(obj, ...) too.
  lua_pushnil(L);
  while (lua_next(L, methods)) {
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, classTable);
  }
  lua_pushnil(L);
  while (lua_next(L, statics)) {
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, classTable);
  }
  const bool hasNew = type.findMethods("New").size() > 0;
  if (!hasNew && type.factory && !type.isComponent && !type.isGameObject) {
    if (!type.constructors.empty()) {
      cls.constructors = std::make_unique<Overloads>();
      cls.constructors->vm = vm_.get();
      cls.constructors->owner = &type;
      cls.constructors->name = "New";
      cls.constructors->isStatic = false;
      for (const MethodInfo& m : type.constructors) cls.constructors->methods.push_back(&m);
    }
    pushPointer(L, &cls);
    lua_pushcclosure(L, constructThunk, 1);
    lua_setfield(L, classTable, "New");
  }
  // The class table's metatable, from the start script's factory.
  lua_rawgeti(L, LUA_REGISTRYINDEX, vm_->classTableMeta);
  lua_pushvalue(L, sgetters);
  lua_pushvalue(L, ssetters);
  pushPointer(L, &cls);
  lua_pushcclosure(L, staticReadOnlyThunk, 1);
  lua_call(L, 3, 1);
  lua_pushstring(L, type.name.c_str());
  lua_setfield(L, -2, "__typename");
  lua_pushfstring(L, "class %s", type.name.c_str());
  lua_pushcclosure(L, [](lua_State* S) {
    lua_pushvalue(S, lua_upvalueindex(1));
    return 1;
  }, 1);
  lua_setfield(L, -2, "__tostring");
  lua_setmetatable(L, classTable);
}

void Binder::pushInstanceMetatable(lua_State* L, const TypeInfo* type) {
  for (const TypeInfo* t = type; t; t = t->base) {
    auto it = classes_.find(t);
    if (it != classes_.end() && it->second->metatable != LUA_NOREF) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, it->second->metatable);
      return;
    }
  }
  // An object of a class scripts cannot see: a handle with no members.
  if (bareMetatable_ == LUA_NOREF) {
    lua_newtable(L);
    lua_pushcfunction(L, handleGc);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, handleEq);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, handleToString);
    lua_setfield(L, -2, "__tostring");
    bareMetatable_ = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, bareMetatable_);
}

}  // namespace script
