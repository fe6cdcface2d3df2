// Small helpers for moving fields from an application's record into an engine's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/config/decode_modes.h"
#include "zyl/bits.h"
#include "zyl/dxva.h"

namespace zyl {

inline constexpr uint32_t kMacroblockSize = 16;

constexpr uint64_t ToMacroblocks(uint32_t pixels) { return DivideRoundUp<uint64_t>(pixels, kMacroblockSize); }
constexpr uint64_t CountMacroblocks(PictureSize size) { return ToMacroblocks(size.width) * ToMacroblocks(size.height); }

template <typename T, size_t N>
void CopyArray(T (&to)[N], const T (&from)[N]) {
  std::memcpy(to, from, sizeof(to));
}

// DXVA widens a quantiser matrix's entries to 16 bits.
inline void CopyMatrix(uint8_t (&to)[64], const uint16_t (&from)[64]) {
  std::ranges::transform(from, to, [](uint16_t entry) { return static_cast<uint8_t>(entry); });
}

constexpr uint8_t PictureIndex(uint8_t entry) { return entry & dxva::kPictureIndexMask; }

template <size_t N>
void CopyPictureIndexes(uint8_t (&to)[N], const uint8_t (&entries)[N]) {
  std::ranges::transform(entries, to, PictureIndex);
}

}  // namespace zyl
