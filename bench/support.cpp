#include "bench/support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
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

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

Rig::Rig(sim::ChipId chip, sim::RunMode mode)
    : m_machine(chip), m_pHost(m_machine.StartHost(sim::HostKind::D3d11, m_library.Exports())) {
  GetKernel().GetScheduler().SetRunMode(mode);
}

double TimeOf(const std::function<void()>& work) {
  constexpr int kRuns = 10;
  double shortest = std::numeric_limits<double>::infinity();
  for (int run = 0; run < kRuns; ++run) {
    const Clock::time_point start = Clock::now();
    work();
    shortest = std::min(shortest, SecondsSince(start));
  }
  return shortest;
}

void MeasureAgainst(benchmark::State& state, double referenceSeconds, const std::function<void()>& frame) {
  const uint64_t allocationsBefore = g_allocations;
  const Clock::time_point start = Clock::now();
  for ([[maybe_unused]] auto iteration : state) frame();

  const auto frames = static_cast<double>(state.iterations());
  state.counters["ratio"] = SecondsSince(start) / frames / referenceSeconds;
  state.counters["allocations/frame"] = static_cast<double>(g_allocations - allocationsBefore) / frames;
  state.counters["reference_ms"] = referenceSeconds * 1000;
}

}  // namespace zyl::bench

BENCHMARK_MAIN();
