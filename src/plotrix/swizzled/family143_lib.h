// Families 143 to 151: a subset of the swizzle modes, whose addresses come from the pattern tables.
// Each slice holds the mip tail first, and then the levels from the smallest to the largest.
#pragma once

#include "plotrix/patterns/patterns.h"
#include "plotrix/swizzled/swizzle_mode_lib.h"

namespace zyl::plotrix {

// For a surface, ChooseMode proposes a mode, LayOutBlocks fills in the layout, and AddressInLayout
// reads level offsets and tail origins back from it. Metadata takes a similar path: MetaBlockOf
// sizes the block, LayOutMetaBlocks places the levels, and MetaAddress combines the layout with a
// pattern.
class PlotrixFamily143Lib final : public SwizzleModeLib {
 public:
  // LayOutBlocks aligns a surface to its own block, and 64 KiB is the largest block that
  // ChooseMode picks from.
  uint64_t GetAlignmentLimits() const override { return BlockBytes(SwizzleMode64kSX); }
  Pattern PatternFor(ResourceKind kind, SwizzleMode mode, uint32_t log2Bytes, uint32_t fragments) const;

  uint32_t XorAlignment(SwizzleMode) const override { return 0; }
  // The element size has no influence here; modes without the full XOR get 0.
  uint32_t XorForSurfaceIndex(SwizzleMode mode, uint32_t surfaceIndex, uint32_t bitsPerElement) const override;
  uint32_t XorForSlice(SwizzleMode mode, uint32_t slice, uint32_t baseXor) const override;
  // Each slice carries its own mip chain, so the level's offset is added once: slice 2 of
  // 0x60000-byte slices with a level at 0x10000 gives 0xD0000.
  uint64_t SubresourceOffset(const SubresourceRequest& in) const override {
    return in.sliceBytes * in.slice + in.mipOffset;
  }

  Result CompressionMetaAddress(const MetaAddressRequest& in, BitAddress& address) const override;
  // These families have no such inverse, and leave `at` as it is.
  Result DepthMetaCoord(const MetaAddressRequest&, uint64_t, Coord&) const override { return Result::Ok; }

 private:
  ChipClass ClassifyChip(uint32_t, uint32_t) override { return ChipClass::Family143; }
  bool DecodeConfig(const PlotrixCreateInput& in) override;
  // Holds the logarithms of the chunk size and the pipe count. It is computed afresh on each call,
  // so it means something only after DecodeConfig has succeeded.
  PipeSetup Pipes() const { return {Log2PipeChunk(), Log2(m_pipeCount)}; }
  std::optional<PlotrixEquation> MakeEquation(ResourceKind kind, SwizzleMode mode, uint32_t log2Bytes) const override;

  static bool HasStandardOrder(SwizzleMode mode) { return HasOrder(mode, Order::S); }
  static bool HasDisplayOrder(SwizzleMode mode) { return HasOrder(mode, Order::D); }
  static bool HasMode(ResourceKind kind, SwizzleMode mode);
  bool IsVolumeBlock(ResourceKind kind, SwizzleMode mode) const override;
  bool AllowsSurface(const SwizzledSurface& surface) const override { return HasMode(surface.kind, surface.mode); }

  Result ChooseMode(const ModeChoiceRequest& in, ModeChoice& out) const override;
  // Returns Linear if none of the three block sizes is allowed. ChooseMode returns early on an
  // empty set, before it gets here.
  Block ChooseBlock(const ModeChoiceRequest& in, BlockSet allowed) const;

  Result LayOutBlocks(const SwizzledSurface& surface, SwizzledLayout& out) const override;
  Result GuardAgainstAliasing(const SwizzledSurface& surface, SwizzledLayout& out) const;
  static void StackMicroLevels(const SwizzledSurface& surface, SwizzledLayout& out);
  Result StackLevels(const SwizzledSurface& surface, SwizzledLayout& out) const;
  Result PackTail(const SwizzledSurface& surface, SwizzledLayout& out) const;
  Result AddressInLayout(const SwizzledAddressRequest& in, const SwizzledLayout& layout,
                         uint64_t& address) const override;
  uint32_t PipeXorOffset(uint32_t pipeBankXor, uint32_t blockBytes) const;

  // The size is the area of the surface that one block of metadata describes, while bytes is the
  // room that the metadata itself takes.
  struct MetaBlock {
    Extent size;
    uint32_t bytes;
  };
  MetaBlock MetaBlockOf(MetaKind kind, const MetaRequest& in) const;
  uint32_t Log2MetaBlockBytes(MetaKind kind, const MetaRequest& in, uint32_t log2Bytes, uint32_t log2Fragments) const;
  Result LayOutMetaBlocks(MetaKind kind, const MetaRequest& in, MetaLayout& out) const override;
  Result MetaAddress(MetaKind kind, const MetaAddressRequest& in, BitAddress& address) const override;
  // These patterns yield addresses in nibbles, not bytes, which MetaAddress has to convert.
  Pattern MetaPatternFor(MetaKind kind, const MetaRequest& in) const;
  // Of the fragment mask that colour metadata goes with.
  static uint32_t MetaElementBits(const MetaRequest& in) { return FragmentMaskPixelBits(in.samples, in.fragments); }
};

}  // namespace zyl::plotrix
