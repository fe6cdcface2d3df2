#include "bench/support.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <new>

namespace {

std::atomic<uint64_t> g_allocations;

}  // namespace

// These serve the loaded driver too.
[[gnu::noinline]] void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* pMemory = std::malloc(std::max<size_t>(size, 1))) return pMemory;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* pMemory) noexcept { std::free(pMemory); }
[[gnu::noinline]] void operator delete(void* pMemory, size_t) noexcept { std::free(pMemory); }

namespace zyl::bench {
namespace {

// CPU clocks, so that waiting for a core on a busy machine does not count.
double Seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double HeapBytes() {
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<double>(heap.uordblks + heap.hblkhd);
}

}  // namespace

Rig::Rig(sim::ChipId chip, sim::RunMode mode)
    : m_machine(chip), m_pHost(m_machine.StartHost(sim::HostKind::D3d11, m_library.Exports())) {
  GetKernel().GetScheduler().SetRunMode(mode);
}

double TimeOf(const std::function<void()>& work) {
  constexpr int kRuns = 10;
  double shortest = std::numeric_limits<double>::infinity();
  for (int run = 0; run < kRuns; ++run) {
    const double start = Seconds(CLOCK_THREAD_CPUTIME_ID);
    work();
    shortest = std::min(shortest, Seconds(CLOCK_THREAD_CPUTIME_ID) - start);
  }
  return shortest;
}

void MeasureAgainst(benchmark::State& state, const Aim& aim, const std::function<void()>& frame) {
  const clockid_t clock = aim.cores == 1 ? CLOCK_THREAD_CPUTIME_ID : CLOCK_PROCESS_CPUTIME_ID;
  const benchmark::IterationCount firstHalf = state.max_iterations / 2;
  const uint64_t allocationsBefore = g_allocations;
  const double heapBefore = HeapBytes();

  const double start = Seconds(clock);
  double middle = start;
  for (benchmark::IterationCount done = 0; state.KeepRunning(); ++done) {
    if (done == firstHalf) middle = Seconds(clock);
    frame();
  }
  const double end = Seconds(clock);
  const double heapGrowth = HeapBytes() - heapBefore;
  const auto allocations = static_cast<double>(g_allocations - allocationsBefore);

  const auto frames = static_cast<double>(state.iterations());
  const double ratio = (end - start) / frames / aim.cores / aim.referenceSeconds;
  state.counters["ratio"] = ratio;
  state.counters["aim"] = aim.ratio;
  state.counters["reference_ms"] = aim.referenceSeconds * 1000;
  state.counters["drift"] = (end - middle) / (middle - start);
  state.counters["heap_growth"] = heapGrowth;
  state.counters["allocations/frame"] = allocations / frames;
  state.SetLabel(ratio <= aim.ratio ? "met" : "missed");
}

void OnEachLineage(benchmark::internal::Benchmark* pBenchmark) {
  pBenchmark->ArgNames({"family", "revision"})->Args({110, 20})->Args({142, 1})->Args({143, 40});
}

sim::ChipId ChipOf(const benchmark::State& state) {
  return {static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1))};
}

}  // namespace zyl::bench

BENCHMARK_MAIN();
