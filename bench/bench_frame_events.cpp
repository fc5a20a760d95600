// Cost of the named-event bus: dispatching to one host listener, with the same name or names in
// turn, must stay within a small factor of calling the same std::function directly (the name lookup
// is the only extra work); adding and removing many listeners of one name must grow as N log N.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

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

// The names a game's bus really sees in turn (progress, per-frame and UI events), one listener
// each: every dispatch looks its name up, rather than meeting the name it saw last.
void BM_DispatchAlternatingNames(benchmark::State& state) {
  frame::registerFrameTypes();
  engine::World world(std::make_unique<engine::FixedClock>(1.0 / 60));
  frame::EventManager bus;
  const std::string_view names[] = {"DownloadZIPProgress", "ProgressGrow", "Loading", "ShowTips"};
  for (const char* other : {"DownloadZIP", "UpdateTipsSelect", "SceneUpdate", "LateUpdate"})
    bus.addListener(other, frame::ManyParamsAction(&onEvent));
  Sink sink;
  for (const std::string_view name : names) bus.addListener(name, frame::ManyParamsAction::member<&Sink::on>(&sink));
  const engine::ValueList values{42};
  std::size_t i = 0;
  for (auto _ : state) bus.Dispatch(names[i++ & 3], values);
  benchmark::DoNotOptimize(sink.got);
}

// Adding N listeners to one name (N objects listening with the same member function), then
// removing them in the order they came: the bus must find each without walking the others.
void BM_AddThenRemoveListeners(benchmark::State& state) {
  frame::registerFrameTypes();
  engine::World world(std::make_unique<engine::FixedClock>(1.0 / 60));
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<Sink> sinks(n);
  std::vector<frame::ManyParamsAction> listeners;
  listeners.reserve(n);
  for (Sink& sink : sinks) listeners.push_back(frame::ManyParamsAction::member<&Sink::on>(&sink));
  for (auto _ : state) {
    frame::EventManager bus;
    for (const auto& l : listeners) bus.addListener("ShowTips", l);
    if (bus.listenerCount("ShowTips") != n) state.SkipWithError("a listener was lost");
    for (const auto& l : listeners) bus.removeListener("ShowTips", l);
    if (bus.listenerCount("ShowTips") != 0) state.SkipWithError("a listener was left");
  }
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

// The goal for many listeners is a time, not a ratio: the best of five runs at 30 000, against 30 ms
// (a bus walking its list for each add and remove takes over a second). The 3 000 and 30 000 runs
// above show the growth.
void reportAddRemove() {
  const std::size_t n = 30000;
  std::vector<Sink> sinks(n);
  std::vector<frame::ManyParamsAction> listeners;
  for (Sink& sink : sinks) listeners.push_back(frame::ManyParamsAction::member<&Sink::on>(&sink));
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    frame::EventManager bus;
    for (const auto& l : listeners) bus.addListener("ShowTips", l);
    for (const auto& l : listeners) bus.removeListener("ShowTips", l);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  std::printf("event_add_remove_30000_listeners_on_one_name: %.2f ms (goal <= 30 ms)%s\n", best,
              best <= 30 ? "" : "  MISSED");
}

BENCHMARK(BM_DispatchOneHostListener);
BENCHMARK(BM_DispatchOneScriptListener);
BENCHMARK(BM_RawPcallOfTheListener);
BENCHMARK(BM_DispatchAlternatingNames);
BENCHMARK(BM_DirectStdFunction);
BENCHMARK(BM_AddThenRemoveListeners)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench::compare("event_dispatch_one_host_listener", "BM_DispatchOneHostListener", "BM_DirectStdFunction", "<=", 3.0);
  bench::compare("event_dispatch_one_script_listener", "BM_DispatchOneScriptListener", "BM_RawPcallOfTheListener", "<=", 1.5);
  bench::compare("event_dispatch_alternating_names", "BM_DispatchAlternatingNames", "BM_DirectStdFunction", "<=", 3.0);
  const int status = bench::runWithComparisons(argc, argv);
  reportAddRemove();
  return status;
}
