// Script functions held by the host, host callables handed to scripts, and protected calls.
#include <cstdio>
#include <exception>
#include <new>

#include "script/lua_state.h"

namespace script {

using engine::CallablePtr;
using engine::Value;

namespace {

// Stack slots every Lua state has free for the host (LUA_MINSTACK) beyond the handler and function.
constexpr int kFreeSlots = 16;

// Numbers, booleans and nil go straight onto the stack; everything else through pushValue.
void pushScalar(VmState& vm, lua_State* L, const Value& v) {
  switch (v.kind()) {
    case engine::ValueKind::Number: lua_pushnumber(L, *v.get<double>()); return;
    case engine::ValueKind::Bool: lua_pushboolean(L, *v.get<bool>()); return;
    case engine::ValueKind::Nil: lua_pushnil(L); return;
    case engine::ValueKind::Int: {
      constexpr std::int64_t kExact = std::int64_t{1} << 53;
      const std::int64_t i = *v.get<std::int64_t>();
      if (i >= -kExact && i <= kExact) {
        lua_pushnumber(L, static_cast<lua_Number>(i));
        return;
      }
      break;
    }
    default: break;
  }
  pushValue(vm, L, v);
}

// Whether the traceback handler is at stack index 1 for a call made now: only on the main stack with
// no function running. Inside a host function called from a script, index 1 is that function's first
// argument, so the handler must be pushed.
bool handlerAtSlot1(const VmState& vm, lua_State* L) {
  lua_Debug ar;
  return L == vm.L && vm.handlerInSlot1 && lua_getstack(L, 0, &ar) == 0;
}

// A script function the host holds: a registry reference released when the last holder drops it.
class LuaCallable final : public engine::Callable {
 public:
  LuaCallable(std::shared_ptr<VmState> vm, int ref) : vm_(std::move(vm)), ref_(ref) {}
  ~LuaCallable() override {
    if (vm_->L) luaL_unref(vm_->current, LUA_REGISTRYINDEX, ref_);
  }

  std::vector<Value> call(std::span<const Value> args) const override {
    std::vector<Value> out;
    run(args, [&](lua_State* L, int first, int n) {
      out.resize(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) toValue(*vm_, L, first + i, nullptr, out[static_cast<std::size_t>(i)]);
      return static_cast<std::size_t>(n);
    });
    return out;
  }

  // The hot path: no allocation for number, boolean and handle values, and only the stack work a
  // hand-written lua_pcall needs. On the main stack the traceback handler waits in slot 1, so the
  // common call (main stack, a few arguments, at most one result) pushes nothing else and is unrolled
  // for its shape; the rest goes the general way.
  bool callInto(std::span<const Value> args, std::span<Value> results) const override {
    return callAny<false>(args, results);
  }
  // The same, with the script's error thrown to the caller instead of reported.
  bool callRaising(std::span<const Value> args, std::span<Value> results) const override {
    return callAny<true>(args, results);
  }

  bool equals(const engine::Callable& other) const override {
    const auto* o = dynamic_cast<const LuaCallable*>(&other);
    if (!o || o->vm_ != vm_) return false;
    if (o->ref_ == ref_) return true;
    if (!vm_->L) return false;
    lua_State* L = vm_->current;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    lua_rawgeti(L, LUA_REGISTRYINDEX, o->ref_);
    const bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same;
  }

  bool alive() const override { return vm_->L != nullptr; }

  // The function's address in its VM: equal wrappers hold the same function.
  std::uintptr_t identity() const override {
    if (!identity_ && vm_->L) {
      lua_State* L = vm_->current;
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
      identity_ = reinterpret_cast<std::uintptr_t>(lua_topointer(L, -1));
      lua_pop(L, 1);
    }
    return identity_;
  }

  const VmState* vm() const { return vm_.get(); }
  int ref() const { return ref_; }

 private:
  template <bool Raise>
  bool callAny(std::span<const Value> args, std::span<Value> results) const {
    VmState& vm = *vm_;
    lua_State* const L = vm.current;  // null once the VM is closed
    if (L && results.size() <= 1 && handlerAtSlot1(vm, L)) {
      switch (args.size() * 2 + results.size()) {
        case 0: return callSmall<0, 0, Raise>(vm, L, args.data(), results.data());
        case 1: return callSmall<0, 1, Raise>(vm, L, args.data(), results.data());
        case 2: return callSmall<1, 0, Raise>(vm, L, args.data(), results.data());
        case 3: return callSmall<1, 1, Raise>(vm, L, args.data(), results.data());
        case 4: return callSmall<2, 0, Raise>(vm, L, args.data(), results.data());
        case 5: return callSmall<2, 1, Raise>(vm, L, args.data(), results.data());
        case 6: return callSmall<3, 0, Raise>(vm, L, args.data(), results.data());
        case 7: return callSmall<3, 1, Raise>(vm, L, args.data(), results.data());
        default: break;
      }
    }
    return callIntoAnyStack<Raise>(args, results);
  }

  // callInto on the main stack with NA arguments and NR (0 or 1) results.
  template <int NA, int NR, bool Raise>
  bool callSmall(VmState& vm, lua_State* L, const Value* args, Value* results) const {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    for (int i = 0; i < NA; ++i) {
      if (const double* d = args[i].get<double>()) lua_pushnumber(L, *d);
      else if (!pushArgument(vm, L, args[i])) {
        lua_settop(L, -(i + 1) - 1);
        return false;
      }
    }
    if (lua_pcall(L, NA, NR, 1) != 0) return failed<Raise>(vm, L, 0);
    if constexpr (NR == 0) {
      return true;
    } else {
      // Numbers come back as numbers here, whole or not (Value compares them by value).
      if (lua_type(L, -1) != LUA_TNUMBER) return takeLastResult(vm, L, results[0]);
      results[0].setNumber(lua_tonumber(L, -1));
      lua_settop(L, -2);
      return true;
    }
  }

  // callInto from a coroutine's stack or from inside a running function (the handler is pushed
  // there), or with many values.
  template <bool Raise>
  [[gnu::noinline]] bool callIntoAnyStack(std::span<const Value> args, std::span<Value> results) const {
    if (!vm_->L) return false;
    VmState& vm = *vm_;
    lua_State* L = vm.current;
    const int nargs = static_cast<int>(args.size());
    const int nres = static_cast<int>(results.size());
    if (nargs + nres > kFreeSlots && !lua_checkstack(L, nargs + nres + 2)) {
      vm.report("script call: Lua stack exhausted");
      return false;
    }
    const bool onMain = handlerAtSlot1(vm, L);
    if (!onMain) lua_rawgeti(L, LUA_REGISTRYINDEX, vm.traceback);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    const int below = onMain ? 0 : 1;  // the pushed handler
    for (int i = 0; i < nargs; ++i) {
      if (!pushArgument(vm, L, args[static_cast<std::size_t>(i)])) {
        lua_settop(L, -(i + 1 + below) - 1);
        return false;
      }
    }
    if (lua_pcall(L, nargs, nres, onMain ? 1 : -(nargs + 2)) != 0) return failed<Raise>(vm, L, below);
    bool ok = true;
    for (int i = 0; i < nres; ++i) {
      const int idx = -nres + i;
      Value& out = results[static_cast<std::size_t>(i)];
      if (lua_type(L, idx) == LUA_TNUMBER) out.setNumber(lua_tonumber(L, idx));
      else ok = takeResult(vm, L, idx, out) && ok;
    }
    lua_settop(L, -(nres + below) - 1);
    return ok;
  }

  // Pushes one argument; false (reported) when it has no script form.
  [[gnu::noinline]] static bool pushArgument(VmState& vm, lua_State* L, const Value& a) {
    try {
      pushScalar(vm, L, a);
      return true;
    } catch (const std::exception& e) {
      vm.report(std::string("script call: ") + e.what());
      return false;
    }
  }

  // Converts a result that is not a plain number; false (reported) when it has no host form.
  [[gnu::noinline]] static bool takeResult(VmState& vm, lua_State* L, int idx, Value& out) {
    try {
      toValue(vm, L, idx, nullptr, out);
      return true;
    } catch (const std::exception& e) {
      vm.report(std::string("script result: ") + e.what());
      return false;
    }
  }

  // takeResult for the one result on top of L, which it pops.
  [[gnu::noinline]] static bool takeLastResult(VmState& vm, lua_State* L, Value& out) {
    const bool ok = takeResult(vm, L, -1, out);
    lua_settop(L, -2);
    return ok;
  }

  // Pops the error (with its traceback) on top of L and `below` slots under it, then reports it, or
  // throws it to the caller. Lua's own frames have returned by then, so the exception crosses none.
  template <bool Raise>
  [[gnu::noinline, gnu::cold]] static bool failed(VmState& vm, lua_State* L, int below) {
    const char* msg = lua_tostring(L, -1);
    std::string text = msg ? msg : "script error";
    lua_settop(L, -(1 + below) - 1);
    if constexpr (Raise) throw engine::ScriptError(text);
    vm.report(std::move(text));
    return false;
  }

  // Calls under the traceback handler and hands the results to `take`; an error is reported and
  // yields no results. Nothing escapes: the host goes on.
  template <class Take>
  std::size_t run(std::span<const Value> args, Take&& take) const {
    if (!vm_->L) return 0;
    lua_State* L = vm_->current;
    StackGuard guard(L);
    try {
      if (!lua_checkstack(L, static_cast<int>(args.size()) + 3)) {
        vm_->report("script call: Lua stack exhausted");
        return 0;
      }
      lua_rawgeti(L, LUA_REGISTRYINDEX, vm_->traceback);
      const int handler = lua_gettop(L);
      lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
      for (const Value& a : args) pushValue(*vm_, L, a);
      if (lua_pcall(L, static_cast<int>(args.size()), LUA_MULTRET, handler) != 0) {
        const char* msg = lua_tostring(L, -1);
        vm_->report(msg ? msg : "script error");
        return 0;
      }
      return take(L, handler + 1, lua_gettop(L) - handler);
    } catch (const std::exception& e) {
      vm_->report(std::string("script call: ") + e.what());
      return 0;
    }
  }

  std::shared_ptr<VmState> vm_;
  // Read once, on first use.
  mutable std::uintptr_t identity_ = 0;
  int ref_;
};

constexpr const char* kHostCallableMeta = "luahost.callable";
constexpr std::size_t kMessageSize = 1024;

int raise(lua_State* L, const char* message) {
  luaL_where(L, 1);
  lua_pushstring(L, message);
  lua_concat(L, 2);
  return lua_error(L);
}

// Calls the host callable in upvalue 1 with the script's arguments; returns its results.
int callHost(lua_State* L, char* message) noexcept {
  try {
    VmState* vm = vmOf(L);
    const auto* f = static_cast<const CallablePtr*>(lua_touserdata(L, lua_upvalueindex(1)));
    CurrentThread current(*vm, L);
    const int n = lua_gettop(L);
    std::vector<Value> args(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) toValue(*vm, L, i + 1, nullptr, args[static_cast<std::size_t>(i)]);
    std::vector<Value> results = (*f)->call(args);
    if (!lua_checkstack(L, static_cast<int>(results.size()) + 1)) throw engine::BindingError("too many results");
    for (const Value& r : results) pushValue(*vm, L, r);
    return static_cast<int>(results.size());
  } catch (const std::exception& e) {
    std::snprintf(message, kMessageSize, "host function: %s", e.what());
    return -1;
  }
}

int hostCallableThunk(lua_State* L) {
  char message[kMessageSize];
  const int n = callHost(L, message);
  if (n >= 0) return n;
  return raise(L, message);
}

int hostCallableGc(lua_State* L) {
  auto* f = static_cast<CallablePtr*>(lua_touserdata(L, 1));
  CurrentThread current(*vmOf(L), L);
  f->~CallablePtr();
  return 0;
}

}  // namespace

CallablePtr makeCallable(const std::shared_ptr<VmState>& vm, lua_State* L, int idx) {
  lua_pushvalue(L, idx);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  return std::make_shared<LuaCallable>(vm, ref);
}

void pushCallable(VmState& vm, lua_State* L, const CallablePtr& f) {
  if (!f) {
    lua_pushnil(L);
    return;
  }
  if (const auto* lf = dynamic_cast<const LuaCallable*>(f.get()); lf && lf->vm() == &vm) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, lf->ref());
    return;
  }
  void* block = lua_newuserdata(L, sizeof(CallablePtr));
  new (block) CallablePtr(f);
  if (luaL_newmetatable(L, kHostCallableMeta)) {
    lua_pushcfunction(L, hostCallableGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  lua_pushcclosure(L, hostCallableThunk, 1);
}

const CallablePtr* hostCallableAt(lua_State* L, int idx) {
  if (lua_tocfunction(L, idx) != hostCallableThunk) return nullptr;
  if (!lua_getupvalue(L, idx, 1)) return nullptr;
  const auto* f = static_cast<const CallablePtr*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return f;
}

int protectedCall(VmState& vm, lua_State* L, int nargs, std::string* error) {
  const int base = lua_gettop(L) - nargs;  // the function's slot
  lua_rawgeti(L, LUA_REGISTRYINDEX, vm.traceback);
  lua_insert(L, base);
  if (lua_pcall(L, nargs, LUA_MULTRET, base) != 0) {
    const char* msg = lua_tostring(L, -1);
    std::string text = msg ? msg : "script error";
    lua_settop(L, base - 1);
    if (error) *error = std::move(text);
    else vm.report(std::move(text));
    return -1;
  }
  lua_remove(L, base);
  return lua_gettop(L) - (base - 1);
}

}  // namespace script
