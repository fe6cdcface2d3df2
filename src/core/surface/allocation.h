// The host's name for a surface's memory, by which command buffers announce what they touch.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zyl {

// A host surface owns its allocation; planes and descriptor tables point to it.
struct Allocation {
  uint64_t handle = 0;
  std::vector<uint64_t> parts;  // only for memory made of several allocations placed in one address range

  std::span<const uint64_t> Handles() const { return parts.empty() ? std::span(&handle, 1) : std::span(parts); }
};

// A place in GPU memory together with the allocation that holds it.
struct GpuLocation {
  const Allocation* allocation = nullptr;
  uint64_t address = 0;

  GpuLocation operator+(uint64_t offset) const { return {allocation, address + offset}; }
};

}  // namespace zyl
