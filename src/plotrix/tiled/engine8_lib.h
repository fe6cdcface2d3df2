// Engine 8: each surface has its own macro-tile shape (banks, bank size, aspect, tile split), worked out by rule.
// It is also the base of the engine-10 implementations, which take the shapes from tables.
#pragma once

#include "plotrix/tiled/tile_mode_lib.h"

namespace zyl::plotrix {

// Lays out engine-8 surfaces and maps between their coordinates and addresses, with hooks that
// derived engines replace. LayoutSurface completes the macro-tile shape through ChooseTileInfo,
// picks a linear, micro or macro layout, and finishes with the tile index. The decoded chip
// members are shared by these steps, so DecodeConfig must have succeeded before any surface is
// laid out. Methods marked final keep one behaviour for derived classes, while the virtual steps
// may supply other shapes, pitches or indices. The shape itself travels through the steps in the
// layout's tile info, which several of them change.
class PlotrixEngine8Lib : public TileModeLib {
 public:
  uint64_t GetAlignmentLimits() const override;
  Result TranslateTileInfo(const PlotrixTranslateInput& in, PlotrixTranslateOutput& out) const override;

  Result CoordToAddress(const PlotrixCoordToAddressInput& in, BitAddress& address) const final;
  Result AddressToCoord(const PlotrixAddressToCoordInput& in, Coord& at) const final;

  uint32_t BaseSwizzleForSurface(const BaseSwizzleRequest& in) const final;
  Result SliceSwizzle(TileMode mode, uint32_t baseSwizzle, uint32_t slice, uint64_t baseAddress,
                      const PlotrixTileInfo& info, uint32_t& swizzle) const final;

  FragmentMaskElement FragmentMaskBits(const FragmentMaskRequest& in) const final;
  Result FragmentMaskLayout(const FragmentMaskRequest& in, Layout& out) const override;

  uint32_t MaxMetaPitch() const final { return 16383; }
  uint32_t DepthMetaBitsPerElement(DepthMetaPacking) const final { return 32; }
  uint32_t DepthMetaBaseAlign(bool acrossBanks, bool smallBlocks, const PlotrixTileInfo& info) const final;
  MetaBytes MetaSurfaceBytes(const MetaSurface& padded, uint32_t bitsPerElement, uint32_t baseAlign) const final;

 protected:
  // TranslateTileInfo maps this range to codes 0 to 6, doubling each time from 64 to 4096.
  static constexpr uint32_t kMinTileSplit = 64;
  static constexpr uint32_t kMaxTileSplit = 4096;
  // The lower bound for multisampled colour. It must not exceed m_dramRowBytes, the upper bound of
  // the same std::clamp in ChooseTileSplit.
  static constexpr uint32_t kMinColourTileSplit = 256;
  // What surfaces without macro tiles report.
  static constexpr PlotrixTileInfo kPlainTileInfo = {2, 1, 1, 1, kMinTileSplit, 0};

  // Also records whether the chip lacks block-compressed formats, so an override that doesn't call
  // this one leaves that flag false.
  ChipClass ClassifyChip(uint32_t family, uint32_t revision) override;
  bool DecodeConfig(const PlotrixCreateInput& in) override;
  // Separate from DecodeConfig so that a derived class can decode the chunk, row, bank and rank
  // sizes without the other fields.
  bool DecodeMemoryConfig(const PlotrixCreateInput& in);

  bool CheckFormatSupport(Request& in) const override;
  Result LayoutSurface(const Request& in, Layout& out) const override;
  std::optional<Alignments> TileModeAlignments(const Request& in) const final;
  uint32_t StereoRightEyeSwizzle(const Layout& leftEye) const final;

  // The steps of LayoutSurface. `out.tileInfo` is set, and starts as the request's.
  virtual void ChooseTileInfo(const Request& in, Layout& out) const;
  uint32_t LinearPitchUnit(const Request& in) const override;
  uint32_t MicroPitchUnit(const Request& in, TileMode mode) const override;
  // These two may widen the pitch.
  virtual uint64_t LinearSliceBytes(const Request& in, Layout& out) const;
  // LayOutMicro multiplies this by the slice count only after padding, so an override sees the
  // padded pitch and may still change it.
  virtual uint64_t MicroSliceBytes(const Request& in, Layout& out) const;
  // AlignMacro asks this before anything else is computed; a false answer makes the macro layout
  // fail with InvalidParameters.
  virtual bool PipeSetupUsable() const { return m_clusterCount == 1 || m_pipeCount == 8; }
  // False when one bank's share of a macro tile cannot be made to fit a DRAM row.
  virtual bool FitBanksToRow(const Request& in, uint32_t tileBytes, PlotrixTileInfo& info) const;
  // Called last in AlignMacro, when the macro-tile size and all three alignments are set, so an
  // override can adjust them. It also runs when the banks didn't fit.
  virtual void FinishAlignments(const Request&, Layout&) const {}
  virtual void NextLevelHint(const Request& in, Layout& out) const;
  // The second argument is the index found so far. This version drops it, because engine 8 works
  // its shapes out by rule and has no table entry to name.
  virtual uint32_t FindTileIndex(const PlotrixModeEntry&, uint32_t /*current*/) const { return kNoTileIndex; }

  Extent MacroTileSize(const PlotrixTileInfo& info) const;
  Channels ChannelsOf(const PlotrixTileInfo& info) const final;
  XorHash PipeHash(const PlotrixTileInfo& info, bool ignoreClusters) const override;
  // Returns the bank unchanged; an override can shift it by the tile's column.
  virtual uint32_t BankFixup(uint32_t /*tileX*/, uint32_t bank, const PlotrixTileInfo&) const { return bank; }

 private:
  struct MacroGrid;

  // Checked in AlignMacro after the shape is completed, so a shape left with a zero field by the
  // choosing steps is rejected there.
  static bool IsValid(const PlotrixTileInfo& info);
  static bool LaysOutMacroMode(TileMode mode);

  MicroTileType ChooseTileType(const Request& in) const;
  // Takes the request by value because it rewrites flags and element size for its own decisions;
  // the layout that follows still uses the real ones.
  void CompleteMacroTileInfo(Request in, PlotrixTileInfo& info) const;
  uint32_t ChooseTileSplit(const Request& in) const;
  uint32_t ChooseBanks(const Request& in, uint32_t tileBytes) const;
  // Fills in the one bank dimension that the caller left at 0, whereas ChooseBankSize sets both.
  void CompleteBankSize(const Request& in, uint32_t tileBytes, PlotrixTileInfo& info) const;
  void ChooseBankSize(const Request& in, uint32_t tileBytes, PlotrixTileInfo& info) const;
  uint32_t ChooseAspect(const Request& in, const PlotrixTileInfo& info) const;
  uint32_t LeastWastefulAspect(const Request& in, const PlotrixTileInfo& info) const;

  Result LayOutByMode(const Request& in, Layout& out) const;
  Result LayOutInterleaved(const Request& in, Layout& out) const;
  Result LayOutLinear(const Request& in, Layout& out) const;
  Result LayOutMicro(const Request& in, Layout& out) const;
  Result LayOutMacro(const Request& in, Layout& out) const;
  bool AlignMacro(const Request& in, Layout& out) const;
  TileMode LevelTileMode(const Request& level, const Layout& aligned) const;
  bool LevelsKeepMacroPitch(const Request& in, const Layout& aligned) const;
  uint32_t SecondEyeHeightUnit(const PlotrixTileInfo& info) const;
  void ReportTileIndex(const Request& in, Layout& out) const;
  // The bytes that an address stays in one bank of one pipe.
  uint32_t BankRunBytes() const { return m_pipeChunkBytes * m_bankChunkUnits; }

  std::optional<TiledSurface> ResolveSurface(const TiledSurface& surface) const final;
  MicroTile MicroTileOf(const TiledSurface& surface) const final;
  Result MacroCoordToAddress(const TiledSurface& surface, const Coord& at, BitAddress& address) const final;
  Result MacroAddressToCoord(const TiledSurface& surface, BitAddress address, Coord& at) const final;
  std::optional<MacroGrid> MacroGridOf(const TiledSurface& surface) const;
  uint32_t PipeFromCoord(const TiledSurface& surface, const Coord& at) const;
  uint32_t BankFromCoord(const TiledSurface& surface, const Coord& at, uint32_t split) const;
  BankPipe ChannelFromCoord(const TiledSurface& surface, Coord at, uint32_t split) const;
  Result MacroTilePosition(const TiledSurface& surface, BankPipe channel, uint32_t split, Coord& at) const;
  bool CanInterleave(uint32_t bitsPerElement) const;
  uint64_t InterleaveOffset(uint64_t offset) const;

  // Multiplies the bank count in ChooseBanks: 8 banks in 2 ranks count as 16.
  uint32_t m_rankCount = 1;
  // Pipe chunks in one bank run: 2 units of 256 bytes make a 512-byte run. The default of 1 keeps
  // BankRunBytes at a single chunk where this isn't decoded.
  uint32_t m_bankChunkUnits = 1;
  uint32_t m_clusterCount = 1;
  uint32_t m_clusterTileSize = 0;
  // Interleaving is refused when this exceeds the pipe count.
  uint32_t m_lowPipeCount = 1;
  bool m_lacksCompressedFormats = false;
};

}  // namespace zyl::plotrix
