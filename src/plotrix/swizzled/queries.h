// Requests and answers of the queries on swizzle-mode surfaces. Lengths count elements, and a count of 0 means 1.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "plotrix/equation.h"
#include "plotrix/formats.h"
#include "plotrix/swizzle_modes.h"

namespace zyl::plotrix {

inline constexpr uint32_t kMaxMipLevels = 32;

enum class ResourceKind : uint32_t { Line, Flat, Volume };

struct SwizzledFlags {
  bool colour = false;
  bool depth = false;
  bool stencil = false;
  bool fragmentMask = false;
  bool preferDisplayOrder = false;
  bool scanOut = false;
  // Every 64 KiB of the surface is laid out alike. Families from 143 on ask this for displays.
  bool uniformBlocks = false;
  // Pads the height so that a second picture can follow with the same pipes and banks, but for one XOR value.
  bool aliasingGuard = false;
  bool sampled = false;
  bool rotatedScanOut = false;
  bool saveSpace = false;
  bool smallestBlock = false;

  bool DepthOrStencil() const { return depth || stencil; }
  bool Displayed() const { return scanOut || rotatedScanOut; }
};

struct SwizzledSurface {
  SwizzledFlags flags;
  SwizzleMode mode = SwizzleModeLinear;
  ResourceKind kind = ResourceKind::Flat;
  uint32_t bitsPerElement = 0;
  Extent size;
  uint32_t mipLevels = 1;
  uint32_t fragments = 1;
  uint32_t samples = 1;
  uint32_t pitch = 0;  // 0: the library's choice
};

struct MipLevelLayout {
  Extent size;               // padded
  uint64_t offset = 0;       // were the levels stacked, each with all its slices
  uint64_t sliceOffset = 0;  // inside one slice
  uint32_t tailOffset = 0;   // inside the block that the smallest levels share
  Coord tailOrigin;
  uint32_t equationIndex = kNoEquation;
};

struct SwizzledLayout {
  Extent size;                  // level 0, padded
  Extent chain{0, 0, 0};        // families 141 and 142: the picture that holds all levels...
  bool chainGrowsDown = false;  // ...with the smaller ones below level 0, not beside it
  uint64_t sliceBytes = 0;
  uint64_t totalBytes = 0;
  uint32_t baseAlignment = 0;
  Extent block;
  uint32_t aliasingXor = 0;  // of the second picture
  bool wholeChainInTail = false;
  uint32_t firstTailLevel = 0;  // the level count when there is no tail
  std::array<MipLevelLayout, kMaxMipLevels> levels{};
};

struct SwizzledAddressRequest {
  SwizzledSurface surface;
  Coord at;
  uint32_t mipLevel = 0;
  uint32_t pipeBankXor = 0;
};

struct SubresourceRequest {
  SwizzleMode mode = SwizzleModeLinear;
  uint32_t pipeBankXor = 0;
  uint32_t slice = 0;
  uint64_t sliceBytes = 0;
  uint64_t mipOffset = 0;
  uint32_t tailOffset = 0;
};

template <typename Enum>
class EnumSet {
 public:
  constexpr EnumSet() = default;
  constexpr EnumSet(std::initializer_list<Enum> members) {
    for (Enum member : members) Add(member);
  }

  constexpr bool Has(Enum member) const { return (m_bits & BitOf(member)) != 0; }
  constexpr bool Empty() const { return m_bits == 0; }
  constexpr void Add(Enum member) { m_bits |= BitOf(member); }
  constexpr void Remove(EnumSet others) { m_bits &= ~others.m_bits; }
  constexpr void KeepOnly(EnumSet others) { m_bits &= others.m_bits; }

  // The last candidate when the set holds none of them.
  constexpr Enum FirstOf(std::initializer_list<Enum> candidates) const {
    for (Enum candidate : candidates) {
      if (Has(candidate)) return candidate;
    }
    return *(candidates.end() - 1);
  }

  friend bool operator==(EnumSet, EnumSet) = default;

 private:
  static constexpr uint64_t BitOf(Enum member) { return uint64_t{1} << static_cast<uint32_t>(member) % 64; }

  uint64_t m_bits = 0;
};

using BlockSet = EnumSet<Block>;
using OrderSet = EnumSet<Order>;
inline constexpr OrderSet kAllOrders = {Order::Z, Order::S, Order::D, Order::R};

struct ModeChoiceRequest {
  SwizzledFlags flags;
  ResourceKind kind = ResourceKind::Flat;
  Format format{};  // when given, `size` counts pixels
  uint32_t bitsPerElement = 0;
  Extent size;
  uint32_t mipLevels = 1;
  uint32_t samples = 1;
  uint32_t fragments = 0;  // 0: as many as samples
  BlockSet forbiddenBlocks;
  OrderSet allowedOrders;  // empty: any
  bool withoutXor = false;
  uint32_t largestBlockBytes = 0;  // 0: no limit
  uint32_t sizeAlignment = 0;      // bytes; families 141 and 142
};

struct ModeChoice {
  SwizzleMode mode = SwizzleModeLinear;
  ResourceKind kind = ResourceKind::Flat;
  BlockSet blocks;
  bool wantsXor = false;
  OrderSet orders;        // that the rules allow
  OrderSet callerOrders;  // families 141 and 142
};

enum class MetaKind { Compression, Depth, Colour };

// An element of metadata is a byte, a word and half a byte.
constexpr uint32_t Log2NibblesPerElement(MetaKind kind) {
  return kind == MetaKind::Compression ? 1 : kind == MetaKind::Depth ? 3 : 0;
}

struct MetaFlags {
  bool pipeAligned = false;
  bool unitAligned = false;
  bool simple = false;  // metadata follows the surface's own addresses
};

// The surface that the metadata belongs to.
struct MetaRequest {
  MetaFlags flags;
  ResourceKind kind = ResourceKind::Flat;
  SwizzleMode mode = SwizzleModeLinear;
  uint32_t bitsPerElement = 0;
  Extent size;
  uint32_t mipLevels = 1;
  uint32_t samples = 1;
  uint32_t fragments = 0;
  uint32_t firstTailLevel = kMaxMipLevels;  // families from 143 on
  uint64_t surfaceBytes = 0;                // for simple metadata
};

// Families 141 and 142 place a level in a picture; later ones give it a range of bytes.
struct MetaLevel {
  bool inTail = false;
  Coord origin;
  Extent size{0, 0, 0};
  uint64_t offset = 0;
  uint64_t bytes = 0;
};

struct MetaLayout {
  Extent size;  // padded to whole blocks
  uint32_t baseAlignment = 0;
  uint64_t sliceBytes = 0;
  uint64_t totalBytes = 0;
  Extent footprint{0, 0, 0};  // what one element of compression metadata covers
  Extent block;
  uint32_t blocksPerSlice = 0;
  std::array<MetaLevel, kMaxMipLevels> levels{};
};

struct MetaAddressRequest {
  MetaRequest surface;
  Coord at;
  uint32_t pipeBankXor = 0;
  // Compression metadata only. Families 141 and 142 take 1 for a surface that keeps a pixel's samples together.
  uint32_t formSelector = 0;
};

}  // namespace zyl::plotrix
