// Families 120 to 135: the tile-mode registers no longer hold the macro-tile shape. It comes from a second table of
// 16 macro modes, picked by the bytes of a surface's micro tile.
#pragma once

#include "plotrix/tiled/family110_lib.h"

namespace zyl::plotrix {

class PlotrixFamily120Lib final : public PlotrixFamily110Lib {
 public:
  uint64_t GetAlignmentLimits() const override;
  Result ReadTileIndex(uint32_t bitsPerElement, uint32_t tileIndex, uint32_t macroModeIndex,
                       PlotrixModeEntry& entry) const override;
  Result FragmentMaskLayout(const FragmentMaskRequest& in, Layout& out) const override;

  Extent MetaBlockSize(uint32_t bitsPerElement, const PlotrixTileInfo& info) const override;
  Result LayOutTextureMeta(const TextureMetaRequest& in, TextureMetaLayout& out) const override;
  Result TextureColourMetaAddress(const TextureMetaAddressRequest& in, BitAddress& address) const override;
  Result TextureDepthMetaAddress(const TextureMetaAddressRequest& in, BitAddress& address) const override;

 private:
  static constexpr uint32_t kMaxMacroModes = 16;
  static constexpr uint32_t kFirstSparseMacroMode = 8;

  ChipClass ClassifyChip(uint32_t family, uint32_t revision) override;
  bool DecodeTables(const PlotrixCreateInput& in, std::span<const uint32_t> tileModeRegisters) override;
  bool HasTextureMeta() const { return GetChipClass() == ChipClass::Family130; }

  uint32_t MacroModeIndex(uint32_t tileIndex, SurfaceFlags flags, uint32_t bitsPerElement, uint32_t samples,
                          PlotrixModeEntry& entry) const override;
  static uint32_t TileSplitOf(const PlotrixModeEntry& entry, uint32_t bitsPerElement);
  PlotrixTileInfo MacroTileInfo(const PlotrixModeEntry& entry, uint32_t macroModeIndex, uint32_t tileSplit) const;
  uint64_t MacroBlockBytes(const Request& in, uint32_t tileIndex) const;
  bool TileInfoMatches(const PlotrixModeEntry& entry, const PlotrixTileInfo& info) const override;

  void ChooseTileMode(Request& in) const override;
  void PrepareTileMode(Request& in) const override;
  void FallbackForBaseAlign(Request& in) const override;
  void FinishTileMode(Request& in) const override;
  void MakeSparse(Request& in) const;
  MicroTileType ThickTileType() const { return m_lacksThickOrder ? MicroTileType::Square : MicroTileType::Thick; }

  Result LayoutSurface(const Request& in, Layout& out) const override;
  Result LayOutOnce(const Request& in, Layout& out) const;
  Result MatchStencil(const Request& in, Layout& out) const;
  uint32_t FindCompatibleIndex(const Request& in, const Layout& out) const;
  void ChooseTileInfo(const Request& in, Layout& out) const override;
  MicroTileType TileTypeFor(const Request& in) const;
  uint32_t TileIndexFor(const Request& in, MicroTileType type, bool textureCompatible) const;
  TileMode ThinnerTileMode(TileMode mode, uint32_t) const override { return mode; }
  void FinishAlignments(const Request& in, Layout& out) const override;
  void PadDimensionsHook(const Request& in, Layout& out) const override;

  Result TextureMetaAddress(const TextureMetaAddressRequest& in, uint32_t bitsPerTile, BitAddress& address) const;

  std::array<PlotrixTileInfo, kMaxMacroModes> m_macroModeTable{};
  uint32_t m_macroModeCount = 0;
  bool m_lacksThickOrder = false;
  bool m_thickTypeFromInput = false;
  bool m_widensForeignPitch = false;
};

}  // namespace zyl::plotrix
