// Cost of the named-event bus: dispatching to one host listener must stay within a small factor of
// calling the same std::function directly (the name lookup is the only extra work).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "bench/support/compare.h"
#include "engine/core/clock.h"
#include "engine/core/value.h"
#include "engine/core/world.h"
#include "frame/event_manager.h"
#include "frame/frame_types.h"
#include "script/vm.h"

#include <lua.hpp>

namespace {

long received = 0;

void onEvent(const engine::ValueList& values) { received += static_cast<long>(values.size()); }

// The usual host listener: a member function of the object that listens.
struct Sink {
  long got = 0;
  void on(const engine::ValueList& values) { got += static_cast<long>(values.size()); }
};

void BM_DispatchOneHostListener(benchmark::State& state) {
  frame::registerFrameTypes();
  engine::World world(std::make_unique<engine::FixedClock>(1.0 / 60));
  frame::EventManager bus;
  // A few other names, so the lookup is not in an empty table.
  for (const char* other : {"Loading", "ProgressGrow", "DownloadZIP", "ShowTips", "UpdateTipsSelect"})
    bus.addListener(other, frame::ManyParamsAction(&onEvent));
  Sink sink;
  bus.addListener("DownloadZIPProgress", frame::ManyParamsAction::member<&Sink::on>(&sink));
  const engine::ValueList values{42};
  for (auto _ : state) bus.Dispatch("DownloadZIPProgress", values);
  benchmark::DoNotOptimize(sink.got);
}

// Two names in turn: every dispatch pays the full hash lookup.
void BM_DispatchAlternatingNames(benchmark::State& state) {
  frame::registerFrameTypes();
  engine::World world(std::make_unique<engine::FixedClock>(1.0 / 60));
  frame::EventManager bus;
  for (const char* other : {"Loading", "ProgressGrow", "DownloadZIP", "ShowTips", "UpdateTipsSelect"})
    bus.addListener(other, frame::ManyParamsAction(&onEvent));
  bus.addListener("DownloadZIPProgress", frame::ManyParamsAction(&onEvent));
  const engine::ValueList values{42};
  for (auto _ : state) {
    bus.Dispatch("DownloadZIPProgress", values);
    bus.Dispatch("ProgressGrow", values);
  }
  state.SetItemsProcessed(state.iterations() * 2);
  benchmark::DoNotOptimize(received);
}

void BM_DirectStdFunction(benchmark::State& state) {
  Sink sink;
  std::function<void(const engine::ValueList&)> f = [&sink](const engine::ValueList& v) { sink.on(v); };
  // Keep the compiler from seeing through the std::function.
  benchmark::DoNotOptimize(f);
  const engine::ValueList values{42};
  for (auto _ : state) {
    f(values);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(sink.got);
}

// A script listener: the bus hands the values to a Lua function through the binding layer.
const char* kListener = "sink = 0\nfunction onEvent(v) sink = sink + v end\n";

void BM_DispatchOneScriptListener(benchmark::State& state) {
  frame::registerFrameTypes();
  engine::World world(std::make_unique<engine::FixedClock>(1.0 / 60));
  script::Vm vm;
  vm.doString(kListener);
  frame::EventManager bus;
  for (const char* other : {"Loading", "ProgressGrow", "DownloadZIP", "ShowTips", "UpdateTipsSelect"})
    bus.addListener(other, frame::ManyParamsAction(&onEvent));
  bus.addListener("DownloadZIPProgress", frame::ManyParamsAction(vm.function("onEvent")));
  const engine::ValueList values{42};
  for (auto _ : state) bus.Dispatch("DownloadZIPProgress", values);
}

// The reference: a protected call of the same Lua function held by reference, with the same value.
void BM_RawPcallOfTheListener(benchmark::State& state) {
  engine::World world(std::make_unique<engine::FixedClock>(1.0 / 60));
  script::Vm vm;
  vm.doString(kListener);
  lua_State* L = vm.state();
  lua_getglobal(L, "onEvent");
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnumber(L, 42);
    if (lua_pcall(L, 1, 0, 0) != 0) std::abort();
  }
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

BENCHMARK(BM_DispatchOneHostListener);
BENCHMARK(BM_DispatchOneScriptListener);
BENCHMARK(BM_RawPcallOfTheListener);
BENCHMARK(BM_DispatchAlternatingNames);
BENCHMARK(BM_DirectStdFunction);

}  // namespace

int main(int argc, char** argv) {
  bench::compare("event_dispatch_one_host_listener", "BM_DispatchOneHostListener", "BM_DirectStdFunction", "<=", 3.0);
  bench::compare("event_dispatch_one_script_listener", "BM_DispatchOneScriptListener", "BM_RawPcallOfTheListener", "<=", 1.5);
  return bench::runWithComparisons(argc, argv);
}
