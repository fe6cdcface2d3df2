// The swizzle modes of engine 13. A mode is a block size, an order of the elements in a block, and a kind of XOR.
#pragma once

#include <cstdint>

namespace zyl::plotrix {

// clang-format off
enum SwizzleMode : uint32_t {
  SwizzleModeLinear, SwizzleMode256bS, SwizzleMode256bD, SwizzleMode256bR,
  SwizzleMode4kZ,    SwizzleMode4kS,   SwizzleMode4kD,   SwizzleMode4kR,
  SwizzleMode64kZ,   SwizzleMode64kS,  SwizzleMode64kD,  SwizzleMode64kR,
  SwizzleModeVarZ,   SwizzleModeVarS,  SwizzleModeVarD,  SwizzleModeVarR,
  SwizzleMode64kZT,  SwizzleMode64kST, SwizzleMode64kDT, SwizzleMode64kRT,
  SwizzleMode4kZX,   SwizzleMode4kSX,  SwizzleMode4kDX,  SwizzleMode4kRX,
  SwizzleMode64kZX,  SwizzleMode64kSX, SwizzleMode64kDX, SwizzleMode64kRX,
  SwizzleModeVarZX,  SwizzleModeVarSX, SwizzleModeVarDX, SwizzleModeVarRX,
  SwizzleModeLinearUnaligned,
};
// clang-format on

inline constexpr uint32_t kSwizzleModeCount = 32;  // without the unaligned linear mode, which no table holds

enum class Block : uint32_t { Bytes256, KiB4, KiB64, Variable, Linear };

// Z order, standard order, display order and rotated order.
enum class Order : uint32_t { Z, S, D, R };

// What is XORed into the pipe and bank bits of an address.
enum class XorKind {
  None,
  InBlock,  // higher bits of the block: the T modes, whose blocks are all alike
  Full,     // also bits above the block and slice bits: the X modes
};

// The modes come in groups of the four orders.
struct SwizzleGroup {
  Block block;
  XorKind xorKind;
};

inline constexpr uint32_t kOrderCount = 4;
inline constexpr SwizzleGroup kSwizzleGroups[] = {
    {Block::Bytes256, XorKind::None}, {Block::KiB4, XorKind::None},     {Block::KiB64, XorKind::None},
    {Block::Variable, XorKind::None}, {Block::KiB64, XorKind::InBlock}, {Block::KiB4, XorKind::Full},
    {Block::KiB64, XorKind::Full},    {Block::Variable, XorKind::Full},
};

constexpr bool IsLinear(SwizzleMode mode) { return mode == SwizzleModeLinear || mode >= kSwizzleModeCount; }

constexpr SwizzleGroup GroupOf(SwizzleMode mode) {
  return IsLinear(mode) ? SwizzleGroup{Block::Linear, XorKind::None} : kSwizzleGroups[mode / kOrderCount];
}

constexpr Block BlockOf(SwizzleMode mode) { return GroupOf(mode).block; }
constexpr XorKind XorKindOf(SwizzleMode mode) { return GroupOf(mode).xorKind; }
constexpr bool HasXor(SwizzleMode mode) { return XorKindOf(mode) != XorKind::None; }
constexpr bool HasOrder(SwizzleMode mode, Order order) { return !IsLinear(mode) && Order{mode % kOrderCount} == order; }

// The mode with as much of the wanted XOR as its block size offers.
constexpr SwizzleMode ComposeMode(Block block, Order order, XorKind xorKind) {
  if (block == Block::KiB4 && xorKind == XorKind::InBlock) xorKind = XorKind::Full;
  if (block == Block::Bytes256) xorKind = XorKind::None;
  for (uint32_t group = 0; group < kSwizzleModeCount / kOrderCount; ++group) {
    if (kSwizzleGroups[group].block == block && kSwizzleGroups[group].xorKind == xorKind)
      return static_cast<SwizzleMode>(group * kOrderCount + static_cast<uint32_t>(order));
  }
  return SwizzleModeLinear;
}

}  // namespace zyl::plotrix
