// Counts every allocation of the process, so a benchmark can show a loop allocates nothing. Include
// it in exactly one file of a benchmark program: it replaces the global operator new and delete.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench_support {
inline std::atomic<long> allocationCount{0};
// Allocations so far.
inline long allocations() { return allocationCount.load(std::memory_order_relaxed); }

// Runs `frame` once per benchmark iteration and reports the allocations per frame as the
// "allocs_per_frame" counter; returns how many frames ran.
template <class Frame>
long framesCountingAllocations(benchmark::State& state, Frame&& frame) {
  long frames = 0;
  const long before = allocations();
  for (auto _ : state) {
    frame();
    ++frames;
  }
  const long allocs = allocations() - before;
  state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0.0;
  return frames;
}
}  // namespace bench_support

// GCC cannot see that these deletes pair with the news below.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  bench_support::allocationCount.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
