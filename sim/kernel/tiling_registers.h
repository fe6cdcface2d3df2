// The register values by which a simulated chip describes its memory channels and tile modes.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace zyl::sim {

struct TilingRegisters {
  uint32_t addressConfig = 0;             // register 0x263E
  uint32_t memoryConfig = 0;              // register 0x9D8: the bank code in bits 0-1, the rank code in bit 2
  std::array<uint32_t, 32> tileModes{};   // families 110 to 135
  std::array<uint32_t, 16> macroModes{};  // families 120 to 135
};

namespace tiling {

// Codes of the tile-mode register. The sparse ones exist from family 120 on.
enum Mode : uint32_t {
  Linear = 1,
  Micro = 2,
  MicroThick = 3,
  Macro = 4,
  Sparse = 5,
  SparseMacro = 6,
  MacroThick = 7,
  MacroExtraThick = 8,
  SparseThick = 9,
  Rotated = 12,
  RotatedThick = 13,
  RotatedExtraThick = 14,
};

enum Order : uint32_t { Display, Square, Depth, Turned, Thick };

inline constexpr uint32_t kRowBytes = 2048;
inline constexpr uint32_t kChunkBytes = 256;

struct Entry {
  Mode mode = Linear;
  Order order = Display;
  uint32_t tileBytes = kChunkBytes;  // of the smallest micro tile that the entry is meant for
  uint32_t splitBytes = kRowBytes;
};

// The address library's policies rely on the position of each entry.
// clang-format off
inline constexpr Entry kFamily110Entries[32] = {
    // 0-4: depth. 5-7: partially resident depth.
    {Macro, Depth, 64, 64}, {Macro, Depth, 64, 128}, {Macro, Depth, 64, 256}, {Macro, Depth, 64}, {Micro, Depth},
    {Macro, Depth}, {Macro, Depth}, {Macro, Depth},
    // 8: linear. 9-12: display.
    {Linear}, {Micro}, {Macro, Display, 64}, {Macro, Display, 128}, {Macro},
    // 13-17: thin. 18-20: thick.
    {Micro, Square}, {Macro, Square, 64}, {Macro, Square, 128}, {Macro, Square}, {Macro, Square, 512},
    {MicroThick, Square}, {MacroExtraThick, Square, 512}, {MacroThick, Square},
    // 21-25 and 26-30: partially resident, thin and thick, by element size.
    {Macro, Square, 64}, {Macro, Square, 128}, {Macro, Square}, {Macro, Square, 512}, {Macro, Square, 1024},
    {MacroThick, Square}, {MacroThick, Square, 512}, {MacroThick, Square, 1024}, {MacroThick, Square, 2048},
    {MacroThick, Square, 2048}};

inline constexpr Entry kFamily120Entries[32] = {
    // 0-6: depth.
    {Macro, Depth, 0, 64}, {Macro, Depth, 0, 128}, {Macro, Depth, 0, 256}, {Macro, Depth, 0, 512}, {Macro, Depth},
    {Micro, Depth}, {Sparse, Depth}, {Linear},
    // 8: linear. 9-11: display.
    {Linear}, {Micro}, {Macro}, {Sparse}, {Linear},
    // 13-16: thin.
    {Micro, Square}, {Macro, Square}, {Rotated, Square}, {Sparse, Square}, {Linear},
    // 18-26: thick.
    {MicroThick, Square}, {MicroThick, Thick}, {MacroThick, Thick}, {RotatedThick, Thick}, {SparseThick, Thick},
    {Linear}, {MacroThick, Square}, {MacroExtraThick, Thick}, {RotatedExtraThick, Thick},
    // 27-30: turned displays.
    {Micro, Turned}, {Macro, Turned}, {Sparse, Turned}, {SparseMacro, Turned}};
// clang-format on

constexpr uint32_t Code(uint32_t value, uint32_t smallest = 1) { return std::countr_zero(value / smallest); }

// A macro tile that puts `tiles` micro tiles into each pipe: bank width, bank height, aspect and banks, two bits each.
constexpr uint32_t ShapeCodes(uint32_t tiles) {
  const uint32_t banks = std::clamp(tiles, 2u, 16u);
  const uint32_t bankHeight = std::clamp(tiles / banks, 1u, 8u);
  const uint32_t bankWidth = std::max(tiles / banks / bankHeight, 1u);
  const uint32_t aspect = banks == 16 ? 2 : 1;
  return Code(bankWidth) | Code(bankHeight) << 2 | Code(aspect) << 4 | Code(banks, 2) << 6;
}

// Small tiles fill one chunk of each of 16 banks; large ones use fewer banks.
constexpr uint32_t UsualShape(uint32_t tileBytes) {
  return ShapeCodes(tileBytes <= 2 * kChunkBytes ? 16 * std::max(kChunkBytes / tileBytes, 1u) : 8);
}

}  // namespace tiling

// `pipeConfig` must be one with `pipes` pipes.
constexpr TilingRegisters TilingRegistersOf(uint32_t family, uint32_t pipeConfig = 6, uint32_t pipes = 4) {
  using namespace tiling;
  constexpr uint32_t kBanks = 16;
  TilingRegisters registers{.memoryConfig = Code(kBanks, 4)};
  if (family >= 141) {
    constexpr uint32_t kCompressedFragments = 2;
    registers.addressConfig = Code(pipes) | Code(kCompressedFragments) << 6 | Code(kBanks) << 12;
    return registers;
  }

  registers.addressConfig = Code(pipes) | Code(kRowBytes, 1024) << 28;
  for (uint32_t index = 0; index < registers.tileModes.size(); ++index) {
    constexpr uint32_t kSamplesPerSplit = 2;
    const Entry& entry = (family == 110 ? kFamily110Entries : kFamily120Entries)[index];
    registers.tileModes[index] = entry.mode << 2 | (pipeConfig - 1) << 6 | Code(entry.splitBytes, 64) << 11 |
                                 (family == 110 ? entry.order | UsualShape(entry.tileBytes) << 14
                                                : entry.order << 22 | Code(kSamplesPerSplit) << 25);
  }
  for (uint32_t index = 0; family != 110 && index < 8; ++index) {
    constexpr uint32_t kSparseBlockBytes = 65536;
    registers.macroModes[index] = UsualShape(64 << index);
    registers.macroModes[index + 8] = ShapeCodes(kSparseBlockBytes / pipes / (64 << index));
  }
  return registers;
}

}  // namespace zyl::sim
