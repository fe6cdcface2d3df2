#pragma once

#include <array>
#include <cstdint>

#include "core/surface/surface_control_data.h"

namespace zyl {

// Bytes in use.
struct AllocationStats {
  static constexpr uint32_t kCountedPools = 6;

  int64_t total = 0;
  int64_t tiled = 0;
  int64_t local = 0;
  int64_t other = 0;
  std::array<int64_t, kCountedPools + 1> pools{};  // pools 1 to 6, then all others

  int64_t& OfPool(MemoryPool pool);

  friend bool operator==(const AllocationStats&, const AllocationStats&) = default;
};

}  // namespace zyl
