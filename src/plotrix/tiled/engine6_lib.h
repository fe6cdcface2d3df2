// Engine 6, the oldest: one macro-tile shape per tile mode, fixed by the chip's pipes and banks.
#pragma once

#include "plotrix/tiled/tile_mode_lib.h"

namespace zyl::plotrix {

class PlotrixEngine6Lib final : public TileModeLib {
 public:
  uint64_t GetAlignmentLimits() const override;

  uint32_t BaseSwizzleForSurface(const BaseSwizzleRequest& in) const override;
  Result SliceSwizzle(TileMode mode, uint32_t baseSwizzle, uint32_t slice, uint64_t baseAddress,
                      const PlotrixTileInfo& info, uint32_t& swizzle) const override;

  FragmentMaskElement FragmentMaskBits(const FragmentMaskRequest& in) const override;
  Result FragmentMaskLayout(const FragmentMaskRequest& in, Layout& out) const override;

  uint32_t MaxMetaPitch() const override { return 4095; }
  uint32_t DepthMetaBitsPerElement(DepthMetaPacking packing) const override;
  uint32_t DepthMetaBaseAlign(bool acrossBanks, bool smallBlocks, const PlotrixTileInfo& info) const override;
  MetaBytes MetaSurfaceBytes(const MetaSurface& padded, uint32_t bitsPerElement, uint32_t baseAlign) const override;

 private:
  struct MacroGrid;

  ChipClass ClassifyChip(uint32_t family, uint32_t revision) override;
  bool DecodeConfig(const PlotrixCreateInput& in) override;

  Result LayoutSurface(const Request& in, Layout& out) const override;
  std::optional<Alignments> TileModeAlignments(const Request& in) const override;
  uint32_t StereoRightEyeSwizzle(const Layout& leftEye) const override;
  uint32_t LinearPitchUnit(const Request& in) const override;
  uint32_t MicroPitchUnit(const Request& in, TileMode mode) const override;

  TileMode ConvertTileMode(const Request& in) const;
  TileMode UsableTileMode(const Request& in, TileMode mode) const;
  TileMode LevelTileMode(const Request& in, TileMode mode) const;
  void PadMicro(const Request& in, Layout& out) const;
  void PadMacro(Request in, TileMode requested, Layout& out) const;
  Alignments MacroAlignments(const Request& in, TileMode mode, SurfaceFlags flags) const;
  bool NeedsEvenColumns(const Request& in) const;

  Extent MacroTileSize(TileMode mode) const;
  uint32_t SliceRotation(TileMode mode) const;
  uint32_t SplitCount(uint32_t planes, uint32_t bitsPerElement) const;
  uint32_t BankSwapWidth(TileMode mode, uint32_t bitsPerElement, uint32_t samples, uint32_t width) const;

  Channels ChannelsOf(const PlotrixTileInfo& info) const override;
  XorHash PipeHash(const PlotrixTileInfo& info, bool ignoreClusters) const override;
  MicroTile MicroTileOf(const TiledSurface& surface) const override;
  Result MacroCoordToAddress(const TiledSurface& surface, const Coord& at, BitAddress& address) const override;
  Result MacroAddressToCoord(const TiledSurface& surface, BitAddress address, Coord& at) const override;
  std::optional<MacroGrid> MacroGridOf(const TiledSurface& surface) const;
  uint32_t BankFromCoord(uint32_t x, uint32_t y) const;
  BankPipe ChannelFromCoord(const TiledSurface& surface, const Coord& at, uint32_t split) const;

  uint32_t m_swapBytes = 0;   // the unit of bank swapping
  uint32_t m_splitBytes = 0;  // a larger micro tile is split by samples
  bool m_extraBankTerm = false;
};

}  // namespace zyl::plotrix
