// The texture unit: addressing, filtering and channel selection over a plane in memory.
#pragma once

#include <array>
#include <memory>
#include <span>

#include "shaders/programs/vocabulary/resources.h"
#include "sim/gpu/texel_format.h"

namespace zyl::sim::gpu {

enum class Select : uint8_t { X, Y, Z, W, Zero, One };
using Selects = std::array<Select, 4>;
inline constexpr Selects kAsStored{Select::X, Select::Y, Select::Z, Select::W};
inline constexpr Selects kFirstAndThirdExchanged{Select::Z, Select::Y, Select::X, Select::W};

struct PlaneShape {
  TexelFormat format;
  Selects selects = kAsStored;
  Int2 size;
  size_t pitch = 0;  // in bytes

  // From the first texel to the end of the last.
  size_t Bytes() const { return (size.y - 1) * pitch + static_cast<size_t>(size.x) * format.bytes(); }
};

// `pFirstTexel` has shape.Bytes() behind it.
std::unique_ptr<programs::View> MakeView(const PlaneShape& shape, std::byte* pFirstTexel);

}  // namespace zyl::sim::gpu
