// The GPU's registers as the command processor keeps them, and the numbers of those that it acts on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/gpu/four_tap_filter.h"

namespace zyl::sim::gpu {
namespace reg {

struct Space {
  uint32_t first;
  uint32_t end;
};

inline constexpr Space kConfigSpace{0x2000, 0x2B00};
inline constexpr Space kShaderSpace{0x2C00, 0x3000};
inline constexpr Space kContextSpace{0xA000, 0xA400};
inline constexpr Space kUserConfigSpace{0xC000, 0x10000};
inline constexpr Space kAnySpace{0, 0x10000};

inline constexpr uint32_t kMoravelPrimitiveType = 0x2256;
inline constexpr uint32_t kPrimitiveType = 0xC242;
inline constexpr uint32_t kFourTapKernel = 0x2500;

// Each stage has a program address (two registers, in units of 256 bytes) and a run of user data.
inline constexpr uint32_t kPixelProgram = 0x2C08;
inline constexpr uint32_t kPixelUserData = 0x2C0C;
inline constexpr uint32_t kVertexProgram = 0x2C48;
inline constexpr uint32_t kVertexUserData = 0x2C4C;
inline constexpr uint32_t kComputeProgram = 0x2E0C;
inline constexpr uint32_t kComputeUserData = 0x2E40;
inline constexpr uint32_t kComputeGroupSize = 0x2E07;  // x, y, z

inline constexpr uint32_t kBorderColourTable = 0xA020;  // two registers, in units of 256 bytes
inline constexpr uint32_t kTargetEnableMask = 0xA08E;   // four bits for each target
inline constexpr uint32_t kTargetExportMask = 0xA08F;   // likewise
inline constexpr uint32_t kPixelInputControl = 0xA191;  // one for each input
inline constexpr uint32_t kPixelInputCount = 0xA1B6;
inline constexpr uint32_t kExportFormats = 0xA1C5;

// A block of registers for each colour target.
inline constexpr uint32_t kTargetBlock = 0xA318;
inline constexpr uint32_t kTargetBlockSize = 15;
inline constexpr uint32_t kTargetBase = 0;
inline constexpr uint32_t kTargetPitch = 1;  // up to Ruskel
inline constexpr uint32_t kTargetSlice = 2;  // up to Ruskel
inline constexpr uint32_t kOstvaldTargetBaseHigh = 1;
inline constexpr uint32_t kOstvaldTargetExtent = 2;
inline constexpr uint32_t kTargetInfo = 4;
// Lussen keeps these outside the block, one register for each target.
inline constexpr uint32_t kLussenTargetBaseHigh = 0xA390;
inline constexpr uint32_t kLussenTargetExtent = 0xA3B0;

}  // namespace reg

class Registers {
 public:
  uint32_t operator[](uint32_t index) const { return m_values[index]; }
  std::span<const uint32_t> Run(uint32_t first, uint32_t count) const { return {&m_values[first], count}; }
  uint64_t Pair(uint32_t first) const { return m_values[first] | uint64_t{m_values[first + 1]} << 32; }
  const FourTapFilter& fourTapFilter() const { return m_fourTapFilter; }

  void Write(uint32_t index, uint32_t value) {
    m_values[index] = value;
    if (index == reg::kFourTapKernel) m_fourTapFilter.Load(value);
  }

  void Clear(reg::Space space) { std::fill(m_values.begin() + space.first, m_values.begin() + space.end, 0); }

 private:
  std::vector<uint32_t> m_values = std::vector<uint32_t>(reg::kAnySpace.end);
  FourTapFilter m_fourTapFilter;
};

}  // namespace zyl::sim::gpu
