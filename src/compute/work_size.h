// How many work items a launch has, and how they are grouped.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "zyl/bits.h"

namespace zyl {

struct WorkSize {
  using Extent = std::array<uint64_t, 3>;

  uint32_t dimensions = 2;
  Extent global{1, 1, 1};
  std::optional<Extent> local{};  // without one the runtime picks groups that divide the items
  Extent offset{};

  // Rounds the items up to whole groups.
  constexpr WorkSize InGroupsOf(uint64_t x, uint64_t y = 1) const {
    return {dimensions, {AlignUp(global[0], x), AlignUp(global[1], y), global[2]}, Extent{x, y, 1}, offset};
  }
  constexpr WorkSize From(uint64_t x, uint64_t y = 0) const { return {dimensions, global, local, {x, y, 0}}; }
};

constexpr WorkSize Items(uint64_t count) { return {.dimensions = 1, .global = {count, 1, 1}}; }
constexpr WorkSize Items(uint64_t width, uint64_t height) { return {.dimensions = 2, .global = {width, height, 1}}; }
constexpr WorkSize Items(uint64_t width, uint64_t height, uint64_t depth) {
  return {.dimensions = 3, .global = {width, height, depth}};
}

// The work of a launch, as OpenCL states it. Offsets and local sizes are optional.
struct NDRange {
  uint32_t dimensions = 0;
  const uint64_t* pOffset = nullptr;
  const uint64_t* pGlobal = nullptr;
  const uint64_t* pLocal = nullptr;
};

constexpr NDRange ToNDRange(const WorkSize& work) {
  return {work.dimensions, work.offset.data(), work.global.data(), work.local ? work.local->data() : nullptr};
}

}  // namespace zyl
