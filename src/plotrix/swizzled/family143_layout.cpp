// Families 143 to 151: equations, the choice of a mode, layouts and addresses.
#include "plotrix/swizzled/family143_lib.h"

namespace zyl::plotrix {
namespace {

using enum Block;

// ChooseMode reports the allowed set to the caller and tries the preferred order first. The
// preferred order is a member of the allowed set, though the caller's own limits may still remove
// it.
struct OrderRule {
  OrderSet allowed;
  Order preferred;
};

BlockSet AllowedBlocks(const ModeChoiceRequest& in) {
  // The caller's forbidden blocks play no part for a line, because this returns before they are
  // removed. Depth must have 64 KiB blocks, as HasMode knows no other tiled modes for a line.
  if (in.kind == ResourceKind::Line) return {in.flags.DepthOrStencil() ? KiB64 : Linear};

  const bool needsLargeBlocks =
      in.flags.DepthOrStencil() || in.flags.fragmentMask || in.samples > 1 || in.fragments > 1;
  BlockSet blocks = {KiB64};
  // A volume may have 4 KiB blocks even when needsLargeBlocks is set; that test holds back flat
  // surfaces alone. With uniformBlocks just the 64 KiB block remains.
  if (!in.flags.uniformBlocks && (in.kind == ResourceKind::Volume || !needsLargeBlocks)) {
    blocks.Add(KiB4);
    if (in.kind == ResourceKind::Flat && !IsBlockCompressed(in.format) && !HasPairedPixels(in.format))
      blocks.Add(Bytes256);
  }
  // This can leave the set empty, which ChooseMode has to check before it picks a block.
  blocks.Remove(in.forbiddenBlocks);
  return blocks;
}

// The tests run from the strictest to the loosest and the first match decides, so a depth surface
// gets Z whatever its format is.
OrderRule OrderRuleFor(const ModeChoiceRequest& in, Block block) {
  using enum Order;
  if (in.flags.DepthOrStencil() || in.flags.fragmentMask) return {{Z}, Z};
  if (IsBlockCompressed(in.format)) return {{D}, D};
  if (HasPairedPixels(in.format)) return {{S}, S};

  // The Z and R orders exist only with the full XOR.
  const bool fullXor = !in.flags.uniformBlocks && !in.withoutXor;
  if (in.kind == ResourceKind::Flat) {
    // This comes before the test for the full XOR, so R is returned even with withoutXor set;
    // ChooseMode then gives the mode its full XOR anyway.
    if (in.samples > 1 || in.fragments > 1) return {{R}, R};
    if (!fullXor) return {{S, D}, D};
    return {{S, D, R}, in.flags.colour && block == KiB64 ? R : D};
  }

  if (!fullXor || block != KiB64) return {{S}, S};
  // A mipmapped volume at least as deep as it is wide and high, such as 64 by 64 by 64, is held to
  // S and D. Those are the orders for which IsVolumeBlock is true, so its blocks extend in depth
  // too.
  if (in.mipLevels > 1 && in.size.depth >= std::max(in.size.width, in.size.height)) return {{S, D}, S};
  if (!in.flags.colour) return {kAllOrders, S};
  return in.bitsPerElement <= 64 ? OrderRule{kAllOrders, Z} : OrderRule{{S}, S};
}

}  // namespace

bool PlotrixFamily143Lib::DecodeConfig(const PlotrixCreateInput& in) {
  // The equations are built from the pipe setup, so the configuration has to be decoded before
  // BuildEquations runs.
  if (!DecodeAddressConfig(in.addressConfig)) return false;
  BuildEquations();
  return true;
}

// An empty pattern means that the tables have nothing for this combination. MakeEquation turns
// that into no equation, and GuardAgainstAliasing into an error.
Pattern PlotrixFamily143Lib::PatternFor(ResourceKind kind, SwizzleMode mode, uint32_t log2Bytes,
                                        uint32_t fragments) const {
  return FindSwizzlePattern(mode, kind == ResourceKind::Volume, fragments, log2Bytes, Pipes());
}

bool PlotrixFamily143Lib::HasMode(ResourceKind kind, SwizzleMode mode) {
  if (mode == SwizzleModeLinear) return true;
  if (kind == ResourceKind::Line) return mode == SwizzleMode64kZX || mode == SwizzleMode64kRX;
  // Being static, this has no pipe setup to pass. It probes with one fragment, one-byte elements
  // and a default setup, and looks at nothing but whether a pattern turns up.
  return !FindSwizzlePattern(mode, kind == ResourceKind::Volume, 1, 0, {}).empty();
}

// A volume in Z or R order is laid out as a pile of flat slices, so its levels count as one slice
// deep in StackLevels.
bool PlotrixFamily143Lib::IsVolumeBlock(ResourceKind kind, SwizzleMode mode) const {
  return kind == ResourceKind::Volume && (HasStandardOrder(mode) || HasDisplayOrder(mode));
}

std::optional<PlotrixEquation> PlotrixFamily143Lib::MakeEquation(ResourceKind kind, SwizzleMode mode,
                                                                 uint32_t log2Bytes) const {
  const Pattern pattern = PatternFor(kind, mode, log2Bytes, 1);
  if (pattern.empty()) return std::nullopt;

  // The lowest x or y bit of an entry, which is the one inside the block, becomes the first term.
  EquationBuilder builder(log2Bytes);
  // The positions below log2Bytes select a byte inside an element and depend on no coordinate, so
  // the walk starts above them.
  for (uint32_t position = log2Bytes; position < pattern.size(); ++position) {
    const BitSetting& entry = pattern[position];
    builder.InsertBit(position);
    // Going up bit by bit, with x before y, fixes the order of the terms: x = 8 and y = 4 give y
    // bit 2 first and then x bit 3.
    for (uint32_t bit = 0; (entry.x | entry.y) >> bit != 0; ++bit) {
      if (Field(entry.x, bit, 1)) builder.XorInto(position, {Axis::X, bit});
      if (Field(entry.y, bit, 1)) builder.XorInto(position, {Axis::Y, bit});
    }
    // A single z term is inserted, which relies on the entry having no more than one z bit.
    if (entry.z != 0) builder.XorInto(position, {Axis::Z, Log2(entry.z)});
  }
  return builder.Finish();
}

Result PlotrixFamily143Lib::ChooseMode(const ModeChoiceRequest& in, ModeChoice& out) const {
  BlockSet blocks = AllowedBlocks(in);
  DropUnaffordable(in, blocks);
  // An empty or linear set is no error: out stays as the caller passed it.
  if (blocks.Empty() || blocks.Has(Linear)) return Result::Ok;

  Block block = ChooseBlock(in, blocks);
  const OrderRule rule = OrderRuleFor(in, block);
  out.blocks = blocks;
  out.orders = rule.allowed;
  out.orders.KeepOnly(in.allowedOrders);
  // The caller's orders are a wish and not a demand. A block-compressed format allows D alone, so
  // a caller who asks for S still gets D.
  if (out.orders.Empty()) out.orders = rule.allowed;

  // The preferred order may have been filtered out, hence the fallbacks. From S, D and R with D
  // preferred, a caller who allows S and R gets S.
  const Order order = out.orders.FirstOf({rule.preferred, Order::Z, Order::S, Order::D, Order::R});
  XorKind xorKind = in.withoutXor ? XorKind::None : in.flags.uniformBlocks ? XorKind::InBlock : XorKind::Full;
  // These two orders need 64 KiB blocks and the full XOR, so they override the block from
  // ChooseBlock and the XOR kind above. Without a 64 KiB block in the set there is no mode to
  // give.
  if (order == Order::Z || order == Order::R) {
    if (!blocks.Has(KiB64)) return Result::InvalidParameters;
    block = KiB64;
    xorKind = XorKind::Full;
  }
  out.mode = ComposeMode(block, order, xorKind);
  out.wantsXor = HasXor(out.mode);
  return Result::Ok;
}

// A larger block is faster, and worth some padding.
Block PlotrixFamily143Lib::ChooseBlock(const ModeChoiceRequest& in, BlockSet allowed) const {
  // If one 256-byte block holds the whole width and height, a larger one could add nothing but
  // padding, so the comparison below is skipped.
  if (allowed.Has(Bytes256) && FitsIn({in.size.width, in.size.height}, CandidateBlockSize(in, Bytes256)))
    return Bytes256;

  // The limit counts halves of the best area so far: 2 allows no growth, 3 half as much again and
  // 4 double. The flag smallestBlock wins over saveSpace.
  const uint32_t halvesAllowed = in.flags.smallestBlock ? 2 : in.flags.saveSpace ? 3 : 4;
  Block best = Linear;
  uint64_t bestArea = 0;
  for (const Block block : {Bytes256, KiB4, KiB64}) {
    if (!allowed.Has(block)) continue;
    const uint64_t area = CountOf(RoundUp(in.size, CandidateBlockSize(in, block)));
    // Say the area is 10816 with 256-byte blocks and 16384 with 4 KiB blocks. By default 32768 is
    // within 43264 and the larger block wins; with saveSpace the limit is 32448 and it loses. Each
    // step compares with the last block taken, so two steps can together grow the area fourfold.
    if (best != Linear && 2 * area > halvesAllowed * bestArea) continue;
    best = block;
    bestArea = area;
  }
  return best;
}

Result PlotrixFamily143Lib::LayOutBlocks(const SwizzledSurface& surface, SwizzledLayout& out) const {
  // The guard may raise out.block.height, so it must run before the size is rounded up to whole
  // blocks.
  if (surface.flags.aliasingGuard && XorKindOf(surface.mode) == XorKind::Full)
    PLOTRIX_TRY(GuardAgainstAliasing(surface, out));
  out.size = RoundUp(surface.size, out.block);
  out.baseAlignment = BlockBytes(surface.mode);

  if (BlockOf(surface.mode) == Bytes256) {
    StackMicroLevels(surface, out);
  } else if (surface.mipLevels > 1) {
    PLOTRIX_TRY(StackLevels(surface, out));
  } else {
    out.levels[0].size = {out.size.width, out.size.height, surface.kind == ResourceKind::Volume ? out.size.depth : 1};
    out.sliceBytes = Product(out.size.width, out.size.height, surface.bitsPerElement / 8, surface.samples);
  }
  // The slice size counts a single slice even when the blocks are several slices deep, so it is
  // multiplied by the full padded depth.
  out.totalBytes = out.sliceBytes * out.size.depth;
  return Result::Ok;
}

// The pipes repeat after the highest y bit that they depend on, which can lie above the block.
Result PlotrixFamily143Lib::GuardAgainstAliasing(const SwizzledSurface& surface, SwizzledLayout& out) const {
  const Pattern pattern = PatternFor(surface.kind, surface.mode, Log2Bytes(surface.bitsPerElement), 1);
  if (pattern.empty()) return Result::InvalidParameters;

  // From here on, index 0 is the lowest pipe bit.
  const Pattern pipeBits = pattern.subspan(Log2PipeChunk());
  const auto highest = std::ranges::max_element(pipeBits, {}, &BitSetting::y);
  const uint32_t repeat = std::bit_floor(highest->y);
  // The pattern already repeats inside one block, so neither padding nor an XOR is needed. This
  // also covers pipes that depend on no y bit, where repeat is 0.
  if (repeat < out.block.height) return Result::Ok;
  out.block.height = repeat;
  // An odd number of repeats sets the XOR. With a repeat of 128, a height of 300 rounds up to 384,
  // which is three repeats, and the bit is set; 200 rounds up to 256 and leaves it clear. The bit
  // is counted from the lowest pipe bit.
  if (RoundUp(surface.size.height, repeat) & repeat) out.aliasingXor = 1u << (highest - pipeBits.begin());
  return Result::Ok;
}

// Blocks of 256 bytes have no tail, and all their levels keep the pitch of the first.
void PlotrixFamily143Lib::StackMicroLevels(const SwizzledSurface& surface, SwizzledLayout& out) {
  // Level 0 comes first here, the reverse of StackLevels. At 4 bytes per element and 8 by 8
  // blocks, a 32 by 32 surface has level 0 at 0 and level 1 at 4096, the latter 32 wide and 16
  // high.
  for (uint32_t index = 0; index < surface.mipLevels; ++index) {
    const uint32_t height = RoundUp(LevelOf(surface.size, index).height, out.block.height);
    out.levels[index] = {.size = {out.size.width, height}, .offset = out.sliceBytes, .sliceOffset = out.sliceBytes};
    out.sliceBytes += Product(out.size.width, height, surface.bitsPerElement / 8);
  }
}

Result PlotrixFamily143Lib::StackLevels(const SwizzledSurface& surface, SwizzledLayout& out) const {
  const bool volumeBlocks = IsVolumeBlock(surface.kind, surface.mode);
  const auto levelSize = [&](uint32_t index) {
    const Extent size = LevelOf(surface.size, index);
    return Extent{size.width, size.height, volumeBlocks ? size.depth : 1};
  };
  out.firstTailLevel = 0;
  // If no level fits the tail, this stops at mipLevels, and then no block is set aside for a tail.
  while (out.firstTailLevel < surface.mipLevels && !FitsIn(levelSize(out.firstTailLevel), TailSize(surface)))
    ++out.firstTailLevel;
  out.wholeChainInTail = out.firstTailLevel == 0;

  uint64_t stackedBytes = 0;
  // Two running totals are kept: sliceBytes for one slice, and stackedBytes for the full depth of
  // what lies before the next level. They become sliceOffset and offset.
  const auto stack = [&](const Extent& size) {
    const uint64_t sliceBytes = Product(size.width, size.height, surface.bitsPerElement / 8);
    out.sliceBytes += sliceBytes;
    stackedBytes += sliceBytes * (volumeBlocks ? size.depth : out.size.depth);
  };
  if (out.firstTailLevel < surface.mipLevels) stack(out.block);
  // Counting down puts the smallest level next to the tail. With 128 by 128 blocks of 64 KiB, a
  // flat 256 by 256 surface whose tail starts at level 2 has the tail at 0, level 1 at 65536 and
  // level 0 at 131072.
  for (uint32_t index = out.firstTailLevel; index-- > 0;) {
    out.levels[index] = {
        .size = RoundUp(levelSize(index), out.block), .offset = stackedBytes, .sliceOffset = out.sliceBytes};
    stack(out.levels[index].size);
  }
  return PackTail(surface, out);
}

// The places in the tail count down: each halves the offset, until the last seven lie 256 bytes apart.
Result PlotrixFamily143Lib::PackTail(const SwizzledSurface& surface, SwizzledLayout& out) const {
  constexpr uint32_t kSmallPlaces = 7;
  constexpr uint32_t kOriginBits = 4;
  const bool volumeBlocks = IsVolumeBlock(surface.kind, surface.mode);
  // Levels are placed by x and y alone, so the doublings of a block's depth give no room.
  uint32_t planeBits = Log2BlockBytes(surface.mode);
  // A 64 KiB volume block has 16 bits, of which (16 - 8) / 3 = 2 go to depth, so 14 remain.
  if (volumeBlocks) planeBits -= (planeBits - kLog2MicroBlockBytes) / 3;
  // Bits become places: 16 give 12, 14 give 10 and 12 give 8. A 4 KiB volume block keeps 11 bits
  // and has 2048 / 2 / 256 + 1 = 5.
  uint32_t places = planeBits < Log2(k4KiB) ? (1u << planeBits) / 2 / kMicroBlockBytes + 1 : planeBits - 4;
  if (surface.mipLevels - out.firstTailLevel > places) return Result::InvalidParameters;

  const Extent micro = MicroBlockSize(volumeBlocks, surface.bitsPerElement);
  Extent size = TailSize(surface);
  for (uint32_t index = out.firstTailLevel; index < surface.mipLevels; ++index) {
    const uint32_t place = --places;
    // With 12 places the first level goes to place 11, at 16 << 11 = 32768. Place 7 is at 2048,
    // place 6 at 1536 and place 0 at 0.
    const uint32_t offset = place < kSmallPlaces ? place * kMicroBlockBytes : 16u << place;
    // The origin comes from the offset's bits by turns: bits 9, 11, 13 and 15 give x, and bits 8,
    // 10, 12 and 14 give y, both in micro blocks. Offset 1536 has bits 9 and 10 set, so it lies 1
    // micro block across and 2 down.
    out.levels[index] = {.size = size,
                         .offset = offset,
                         .tailOffset = offset,
                         .tailOrigin = {GatherBits(offset, kLog2MicroBlockBytes + 1, 2, kOriginBits) * micro.width,
                                        GatherBits(offset, kLog2MicroBlockBytes, 2, kOriginBits) * micro.height}};
    size = {std::max(size.width / 2, micro.width), std::max(size.height / 2, micro.height), size.depth};
  }
  return Result::Ok;
}

Result PlotrixFamily143Lib::AddressInLayout(const SwizzledAddressRequest& in, const SwizzledLayout& layout,
                                            uint64_t& address) const {
  const SwizzledSurface& surface = in.surface;
  const MipLevelLayout& level = layout.levels[in.mipLevel];
  // Levels in the tail share one block, so the coordinate is first moved to the level's place
  // inside it.
  const Coord at{in.at.x + level.tailOrigin.x, in.at.y + level.tailOrigin.y, in.at.slice, in.at.sample};
  const uint32_t log2Bytes = Log2Bytes(surface.bitsPerElement);
  if (level.equationIndex == kNoEquation) return Result::InvalidParameters;

  uint32_t inBlock = 0;
  // The equations were made for one fragment; with more, the pattern has to be looked up and
  // evaluated directly.
  if (surface.fragments == 1) {
    inBlock = DescribeEquations()[level.equationIndex].Evaluate(at.x << log2Bytes, at.y, at.slice);
  } else if (HasOrder(surface.mode, Order::Z) || HasOrder(surface.mode, Order::R)) {
    inBlock = Evaluate(PatternFor(surface.kind, surface.mode, log2Bytes, surface.fragments), at);
  } else {
    return Result::InvalidParameters;  // the other patterns have no place for a fragment
  }
  // The offset is already reduced to the block's size, so this moves the address inside its block
  // and cannot change the block.
  if (HasXor(surface.mode)) inBlock ^= PipeXorOffset(in.pipeBankXor, BlockBytes(surface.mode));

  // The layout's block may be taller, against aliasing.
  const Extent block = BlockSize(surface.kind, surface.mode, surface.bitsPerElement, surface.samples);
  const uint64_t blockIndex = Product(at.y / block.height, level.size.width / block.width) + at.x / block.width;
  // Slices advance by whole blocks. With blocks 4 deep, slice 5 is in the second layer, and its
  // level starts at (sliceBytes + sliceOffset) * 4.
  const uint64_t levelStart = (at.slice / block.depth * layout.sliceBytes + level.sliceOffset) * block.depth;
  address = levelStart + blockIndex * BlockBytes(surface.mode) + inBlock;
  return Result::Ok;
}

uint32_t PlotrixFamily143Lib::PipeXorOffset(uint32_t pipeBankXor, uint32_t blockBytes) const {
  // With 8 pipes and chunks of 256 bytes, an XOR of 13 becomes 5 and then 1280. A 4 KiB block
  // keeps that, while a 256-byte block reduces it to 0.
  return pipeBankXor % m_pipeCount * m_pipeChunkBytes % blockBytes;
}

uint32_t PlotrixFamily143Lib::XorForSurfaceIndex(SwizzleMode mode, uint32_t surfaceIndex, uint32_t) const {
  return XorKindOf(mode) == XorKind::Full ? Field(surfaceIndex, 0, PipeXorBits(mode)) : 0;
}

uint32_t PlotrixFamily143Lib::XorForSlice(SwizzleMode mode, uint32_t slice, uint32_t baseXor) const {
  // Reversal makes neighbouring slices differ in the high bits: with 3 bits, slices 1, 2 and 3
  // give 4, 2 and 6 before baseXor is mixed in.
  return XorKindOf(mode) == XorKind::Full ? ReverseBits(slice, PipeXorBits(mode)) ^ baseXor : 0;
}

}  // namespace zyl::plotrix
