// Families 141 and 142: surface layouts with their mip chains.
#include "plotrix/swizzled/family141_lib.h"
#include "plotrix/swizzled/mip_chain.h"

namespace zyl::plotrix {
namespace {

// The places in the mip tail of the largest block, in units of 256 bytes. A block half as large starts one further on.
constexpr uint32_t kTailPlaces[] = {2048, 1024, 512, 256, 128, 64, 32, 16, 8, 6, 5, 4, 3, 2, 1, 0};
// Gives the starting index in the table above. A 64 KiB block starts at 20 - 16 = 4, whose entry
// 128 means 32 KiB, the middle of the block.
constexpr uint32_t kLog2LargestBlockBytes = 20;

}  // namespace

// Expects out.block and out.firstTailLevel to be set on entry; the latter is only ever lowered
// here. The size is padded first, then the levels are sized and placed, and the byte counts come
// last because they depend on the finished chain.
Result PlotrixFamily141Lib::LayOutBlocks(const SwizzledSurface& surface, SwizzledLayout& out) const {
  const bool oneLevel = surface.mipLevels == 1;
  Extent alignment = out.block;
  if (surface.flags.Displayed() && oneLevel && surface.fragments <= 1 && surface.samples == 1)
    alignment.width = RoundUp(alignment.width, kDisplayPitchUnit);
  out.size = RoundUp(surface.size, alignment);
  if (oneLevel && surface.pitch != 0) {
    // A caller's pitch may widen a surface of one level but never cut it. With blocks 128 wide and
    // a surface of 200, the padded width is 256: a pitch of 384 passes, while 300 and 128 fail.
    if (surface.pitch % alignment.width != 0 || surface.pitch < out.size.width) return Result::InvalidParameters;
    out.size.width = surface.pitch;
  }
  // Must come before the chain is taken from out.size, because it can raise the height.
  if (surface.flags.aliasingGuard) PLOTRIX_TRY(GuardAgainstAliasing(surface, out));

  out.chain = out.size;
  if (oneLevel) {
    out.levels[0].size = {out.size.width, out.size.height, surface.kind == ResourceKind::Volume ? out.size.depth : 1};
  } else {
    SizeLevels(surface, out);
    PLOTRIX_TRY(PlaceLevels(surface, out));
  }

  // The chain holds all levels side by side, so one slice of it covers the whole mip chain.
  out.sliceBytes = Product(out.chain.width, out.chain.height, surface.bitsPerElement / 8, surface.samples);
  out.totalBytes = out.sliceBytes * out.chain.depth;
  out.baseAlignment = std::max(XorAlignment(surface.mode), surface.flags.uniformBlocks ? k64KiB : 0);
  return Result::Ok;
}

// Pads the height to the highest y bit that the pipes and banks depend on.
Result PlotrixFamily141Lib::GuardAgainstAliasing(const SwizzledSurface& surface, SwizzledLayout& out) const {
  // Without an equation there are no known address bits to reason about.
  if (EquationIndexFor(surface) == kNoEquation) return Result::Failed;

  const uint32_t pipeBits = PipeXorBits(surface.mode);
  const uint32_t bankBits = BankXorBits(surface.mode);
  // The highest y bit inside 256 bytes. At 32 bits that block is 8 high, so this is bit 2; with 3
  // pipe bits and 4 bank bits, pipeTop becomes 5 and bankTop 2 + 2 + 4 = 8.
  const uint32_t microTop = Log2(MicroBlockSize(false, surface.bitsPerElement).height) - 1;
  const uint32_t pipeTop = pipeBits > 0 ? microTop + pipeBits : 0;
  const uint32_t bankTop = bankBits > 0 ? microTop + DivideUp(pipeBits, 2) + bankBits : 0;
  const uint32_t top = std::max(pipeTop, bankTop);
  // Up to this bit the padding to whole blocks already suffices. For 64 KiB at 32 bits the bound
  // is 2 + 4 = 6, so a top of 8 goes on and rounds the height to 256.
  if (top <= microTop + (Log2BlockBytes(surface.mode) - kLog2MicroBlockBytes) / 2) return Result::Ok;

  out.size.height = RoundUp(out.size.height, 1u << top);
  // True when the padded height is an odd multiple of 1 << top, as 256 is for bit 8.
  if (Field(out.size.height, top, 1)) {
    // The y bits stand at the even address bits, so their partners are the odd ones.
    if (top == pipeTop) out.aliasingXor |= 1u << 1;
    if (top == bankTop) out.aliasingXor |= 1u << (pipeBits | 1);
  }
  return Result::Ok;
}

// Each level is half of the padded level before it.
void PlotrixFamily141Lib::SizeLevels(const SwizzledSurface& surface, SwizzledLayout& out) const {
  const bool volumeBlocks = IsVolumeBlock(surface.kind, surface.mode);
  // A flat block holds one slice, so the depth of a volume laid out in flat blocks stays out of
  // the tests against the tail and 256 bytes.
  const auto inBlocks = [volumeBlocks](Extent size) {
    return Extent{size.width, size.height, volumeBlocks ? size.depth : 1};
  };
  const auto resized = [volumeBlocks](Extent size, Extent to) {
    return Extent{to.width, to.height, volumeBlocks ? to.depth : size.depth};
  };
  const uint32_t elementBytes = surface.bitsPerElement / 8;
  const Extent tail = TailSize(surface);

  Extent size{surface.size.width, surface.size.height, surface.kind == ResourceKind::Volume ? surface.size.depth : 1};
  bool micro = false;
  uint64_t stackedBytes = 0;
  for (uint32_t index = 0; index < surface.mipLevels; ++index) {
    // Lowers firstTailLevel at the first level that fits. Later levels fail the first condition,
    // so it moves once at most.
    if (index < out.firstTailLevel && FitsIn(inBlocks(size), tail)) out.firstTailLevel = index;
    if (index < out.firstTailLevel) {
      size = RoundUp(size, out.block);
    } else if (index == out.firstTailLevel) {
      size = resized(size, tail);
    }
    // Once a tail level needs 256 bytes or less, it and all later ones take a whole 256-byte
    // block. At 32 bits 16x8 is 512 bytes and stays, and the next level, 8x4, becomes 8x8.
    micro = micro || (index >= out.firstTailLevel && CountOf(inBlocks(size)) * elementBytes <= kMicroBlockBytes);
    if (micro) size = resized(size, MicroBlockSize(volumeBlocks, surface.bitsPerElement));

    // This offset stacks the levels one after another. PlaceLevels works out the position in the
    // chain separately, as sliceOffset and tailOffset.
    out.levels[index] = {.size = size, .offset = stackedBytes};
    stackedBytes += CountOf(size) * elementBytes;
    // Halving starts from the padded size: a width of 300 in blocks of 128 pads to 384, so the
    // next level begins at 192, not 150.
    size = {AtLeastOne(size.width / 2), AtLeastOne(size.height / 2), AtLeastOne(size.depth / 2)};
  }
}

// Needs the firstTailLevel that SizeLevels found, so it has to run second.
Result PlotrixFamily141Lib::PlaceLevels(const SwizzledSurface& surface, SwizzledLayout& out) const {
  const bool volumeBlocks = IsVolumeBlock(surface.kind, surface.mode);
  const uint32_t firstPlace = kLog2LargestBlockBytes - Log2BlockBytes(surface.mode);
  // The tail must not run past the table. A 4 KiB block starts at place 8 and has room for 8 tail
  // levels, a 64 KiB block for 12.
  if (firstPlace + surface.mipLevels - out.firstTailLevel > std::size(kTailPlaces)) return Result::InvalidParameters;

  // The chain makes room beside level 0 for level 1, and for level 3 beside level 2.
  const Extent blocks = DivideUp(out.size, out.block);
  const Axis longSide = LongSide(blocks, volumeBlocks);
  const uint32_t lastPlaced = std::min(out.firstTailLevel, surface.mipLevels - 1);
  // Adds half of the side, rounded up, but at least two blocks once a level 3 has to be placed. A
  // side of 1 grows to 3 then, and to 2 with fewer levels.
  const auto grown = [lastPlaced](uint32_t count) {
    return count + std::max(DivideUp(count, 2), lastPlaced > 2 ? 2u : 1u);
  };
  Extent chain = blocks;
  out.wholeChainInTail = lastPlaced == 0;
  out.chainGrowsDown = longSide != Axis::Y || out.wholeChainInTail;
  if (out.wholeChainInTail) {
    const Extent tail = TailSize(surface);
    // The reported size shrinks to the tail, while the chain keeps whole blocks, so the byte
    // counts still cover the full block.
    out.size = {tail.width, tail.height, volumeBlocks ? tail.depth : surface.size.depth};
  } else if (out.chainGrowsDown) {
    chain.height = grown(blocks.height);
  } else {
    chain.width = grown(blocks.width);
  }
  out.chain = Times(chain, out.block);

  Coord origin;
  for (uint32_t index = 0; index < surface.mipLevels; ++index) {
    MipLevelLayout& level = out.levels[index];
    // Counts blocks row by row and slice by slice, with chain still in blocks here. In a chain 4
    // blocks wide, block (1, 2) of slice 0 is number 9.
    level.sliceOffset =
        ((Product(origin.slice, chain.height) + origin.y) * chain.width + origin.x) * BlockBytes(surface.mode);
    if (index < out.firstTailLevel) {
      origin = NextLevelOrigin(origin, index, LevelOf(blocks, index), longSide);
    } else {
      // From the first tail level on, origin stands still: the tail levels share one block and
      // differ in this offset alone. With 64 KiB blocks they start at 32768, then 16384.
      level.tailOffset = kTailPlaces[firstPlace + index - out.firstTailLevel] * kMicroBlockBytes;
    }
  }
  return Result::Ok;
}

}  // namespace zyl::plotrix
