// Private to script/: the VM state shared by the binder, the value conversions and the callables.
// Only script/ and the subsystems' lua_*.cpp files include this (it pulls in lua.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <lua.hpp>

#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace engine {
class World;
}

namespace script {

class Binder;

// What the VM and everything that outlives a call into it share. Callables hold it through a
// shared_ptr, so `L == nullptr` is the "VM closed" signal they check before touching Lua.
struct VmState {
  lua_State* L = nullptr;        // main state; null once the VM is closed
  lua_State* current = nullptr;  // the thread running host code now: a routine's coroutine or L
  Binder* binder = nullptr;

  // Registry references made at start-up.
  int traceback = LUA_NOREF;  // message handler adding a traceback
  int handles = LUA_NOREF;    // weak cache: object slot index -> handle userdata
  int vector2 = LUA_NOREF, vector3 = LUA_NOREF, quaternion = LUA_NOREF, color = LUA_NOREF, rect = LUA_NOREF;
  int int64Make = LUA_NOREF, int64Split = LUA_NOREF;
  int classMeta = LUA_NOREF;       // Lua factory of instance metatables
  int classTableMeta = LUA_NOREF;  // Lua factory of class table metatables
  int driveFrame = LUA_NOREF, driveEndOfFrame = LUA_NOREF, driveUpdate = LUA_NOREF, driveLateUpdate = LUA_NOREF;
  int routineCount = LUA_NOREF;

  engine::World* world = nullptr;  // whose time routines read; may be null
  // Slot 1 of the main stack holds the traceback handler once the VM is up (hot calls from the top
  // level use it there).
  bool handlerInSlot1 = false;
  std::function<void(const std::string&)> onError;
  // Where a thunk leaves an error message between catching it and raising it (no C++ object may be
  // alive when it raises); used by one thunk at a time.
  static constexpr std::size_t kMessageSize = 1024;
  char message[kMessageSize] = {};
  std::size_t errors = 0;
  std::string lastError;

  // Reports a script error (message with traceback): the host logs it and goes on.
  void report(std::string message);
};

// The VM a state belongs to (stored in its registry at start-up; coroutines share it).
inline constexpr const char* kVmKey = "luahost.vm";
inline VmState* vmOf(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kVmKey);
  auto* vm = static_cast<VmState**>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return vm ? *vm : nullptr;
}

// Sets `current` for the duration of host code called from `L`; nothing to do (the common case, and
// the hot one) when `L` is current already.
class CurrentThread {
 public:
  CurrentThread(VmState& vm, lua_State* L) : vm_(vm.current == L ? nullptr : &vm), saved_(vm.current) {
    if (vm_) vm_->current = L;
  }
  ~CurrentThread() {
    if (vm_) vm_->current = saved_;
  }
  CurrentThread(const CurrentThread&) = delete;
  CurrentThread& operator=(const CurrentThread&) = delete;

 private:
  VmState* vm_;
  lua_State* saved_;
};

// Restores the stack top on scope exit: host-side code that pushes never leaves the stack unbalanced.
class StackGuard {
 public:
  explicit StackGuard(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
  ~StackGuard() { lua_settop(L_, top_); }
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;
  int top() const { return top_; }

 private:
  lua_State* L_;
  int top_;
};

// The userdata behind an engine object handle: the identifier, never a pointer, so a destroyed object
// reads as missing. `owned` is set for objects a script created; the handle deletes them when collected.
struct Handle {
  static constexpr std::uint32_t kMagic = 0x4c484f42;  // "LHOB"
  std::uint32_t magic = kMagic;
  engine::ObjectId id;
  engine::Object* owned = nullptr;
  // The VM the handle lives in, for its collection (no registry lookup per collected object).
  VmState* vm = nullptr;
};

inline constexpr int kLuaTypeCdata = 10;  // LuaJIT's type tag for FFI cdata (int64 values)

// The handle at `idx`, or null when the value is not one.
inline Handle* toHandle(lua_State* L, int idx) {
  if (lua_type(L, idx) != LUA_TUSERDATA || lua_objlen(L, idx) != sizeof(Handle)) return nullptr;
  auto* h = static_cast<Handle*>(lua_touserdata(L, idx));
  return h->magic == Handle::kMagic ? h : nullptr;
}

// ---- conversions (convert.cpp) ----

// How well the value at `idx` fits a parameter: < 0 refuses, higher is a closer fit. Never raises.
int fitScore(VmState& vm, lua_State* L, int idx, const engine::TypeRef& type);
// Converts the value at `idx` for a parameter of `type` (or as it is, for null). Throws BindingError
// for values with no host form. Never raises a Lua error.
void toValue(VmState& vm, lua_State* L, int idx, const engine::TypeRef* type, engine::Value& out);
engine::Value toValue(VmState& vm, lua_State* L, int idx);
// Pushes one value.
void pushValue(VmState& vm, lua_State* L, const engine::Value& v);
// Pushes the handle of a live object (one userdata per object while scripts hold it), or nil.
void pushObject(VmState& vm, lua_State* L, engine::ObjectId id, engine::Object* owned = nullptr);
// The kind name of the value at `idx` as messages show it ("number", "Vector3", "Transform", ...).
std::string luaKindName(VmState& vm, lua_State* L, int idx);

// ---- callables (callable.cpp) ----

// A script function held by the host.
engine::CallablePtr makeCallable(const std::shared_ptr<VmState>& vm, lua_State* L, int idx);
// Pushes a host callable; a script function's own callable pushes the function itself.
void pushCallable(VmState& vm, lua_State* L, const engine::CallablePtr& f);
// The host callable behind a function value pushed by pushCallable, or null.
const engine::CallablePtr* hostCallableAt(lua_State* L, int idx);
// Runs the function below `nargs` arguments on the top of L under the traceback handler; on error
// pops everything and reports the error, or, with `error` given, leaves its text there instead.
// Returns the number of results left on the stack, or -1.
int protectedCall(VmState& vm, lua_State* L, int nargs, std::string* error = nullptr);

// ---- binder (binder.cpp) ----

class Binder {
 public:
  Binder(std::shared_ptr<VmState> vm);
  ~Binder();
  Binder(const Binder&) = delete;
  Binder& operator=(const Binder&) = delete;

  // Exposes every script-visible class and every enum of the registry as globals.
  void bindAll(lua_State* L);
  // Pushes the instance metatable for objects of `type` (nearest bound ancestor; a bare one if none).
  void pushInstanceMetatable(lua_State* L, const engine::TypeInfo* type);
  const std::shared_ptr<VmState>& vm() const { return vm_; }

  struct Class;
  struct Overloads;
  struct Field;

 private:
  Class& classFor(const engine::TypeInfo* type);
  void bindClass(lua_State* L, const engine::TypeInfo& type);
  void pushOverloads(lua_State* L, Overloads& ov);

  std::shared_ptr<VmState> vm_;
  std::unordered_map<const engine::TypeInfo*, std::unique_ptr<Class>> classes_;
  std::vector<std::unique_ptr<Overloads>> overloads_;
  std::vector<std::unique_ptr<Field>> fields_;
  std::vector<std::size_t> slots_;  // trampolines taken by this VM
  int bareMetatable_ = LUA_NOREF;
};

}  // namespace script
