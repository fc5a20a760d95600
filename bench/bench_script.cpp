// The binding layer against hand-written Lua C API code, measured in the same run:
//   static call with two numbers        vs a lua_CFunction
//   instance method with its type check vs luaL_checkudata code
//   property read                       vs an __index lua_CFunction using luaL_checkudata
//   host -> script protected call       vs lua_pcall of a function held by reference
//   method taking a 32-byte text        vs luaL_checklstring code building the same std::string
//   method taking another object        vs two luaL_checkudata
//   constructing and collecting objects vs a userdata with its __gc
//   field write                         vs a __newindex lua_CFunction using luaL_checkudata
// Each case runs kCalls calls per iteration; the ratio is of iteration times. A global operator new
// counter shows the host allocates nothing per call on our paths.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "bench/support/compare.h"
#include "bench/support/lua_loop.h"
#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "script/vm.h"

namespace {

std::atomic<std::uint64_t> gAllocations{0};

}  // namespace

// Out of line, so the compiler does not pair the malloc inside one with the free inside the other.
[[gnu::noinline]] void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t n) { return operator new(n); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kCalls = 1000;

// ---- the bound side ----

struct MathKind {
  static double Add(double a, double b) { return a + b; }
  static void bind(engine::TypeRegistry::Builder<MathKind>& c) {
    c.script();
    c.staticMethod("Add", &MathKind::Add);
  }
};

// What a host operation taking a text does with it; out of line and shared by both sides, so that
// only the way the text gets there differs.
[[gnu::noinline]] double measure(double x, const std::string& text) { return x + static_cast<double>(text.size()); }

class Point : public engine::Object {
 public:
  double x = 1.5;
  double Add(double d) const { return x + d; }
  double Measure(const std::string& text) const { return measure(x, text); }
  double Gap(Point* other) const { return other ? x - other->x : 0; }
  double getX() const { return x; }
  void setX(double v) { x = v; }
  static void bind(engine::TypeRegistry::Builder<Point>& c) {
    c.script();
    c.method("Add", &Point::Add);
    c.method("Measure", &Point::Measure);
    c.method("Gap", &Point::Gap);
    c.property("x", &Point::getX, &Point::setX);
  }
};

// ---- the hand-written side ----

struct RawPoint {
  double x = 1.5;
};

int rawGc(lua_State* L) {
  static_cast<RawPoint*>(lua_touserdata(L, 1))->~RawPoint();
  return 0;
}

int rawPointMeasure(lua_State* L) {
  auto* p = static_cast<RawPoint*>(luaL_checkudata(L, 1, "RawPoint"));
  std::size_t length = 0;
  const char* text = luaL_checklstring(L, 2, &length);
  lua_pushnumber(L, measure(p->x, std::string(text, length)));
  return 1;
}

int rawPointGap(lua_State* L) {
  auto* p = static_cast<RawPoint*>(luaL_checkudata(L, 1, "RawPoint"));
  auto* q = static_cast<RawPoint*>(luaL_checkudata(L, 2, "RawPoint"));
  lua_pushnumber(L, p->x - q->x);
  return 1;
}

int rawPropNewIndex(lua_State* L) {
  auto* p = static_cast<RawPoint*>(luaL_checkudata(L, 1, "RawProp"));
  const char* key = luaL_checkstring(L, 2);
  if (std::strcmp(key, "x") == 0) {
    p->x = luaL_checknumber(L, 3);
    return 0;
  }
  return luaL_error(L, "no field %s", key);
}

int rawAdd(lua_State* L) {
  lua_pushnumber(L, luaL_checknumber(L, 1) + luaL_checknumber(L, 2));
  return 1;
}

int rawNew(lua_State* L) {
  new (lua_newuserdata(L, sizeof(RawPoint))) RawPoint;
  luaL_getmetatable(L, "RawPoint");
  lua_setmetatable(L, -2);
  return 1;
}

int rawPointAdd(lua_State* L) {
  auto* p = static_cast<RawPoint*>(luaL_checkudata(L, 1, "RawPoint"));
  lua_pushnumber(L, p->x + luaL_checknumber(L, 2));
  return 1;
}

int rawNewProp(lua_State* L) {
  new (lua_newuserdata(L, sizeof(RawPoint))) RawPoint;
  luaL_getmetatable(L, "RawProp");
  lua_setmetatable(L, -2);
  return 1;
}

int rawPropIndex(lua_State* L) {
  auto* p = static_cast<RawPoint*>(luaL_checkudata(L, 1, "RawProp"));
  const char* key = luaL_checkstring(L, 2);
  if (std::strcmp(key, "x") == 0) {
    lua_pushnumber(L, p->x);
    return 1;
  }
  return 0;
}

void installRaw(lua_State* L) {
  luaL_newmetatable(L, "RawPoint");
  lua_newtable(L);
  lua_pushcfunction(L, rawPointAdd);
  lua_setfield(L, -2, "Add");
  lua_pushcfunction(L, rawPointMeasure);
  lua_setfield(L, -2, "Measure");
  lua_pushcfunction(L, rawPointGap);
  lua_setfield(L, -2, "Gap");
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, rawGc);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);
  luaL_newmetatable(L, "RawProp");
  lua_pushcfunction(L, rawPropIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, rawPropNewIndex);
  lua_setfield(L, -2, "__newindex");
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushcfunction(L, rawAdd);
  lua_setfield(L, -2, "Add");
  lua_pushcfunction(L, rawNew);
  lua_setfield(L, -2, "NewPoint");
  lua_pushcfunction(L, rawNewProp);
  lua_setfield(L, -2, "NewProp");
  lua_setglobal(L, "raw");
}

constexpr const char* kLoops = R"lua(
  local BoundAdd, RawAdd = bench.Math.Add, raw.Add
  local bp, rp, rq = bench.Point.New(), raw.NewPoint(), raw.NewProp()
  local bo, ro = bench.Point.New(), raw.NewPoint()
  -- Built at run time, as a game's texts are: an interned constant would be no different, but it
  -- keeps the loops honest.
  local text32 = string.rep("abcdefgh", 4)
  loops = {
    staticOurs = function(n) local s = 0 for _ = 1, n do s = BoundAdd(s, 1) end return s end,
    staticPeer = function(n) local s = 0 for _ = 1, n do s = RawAdd(s, 1) end return s end,
    methodOurs = function(n) local s = 0 for _ = 1, n do s = s + bp:Add(1) end return s end,
    methodPeer = function(n) local s = 0 for _ = 1, n do s = s + rp:Add(1) end return s end,
    propertyOurs = function(n) local s = 0 for _ = 1, n do s = s + bp.x end return s end,
    propertyPeer = function(n) local s = 0 for _ = 1, n do s = s + rq.x end return s end,
    textOurs = function(n) local s = 0 for _ = 1, n do s = s + bp:Measure(text32) end return s end,
    textPeer = function(n) local s = 0 for _ = 1, n do s = s + rp:Measure(text32) end return s end,
    objectOurs = function(n) local s = 0 for _ = 1, n do s = s + bp:Gap(bo) end return s end,
    objectPeer = function(n) local s = 0 for _ = 1, n do s = s + rp:Gap(ro) end return s end,
    -- Every object made is dropped at once: the collector's work is part of what is timed.
    newOurs = function(n) local New = bench.Point.New for _ = 1, n do local p = New() end return n end,
    newPeer = function(n) local New = raw.NewPoint for _ = 1, n do local p = New() end return n end,
    writeOurs = function(n) for i = 1, n do bp.x = i end return n end,
    writePeer = function(n) for i = 1, n do rq.x = i end return n end,
  }
  function target(a, b) return a + b end
)lua";

// One VM for the whole run, with both sides installed.
struct Fixture {
  Fixture() {
    engine::registry().add<MathKind>("bench.Math");
    engine::registry().add<Point>("bench.Point");
    vm = std::make_unique<script::Vm>();
    installRaw(vm->state());
    if (!vm->doString(kLoops, "bench")) std::abort();
    L = vm->state();
  }
  std::unique_ptr<script::Vm> vm;
  lua_State* L = nullptr;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void reportAllocations(benchmark::State& state, std::uint64_t before) {
  const double calls = static_cast<double>(state.iterations()) * kCalls;
  state.counters["allocs/call"] = static_cast<double>(gAllocations.load() - before) / calls;
}

// Runs loops[name](kCalls) once per iteration.
void runLoop(benchmark::State& state, const char* name) {
  const std::uint64_t before = gAllocations.load();
  bench_support::runLuaLoop(state, fixture().L, name, kCalls);
  reportAllocations(state, before);
}

void BM_StaticCall_Bound(benchmark::State& s) { runLoop(s, "staticOurs"); }
void BM_StaticCall_CFunction(benchmark::State& s) { runLoop(s, "staticPeer"); }
void BM_MethodCall_Bound(benchmark::State& s) { runLoop(s, "methodOurs"); }
void BM_MethodCall_CheckUdata(benchmark::State& s) { runLoop(s, "methodPeer"); }
void BM_PropertyRead_Bound(benchmark::State& s) { runLoop(s, "propertyOurs"); }
void BM_PropertyRead_CheckUdata(benchmark::State& s) { runLoop(s, "propertyPeer"); }

void BM_TextArgument_Bound(benchmark::State& s) { runLoop(s, "textOurs"); }
void BM_TextArgument_CheckLString(benchmark::State& s) { runLoop(s, "textPeer"); }
void BM_ObjectArgument_Bound(benchmark::State& s) { runLoop(s, "objectOurs"); }
void BM_ObjectArgument_CheckUdata(benchmark::State& s) { runLoop(s, "objectPeer"); }
void BM_ConstructCollect_Bound(benchmark::State& s) { runLoop(s, "newOurs"); }
void BM_ConstructCollect_Userdata(benchmark::State& s) { runLoop(s, "newPeer"); }
void BM_FieldWrite_Bound(benchmark::State& s) { runLoop(s, "writeOurs"); }
void BM_FieldWrite_CheckUdata(benchmark::State& s) { runLoop(s, "writePeer"); }

void BM_CallIntoScript_Callable(benchmark::State& state) {
  engine::CallablePtr f = fixture().vm->function("target");
  const engine::Value args[] = {engine::Value(1.0), engine::Value(2.0)};
  engine::Value result[1];
  double sum = 0;
  const std::uint64_t before = gAllocations.load();
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      f->callInto(args, result);
      sum += result[0].asNumber();
    }
  }
  benchmark::DoNotOptimize(sum);
  reportAllocations(state, before);
}

// The hand-written call, as host code would have it: a function of its own, like the callable it is
// compared with (which lives in the script library). Inlined into the timing loop it would measure
// less than any host could call.
[[gnu::noinline]] double rawCall(lua_State* L, int ref, double a, double b) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
  lua_pushnumber(L, a);
  lua_pushnumber(L, b);
  if (lua_pcall(L, 2, 1, 0) != 0) std::abort();
  const double r = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return r;
}

void BM_CallIntoScript_RawPcall(benchmark::State& state) {
  lua_State* L = fixture().L;
  lua_getglobal(L, "target");
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  double sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) sum += rawCall(L, ref, 1.0, 2.0);
  }
  benchmark::DoNotOptimize(sum);
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

BENCHMARK(BM_StaticCall_Bound);
BENCHMARK(BM_StaticCall_CFunction);
BENCHMARK(BM_MethodCall_Bound);
BENCHMARK(BM_MethodCall_CheckUdata);
BENCHMARK(BM_PropertyRead_Bound);
BENCHMARK(BM_PropertyRead_CheckUdata);
BENCHMARK(BM_TextArgument_Bound);
BENCHMARK(BM_TextArgument_CheckLString);
BENCHMARK(BM_ObjectArgument_Bound);
BENCHMARK(BM_ObjectArgument_CheckUdata);
BENCHMARK(BM_ConstructCollect_Bound);
BENCHMARK(BM_ConstructCollect_Userdata);
BENCHMARK(BM_FieldWrite_Bound);
BENCHMARK(BM_FieldWrite_CheckUdata);
BENCHMARK(BM_CallIntoScript_Callable);
BENCHMARK(BM_CallIntoScript_RawPcall);

}  // namespace

int main(int argc, char** argv) {
  bench::compare("script_static_call", "BM_StaticCall_Bound", "BM_StaticCall_CFunction", "<=", 1.3);
  bench::compare("script_method_call", "BM_MethodCall_Bound", "BM_MethodCall_CheckUdata", "<=", 1.2);
  bench::compare("script_property_read", "BM_PropertyRead_Bound", "BM_PropertyRead_CheckUdata", "<=", 1.2);
  bench::compare("script_text_argument", "BM_TextArgument_Bound", "BM_TextArgument_CheckLString", "<=", 1.5);
  bench::compare("script_object_argument", "BM_ObjectArgument_Bound", "BM_ObjectArgument_CheckUdata", "<=", 1.5);
  bench::compare("script_construct_and_collect", "BM_ConstructCollect_Bound", "BM_ConstructCollect_Userdata", "<=",
                 2.0);
  bench::compare("script_field_write", "BM_FieldWrite_Bound", "BM_FieldWrite_CheckUdata", "<=", 1.1);
  bench::compare("script_protected_call", "BM_CallIntoScript_Callable", "BM_CallIntoScript_RawPcall", "<=", 1.3);
  fixture();
  return bench::runWithComparisons(argc, argv);
}
