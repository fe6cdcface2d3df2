// Instances of the address library for tests, and a check that addresses neither meet nor leave their surface.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "plotrix/swizzled/swizzle_mode_lib.h"
#include "plotrix/tiled/tile_mode_lib.h"
#include "sim/kernel/tiling_registers.h"

namespace zyl::plotrix {

// Counts the blocks that are still allocated and can run out on purpose. It must outlive the
// library that uses it, since releases write to it as well.
struct Heap {
  int blocks = 0;
  // A release does not give anything back to this budget.
  int allocationsLeft = 100;
};

// A lambda without captures converts to a plain function pointer, so the heap can only arrive
// through the client pointer. With a null client, nothing is counted or limited.
inline constexpr PlotrixCallbacks kCallbacks = {.allocate = [](const PlotrixAllocInput* in) -> void* {
                                                  if (auto* heap = static_cast<Heap*>(in->client)) {
                                                    // The test uses the value before the decrement: with
                                                    // a budget of 1, the first call sees 1 and goes on,
                                                    // and the second sees 0 and fails. A refused call
                                                    // doesn't raise the block count.
                                                    if (heap->allocationsLeft-- <= 0) return nullptr;
                                                    ++heap->blocks;
                                                  }
                                                  return std::calloc(1, in->byteCount);
                                                },
                                                .release = [](const PlotrixFreeInput* in) -> uint32_t {
                                                  if (auto* heap = static_cast<Heap*>(in->client)) --heap->blocks;
                                                  std::free(in->block);
                                                  return 0;
                                                }};

// The library is const, so tests can reach only its const methods.
template <typename Lib>
using Instance = std::shared_ptr<const Lib>;

// The cast is unchecked, so Lib has to match the engine: SwizzleModeLib for Engine13, TileModeLib
// for the older ones. A failed creation is reported but does not stop the caller. The last owner
// to let go runs Destroy.
template <typename Lib>
Instance<Lib> Open(PlotrixCreateInput in) {
  in.callbacks = kCallbacks;
  PlotrixCreateOutput out;
  EXPECT_EQ(PlotrixLib::Create(in, out), Result::Ok);
  return {static_cast<Lib*>(out.handle), PlotrixLib::Destroy};
}

// Rows of 2 KiB, chunks of 256 bytes, tiles split at 2 KiB.
inline Instance<TileModeLib> Engine6(uint32_t pipes, uint32_t banks, uint32_t family = 81, uint32_t moreConfig = 0) {
  // Both counts are stored as logarithms: 4 pipes and 8 banks give 2 << 1 | 1 << 4 | 1 << 8 | 1 <<
  // 14 = 0x4114. Banks must be 4 or 8, because 16 would give code 2, which creation refuses.
  // moreConfig is merged with OR, so it can set bits but not clear them.
  return Open<TileModeLib>({.engine = Engine::Engine6,
                            .family = family,
                            .addressConfig = Log2(pipes) << 1 | Log2(banks / 4) << 4 | 1 << 8 | 1 << 14 | moreConfig});
}

inline Instance<TileModeLib> Engine8(uint32_t pipes, uint32_t banks, uint32_t family = 105, uint32_t moreConfig = 0,
                                     CreateFlags flags = {}) {
  // Unlike on Engine6, the banks travel in a field of their own: 4, 8 and 16 become codes 0, 1 and
  // 2.
  return Open<TileModeLib>({.engine = Engine::Engine8,
                            .family = family,
                            .flags = flags,
                            .addressConfig = Log2(pipes) | 1 << 28 | moreConfig,
                            .bankCode = Log2(banks / 4)});
}

struct Engine10Chip {
  uint32_t family = 110;
  uint32_t pipeConfig = 6;
  uint32_t pipes = 4;
  uint32_t revision = 0;
};

inline Instance<TileModeLib> Engine10(const Engine10Chip& chip, CreateFlags flags = {}) {
  // These tables end with this function, so the pointers passed to Open are good only while it
  // runs.
  const sim::TilingRegisters registers = sim::TilingRegistersOf(chip.family, chip.pipeConfig, chip.pipes);
  return Open<TileModeLib>({.engine = Engine::Engine10,
                            .family = chip.family,
                            .revision = chip.revision,
                            .flags = flags,
                            .addressConfig = registers.addressConfig,
                            .bankCode = registers.memoryConfig,
                            .tileModeRegisters = registers.tileModes.data(),
                            .macroModeRegisters = registers.macroModes.data()});
}

// All but 8, 9 and 15, whose hashes are not one to one.
inline constexpr Engine10Chip kEveryPipeConfig[] = {
    {110, 1, 2},  {120, 5, 4},  {110, 6, 4},  {125, 7, 4},   {110, 10, 8},  {130, 11, 8},
    {135, 12, 8}, {110, 13, 8}, {120, 14, 8}, {120, 17, 16}, {130, 18, 16}, {130, 17, 16, 110},
};

// The defaults give the configuration 2 | 0 << 3 | 1 << 6 | 2 << 12 = 0x2042, as a chunk of 256
// bytes, one cluster and one unit all have the logarithm 0.
struct Engine13Chip {
  uint32_t family = 141;
  uint32_t pipes = 4;
  uint32_t chunkBytes = 256;
  uint32_t banks = 4;
  uint32_t clusters = 1;
  uint32_t units = 1;
  uint32_t revision = 1;
};

// Compresses two fragments.
inline Instance<SwizzleModeLib> Engine13(const Engine13Chip& chip) {
  return Open<SwizzleModeLib>({.engine = Engine::Engine13,
                               .family = chip.family,
                               .revision = chip.revision,
                               .addressConfig = Log2(chip.pipes) | Log2(chip.chunkBytes / 256) << 3 | 1 << 6 |
                                                Log2(chip.banks) << 12 | Log2(chip.clusters) << 19 |
                                                Log2(chip.units) << 26});
}

struct LaidOut : PlotrixSurfaceInfoOutput {
  Result result{};
  PlotrixTileInfo shape;
};

// The library writes the shape through tileInfo, which therefore points into this object during
// the call. It is cleared before the return, since in a copy it would still point at the old
// object. Refusals are not reported here, so callers must look at result.
inline LaidOut LayOut(const TileModeLib& lib, const PlotrixSurfaceInfoInput& in) {
  LaidOut out;
  out.tileInfo = &out.shape;
  out.result = lib.ComputeSurfaceInfo(in, out);
  out.tileInfo = nullptr;
  return out;
}

// Keeps one bit per element to prove that no two coordinates share an address. It does not notice
// elements that were never taken.
class Occupancy {
 public:
  // The element size must not be 0. For example, 256 bytes of 32-bit elements make 2048 / 32 = 64
  // places, and a partial element at the end is dropped.
  Occupancy(uint64_t totalBytes, uint32_t elementBits)
      : m_elementBits(elementBits), m_taken(totalBytes * 8 / elementBits) {}

  testing::AssertionResult Take(BitAddress address) {
    const uint64_t element = address.InBits() / m_elementBits;
    // The order matters: the bounds are tested before the lookup, which does no check of its own.
    // With 32-bit elements, byte 6 is bit 48 and so misaligned, while byte 8 is element 2.
    const char* fault = address.InBits() % m_elementBits != 0 ? "misaligned"
                        : element >= m_taken.size()           ? "outside"
                        : m_taken[element]                    ? "taken twice"
                                                              : nullptr;
    if (fault) return testing::AssertionFailure() << "address " << address.byte << " is " << fault;
    m_taken[element] = true;
    return testing::AssertionSuccess();
  }

 private:
  uint32_t m_elementBits;
  std::vector<bool> m_taken;
};

// One element of each cell of the grid, at a place that wanders from cell to cell.
inline std::vector<Coord> Probes(const Extent& size, const Extent& cell, uint32_t samples = 1) {
  std::vector<Coord> probes;
  uint32_t wander = 0;
  // Starts from the same state on each call, so equal grids give equal probes. The step wraps
  // modulo 2^32, and its upper half is used because the low bits of such a generator repeat
  // quickly. The clamp serves cells cut off by the edge: for a width of 10 and cells of 8, the
  // second cell starts at 8, and an offset of 5 gives 9 instead of 13.
  const auto within = [&wander](uint32_t start, uint32_t step, uint32_t end) {
    wander = wander * 1664525 + 1013904223;
    return std::min(start + (wander >> 16) % step, end - 1);
  };
  // Cell sizes must not be 0, or these loops would never advance.
  for (uint32_t z = 0; z < size.depth; z += cell.depth) {
    for (uint32_t y = 0; y < size.height; y += cell.height) {
      for (uint32_t x = 0; x < size.width; x += cell.width) {
        Coord at{within(x, cell.width, size.width), within(y, cell.height, size.height),
                 within(z, cell.depth, size.depth)};
        // All samples of a probe share one place, so their addresses are tested against each
        // other.
        for (; at.sample < samples; ++at.sample) probes.push_back(at);
      }
    }
  }
  return probes;
}

// GoogleTest finds this overload through the type of its argument and uses it in failure messages.
inline void PrintTo(const Coord& at, std::ostream* out) {
  *out << "(" << at.x << ", " << at.y << ", slice " << at.slice << ", sample " << at.sample << ")";
}

inline void PrintTo(const Extent& size, std::ostream* out) {
  *out << size.width << " x " << size.height << " x " << size.depth;
}

}  // namespace zyl::plotrix
