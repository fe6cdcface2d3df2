// Families 141 and 142: all 32 swizzle modes, with addresses built by rule.
// The mip levels lie side by side in one picture, the chain.
#pragma once

#include "plotrix/swizzled/swizzle_mode_lib.h"

namespace zyl::plotrix {

class MetaEquation;

// Three groups of methods work together. ChooseMode proposes a mode, LayOutBlocks turns a surface
// with its mode into sizes and level positions, and the metadata methods lay out and address the
// data kept beside it. They are const and hand their results on through out parameters, so a
// layout has to be filled before an address is asked of it.
class PlotrixFamily141Lib final : public SwizzleModeLib {
 public:
  // Which surfaces the chip can scan out.
  enum class Display { None, Rotating, Standard };

  uint64_t GetAlignmentLimits() const override { return XorAlignment(SwizzleMode64kSX); }

  uint32_t XorAlignment(SwizzleMode mode) const override;
  uint32_t XorForSurfaceIndex(SwizzleMode mode, uint32_t surfaceIndex, uint32_t bitsPerElement) const override;
  uint32_t XorForSlice(SwizzleMode mode, uint32_t slice, uint32_t baseXor) const override;
  uint64_t SubresourceOffset(const SubresourceRequest& in) const override;

  // Serves surfaces of one level that are not flagged simple. DepthMetaCoord below goes the other
  // way, from an address to a place in the surface.
  Result CompressionMetaAddress(const MetaAddressRequest& in, BitAddress& address) const override;
  Result DepthMetaCoord(const MetaAddressRequest& in, uint64_t address, Coord& at) const override;

 private:
  // In elements. The choice of blocks and the final layout both pad with it, so the costs compared
  // match the sizes produced.
  static constexpr uint32_t kDisplayPitchUnit = 32;
  // Defined beside the code that chooses modes. Elsewhere the type is incomplete: the methods
  // using it can be declared but not called.
  struct Candidates;

  ChipClass ClassifyChip(uint32_t family, uint32_t revision) override;
  bool DecodeConfig(const PlotrixCreateInput& in) override;

  // Volumes have no display order: their D modes are flat blocks in standard order.
  static bool HasStandardOrder(ResourceKind kind, SwizzleMode mode);
  static bool HasDisplayOrder(ResourceKind kind, SwizzleMode mode);
  bool IsVolumeBlock(ResourceKind kind, SwizzleMode mode) const override;
  uint32_t BankXorBits(SwizzleMode mode) const;

  // These orders go on far beyond the block, since the XOR takes bits from there.
  static BitOrder Block256Equation(ResourceKind kind, SwizzleMode mode, uint32_t log2Bytes);
  static BitOrder SingleSliceEquation(ResourceKind kind, SwizzleMode mode, uint32_t log2Bytes);
  static BitOrder VolumeEquation(SwizzleMode mode, uint32_t log2Bytes);
  BitOrder ElementOrder(ResourceKind kind, SwizzleMode mode, uint32_t log2Bytes) const;
  static bool HasEquation(ResourceKind kind, SwizzleMode mode, uint32_t log2Bytes);
  std::optional<PlotrixEquation> MakeEquation(ResourceKind kind, SwizzleMode mode, uint32_t log2Bytes) const override;
  template <typename Visitor>
  void ForEachXorPartner(ResourceKind kind, SwizzleMode mode, Visitor visit) const;

  bool AllowsSurface(const SwizzledSurface& surface) const override;
  // Shared by the check of a finished surface and by NarrowToDisplay, so that a proposed mode is
  // held to the same rule.
  bool CanDisplay(SwizzleMode mode, uint32_t bitsPerElement) const;
  Result ChooseMode(const ModeChoiceRequest& in, ModeChoice& out) const override;
  Candidates CandidatesFor(const ModeChoiceRequest& in) const;
  void NarrowToDisplay(const ModeChoiceRequest& in, Candidates& candidates) const;
  // Leaves linear and 256-byte blocks in the set; just the two larger sizes can go.
  void DropWastefulBlocks(const ModeChoiceRequest& in, bool displayed, BlockSet& blocks) const;

  Result LayOutBlocks(const SwizzledSurface& surface, SwizzledLayout& out) const override;
  // Runs for surfaces with aliasingGuard, and may change both the height and out.aliasingXor.
  Result GuardAgainstAliasing(const SwizzledSurface& surface, SwizzledLayout& out) const;
  void SizeLevels(const SwizzledSurface& surface, SwizzledLayout& out) const;
  Result PlaceLevels(const SwizzledSurface& surface, SwizzledLayout& out) const;
  Result AddressInLayout(const SwizzledAddressRequest& in, const SwizzledLayout& layout,
                         uint64_t& address) const override;
  uint64_t UnswizzledOffset(const SwizzledAddressRequest& in, const SwizzledLayout& layout) const;

  uint32_t MetaPipeBits(const MetaRequest& in) const;
  uint32_t MetaUnits(const MetaRequest& in) const;
  Result LayOutMetaBlocks(MetaKind kind, const MetaRequest& in, MetaLayout& out) const override;
  // Writes out.block. Its compression counterpart also writes out.footprint, which the address
  // equation needs later.
  uint32_t ChooseTileMetaBlock(MetaKind kind, const MetaRequest& in, MetaLayout& out) const;
  uint32_t ChooseCompressionMetaBlock(const MetaRequest& in, MetaLayout& out) const;
  Result MetaAddress(MetaKind kind, const MetaAddressRequest& in, BitAddress& address) const override;
  // Fills both layout and equation, for a single level whatever the request says. Both directions
  // of address work start here and so agree.
  Result PrepareMetaAddress(MetaKind kind, const MetaAddressRequest& in, MetaLayout& layout,
                            MetaEquation& equation) const;
  uint64_t MetaXorOffset(const MetaAddressRequest& in) const;

  // Until this is set, CanDisplay refuses each mode, linear included.
  Display m_display = Display::None;
};

}  // namespace zyl::plotrix
