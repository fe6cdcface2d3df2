/*
 * Counts heap allocations through its own operator new and measures benchmark frames against a
 * reference time. A benchmark builds a Rig, often through BlitRun, which runs warm-up frames so
 * that one-time work is done before measuring. MeasureDriver counts new video memory around
 * MeasureAgainst, which first runs a few frames with allocation tracing on, then times the
 * benchmark loop and fills in the counters. The two stages talk to operator new through
 * process-wide atomics, so the figures are differences between readings and not the totals
 * themselves.
 */
#include "bench/support.h"

#include <execinfo.h>
#include <link.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <new>
#include <string_view>

#include "sim/media/reference_filters.h"
#include "sim/media/reference_scaler.h"

namespace {

std::atomic<uint64_t> g_allocations;

// While set, each allocation is traced to the code that asked for it: the first caller outside the C and C++
// runtimes and the platform library, which is the driver's when it lies in the loaded library.
std::atomic<bool> g_attributing;
std::atomic<uint64_t> g_driverAllocations;

// Starts out empty, with begin above end, so a library that is not loaded contains no address and
// the first segment found sets both bounds.
struct CodeRange {
  uintptr_t begin = UINTPTR_MAX, end = 0;
  bool Contains(uintptr_t address) const { return address >= begin && address < end; }
};
struct LoadedCode {
  CodeRange driver, runtimes[4];
};

LoadedCode FindLoadedCode() {
  LoadedCode code;
  dl_iterate_phdr(
      [](dl_phdr_info* pInfo, size_t, void* pCode) {
        const std::string_view name = pInfo->dlpi_name;
        auto& loaded = *static_cast<LoadedCode*>(pCode);
        // The dot after each name matters: "libzyl." does not match libzyl_platform, which belongs
        // to the runtimes.
        CodeRange* pRange = name.find("libzyl.") != std::string_view::npos            ? &loaded.driver
                            : name.find("libstdc++.") != std::string_view::npos       ? &loaded.runtimes[0]
                            : name.find("libc.") != std::string_view::npos            ? &loaded.runtimes[1]
                            : name.find("libgcc_s.") != std::string_view::npos        ? &loaded.runtimes[2]
                            : name.find("libzyl_platform.") != std::string_view::npos ? &loaded.runtimes[3]
                                                                                      : nullptr;
        // Zero tells dl_iterate_phdr to go on to the next object; any other value would end the
        // walk.
        if (!pRange) return 0;
        for (int i = 0; i < pInfo->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = pInfo->dlpi_phdr[i];
          // Return addresses lie in executable segments, so data segments are left out.
          if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
          pRange->begin = std::min<uintptr_t>(pRange->begin, pInfo->dlpi_addr + segment.p_vaddr);
          pRange->end = std::max<uintptr_t>(pRange->end, pInfo->dlpi_addr + segment.p_vaddr + segment.p_memsz);
        }
        return 0;
      },
      &code);
  return code;
}

// Found again for each traced run, since each benchmark loads the driver anew.
LoadedCode g_code;

// Both are inlined into operator new, so that the first caller is the second frame.
[[gnu::always_inline]] inline void Attribute() {
  void* callers[16];
  const int depth = backtrace(callers, 16);
  // The first caller outside the runtimes settles it. With libstdc++, then the driver, then this
  // program on the stack, the driver is charged; with this program nearest, nothing is, even if
  // the driver is further up.
  for (int i = 1; i < depth; ++i) {  // past this program's operator new
    const auto address = reinterpret_cast<uintptr_t>(callers[i]);
    if (std::ranges::any_of(g_code.runtimes, [address](const CodeRange& range) { return range.Contains(address); }))
      continue;
    if (g_code.driver.Contains(address)) g_driverAllocations.fetch_add(1, std::memory_order_relaxed);
    return;
  }
}

}  // namespace

namespace {

[[gnu::always_inline]] inline void* Allocate(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (g_attributing.load(std::memory_order_relaxed)) {
    g_attributing = false;  // the unwinder may allocate
    Attribute();
    g_attributing = true;
  }
  // malloc may answer a size of zero with null, which operator new would take for failure, so at
  // least one byte is asked for.
  return std::malloc(std::max<size_t>(size, 1));
}

}  // namespace

// These serve the loaded driver and the platform library too.
[[gnu::noinline]] void* operator new(size_t size) {
  if (void* pMemory = Allocate(size)) return pMemory;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// Has to stay paired with the malloc in Allocate.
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

// Adds the blocks that malloc maps separately, which the count of bytes in use in the arenas
// leaves out.
double HeapBytes() {
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<double>(heap.uordblks + heap.hblkhd);
}

}  // namespace

// Start uses m_machine and m_library while m_pHost is being initialised, so both must be declared
// before m_pHost.
Rig::Rig(sim::ChipId chip, sim::RunMode mode, const Settings& settings) : m_machine(chip), m_pHost(Start(settings)) {
  GetKernel().GetScheduler().SetRunMode(mode);
}

std::unique_ptr<sim::Host> Rig::Start(const Settings& settings) {
  for (const auto& [name, value] : settings) m_machine.Set(name, value);
  return m_machine.StartHost(sim::HostKind::D3d11, m_library.Exports());
}

// The rates and outputsPerFrame have to agree: 60 / 30 gives two outputs for each input frame.
BlitSetup DoublingFrameRate(Rig::Settings settings, const sim::SurfaceDesc& target) {
  return {.settings = std::move(settings),
          .target = target,
          .processor = {.inputWidth = 1920,
                        .inputHeight = 1080,
                        .outputWidth = 1920,
                        .outputHeight = 1080,
                        .inputRate = {30, 1},
                        .outputRate = {60, 1},
                        .rateConversion = 2},
          .outputsPerFrame = 2,
          .warmUpFrames = 8};
}

// The rig comes first because the surfaces and the processor are made by its host. Warm-up uses
// Run itself, so frame numbers carry on into the measurement instead of starting again.
BlitRun::BlitRun(const benchmark::State& state, sim::RunMode mode, const BlitSetup& setup)
    : m_rig(ChipOf(state), mode, setup.settings),
      m_pSource(m_rig.GetHost().Upload(TexturedPicture(setup.source))),
      m_pTarget(m_rig.GetHost().CreateSurface(setup.target)),
      m_pProcessor(m_rig.GetHost().CreateProcessor(setup.processor)),
      m_stream(setup.stream),
      m_output(setup.output),
      m_outputsPerFrame(setup.outputsPerFrame) {
  m_stream.pSurface = m_pSource.get();
  for (int frame = 0; frame < setup.warmUpFrames; ++frame) Run();
}

void BlitRun::Run() {
  for (uint32_t output = 0; output < m_outputsPerFrame; ++output) {
    m_stream.outputIndex = output;
    // Output frames are numbered without gaps: with two outputs per frame, input frame 3 gives 6
    // and 7.
    m_output.frame = m_outputsPerFrame * m_stream.inputFrame + output;
    m_pProcessor->Blit(*m_pTarget, m_stream, m_output);
  }
  m_rig.GetHost().Flush();
  ++m_stream.inputFrame;
}

// Takes the shortest of ten runs, the one least disturbed by other load. The work must bear
// repeating, and only CPU time of the calling thread counts.
double TimeOf(const std::function<void()>& work) {
  constexpr int kRuns = 10;
  double shortest = std::numeric_limits<double>::infinity();
  for (int run = 0; run < kRuns; ++run) {
    const double start = ThreadSeconds();
    work();
    shortest = std::min(shortest, ThreadSeconds() - start);
  }
  return shortest;
}

double ThreadSeconds() { return Seconds(CLOCK_THREAD_CPUTIME_ID); }

void MeasureAgainst(benchmark::State& state, const Aim& aim, const std::function<void()>& frame,
                    const double* pApplicationSeconds) {
  // A few frames apart, since tracing each allocation to its caller takes far longer than the frame.
  constexpr int kAttributedFrames = 20;
  const uint64_t driverAllocationsBefore = g_driverAllocations;
  // Must be filled in before tracing is switched on, since Attribute reads it.
  g_code = FindLoadedCode();
  g_attributing = true;
  for (int done = 0; done < kAttributedFrames; ++done) frame();
  g_attributing = false;
  const auto driverAllocations = static_cast<double>(g_driverAllocations - driverAllocationsBefore);

  // Work spread over several threads shows only in the process clock, whose sum is divided by the
  // cores below.
  const clockid_t clock = aim.cores == 1 ? CLOCK_THREAD_CPUTIME_ID : CLOCK_PROCESS_CPUTIME_ID;
  const benchmark::IterationCount firstHalf = state.max_iterations / 2;
  const uint64_t allocationsBefore = g_allocations;
  const double heapBefore = HeapBytes();
  // Read after the traced frames, so that their share is not subtracted from the timed ones.
  const double applicationBefore = pApplicationSeconds ? *pApplicationSeconds : 0;

  const double start = Seconds(clock);
  double middle = start;
  for (benchmark::IterationCount done = 0; state.KeepRunning(); ++done) {
    if (done == firstHalf) middle = Seconds(clock);
    frame();
  }
  const double end = Seconds(clock);
  // Heap and allocation readings come before the counters are written, because filling that map
  // allocates.
  const double heapGrowth = HeapBytes() - heapBefore;
  const auto allocations = static_cast<double>(g_allocations - allocationsBefore);

  const auto frames = static_cast<double>(state.iterations());
  // With 10 frames in 0.8 s of CPU time, 8 cores and a reference of 5 ms, this is 0.08 / 8 / 0.005
  // = 2.
  const double ratio = (end - start) / frames / aim.cores / aim.referenceSeconds;
  state.counters["ratio"] = ratio;
  if (pApplicationSeconds) {
    const double application = *pApplicationSeconds - applicationBefore;
    state.counters["driver_ratio"] = (end - start - application) / frames / aim.cores / aim.referenceSeconds;
  }
  state.counters["aim"] = aim.ratio;
  state.counters["reference_ms"] = aim.referenceSeconds * 1000;
  // Zero when both halves take equally long; 1.0 s and then 1.1 s gives 0.1, a sign of frames
  // growing slower.
  state.counters["drift"] = (end - middle) / (middle - start);
  state.counters["heap_growth"] = heapGrowth;
  state.counters["allocations/frame"] = allocations / frames;
  state.counters["driver_allocations/frame"] = driverAllocations / kAttributedFrames;
  // Judged on the full ratio, even where driver_ratio is reported. A miss changes only the label.
  state.SetLabel(ratio <= aim.ratio ? "met" : "missed");
}

// The first value stays within 16 to 235 and the next two within 64 to 191. At x = 100, y = 50
// they are 126, 164 and 114.
sim::Picture TexturedPicture(sim::Format format) {
  return sim::Picture::Paint(format, 1920, 1080, [](uint32_t x, uint32_t y) {
    return sim::Pixel{static_cast<float>(16 + (x * 3 + y * 5) % 220), static_cast<float>(64 + x % 128),
                      static_cast<float>(64 + y % 128), 255};
  });
}

double ReferenceBlitSeconds(sim::Host& host) {
  const std::unique_ptr<sim::HostSurface> pSource = host.Upload(TexturedPicture(sim::Format::Nv12));
  const std::unique_ptr<sim::HostSurface> pTarget = host.CreateSurface({sim::Format::Xrgb, 1280, 720});
  const sim::ReferenceScaler scaler(pTarget->Map(), pSource->Map());
  // Only the scaling is timed; the surfaces and the scaler are made beforehand.
  return TimeOf([&] { scaler.Run(); });
}

double ReferenceFilterSeconds(const std::string& chain, int rate) {
  constexpr int kWarmUpFrames = 3;  // until the temporal filters have their history
  const sim::Picture picture = TexturedPicture(sim::Format::Nv12);
  sim::FilterChain filters(chain, picture.Width(), picture.Height(), rate);
  for (int frame = 0; frame < kWarmUpFrames; ++frame) static_cast<void>(filters.Push(picture));
  return TimeOf([&] { static_cast<void>(filters.Push(picture)); });
}

namespace {

// Handles count up, so this tells how many allocations of video memory there have ever been.
sim::AllocationHandle NextAllocation(Rig& rig) {
  sim::VideoMemory& memory = rig.GetKernel().Memory();
  const sim::AllocationHandle handle = memory.Allocate({.size = 1})->Handle();
  memory.Free(handle);
  return handle;
}

}  // namespace

void MeasureDriver(benchmark::State& state, Rig& rig, const Aim& aim, const std::function<void()>& frame) {
  const sim::AllocationHandle before = NextAllocation(rig);
  MeasureAgainst(state, aim, frame);
  const sim::AllocationHandle after = NextAllocation(rig);
  // The last probe measures how far one allocation moves the handle, and the 1 taken off is the
  // probe that gave `after`. Handles 100, 112 and 116 give 12 / 4 - 1 = 2. The traced frames are
  // included.
  state.counters["new_surfaces"] = static_cast<double>((after - before) / (NextAllocation(rig) - after) - 1);
}

void OnEachLineage(benchmark::internal::Benchmark* pBenchmark) {
  pBenchmark->ArgNames({"family", "revision"})->Args({110, 20})->Args({142, 1})->Args({143, 40});
}

// Relies on family and revision being the first two arguments; benchmarks put further ones after
// them.
sim::ChipId ChipOf(const benchmark::State& state) {
  return {static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1))};
}

}  // namespace zyl::bench

BENCHMARK_MAIN();
