// A 64-bit value in a record of the kernel driver, which aligns nothing to more than four bytes.
#pragma once

#include <cstdint>

namespace zyl {

struct SplitU64 {
  uint32_t low;
  uint32_t high;

  static constexpr SplitU64 Of(uint64_t value) {
    return {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
  }
  static SplitU64 AddressOf(const void* pointer) { return Of(reinterpret_cast<uintptr_t>(pointer)); }

  constexpr uint64_t Value() const { return uint64_t{high} << 32 | low; }
  template <typename T>
  T* AsPointer() const {
    return reinterpret_cast<T*>(static_cast<uintptr_t>(Value()));
  }
};

}  // namespace zyl
