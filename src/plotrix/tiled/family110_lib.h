// Family 110: macro-tile shapes come from the chip's 32 tile-mode registers, and a policy gives each surface its index.
#pragma once

#include <array>
#include <span>

#include "plotrix/tiled/engine8_lib.h"

namespace zyl::plotrix {

// Keeps the decoded tile-mode table of one chip and uses it to fill in the tile shapes that engine
// 8's layout code works with. DecodeConfig fills the table through DecodeTables, which a derived
// family can override to read more registers, and then builds the equations. After that the const
// methods read this state without changing it. The layout overrides decide modes, indices and
// alignments, while the metadata pair converts in both directions with the same pipe hash as the
// surface itself.
class PlotrixFamily110Lib : public PlotrixEngine8Lib {
 public:
  uint64_t GetAlignmentLimits() const override;
  std::span<const PlotrixEquation> DescribeEquations() const final { return m_equationList.All(); }
  Result TranslateTileInfo(const PlotrixTranslateInput& in, PlotrixTranslateOutput& out) const final;
  Result ReadTileIndex(uint32_t bitsPerElement, uint32_t tileIndex, uint32_t macroModeIndex,
                       PlotrixModeEntry& entry) const override;
  Result TileIndexForLayout(const PlotrixModeEntry& entry, uint32_t& tileIndex) const final;

  Extent MetaBlockSize(uint32_t bitsPerElement, const PlotrixTileInfo& info) const override;
  Result MetaCoordToAddress(const MetaSurface& surface, const Coord& at, BitAddress& address) const final;
  Result MetaAddressToCoord(const MetaSurface& surface, BitAddress address, Coord& at) const final;

 protected:
  // Sizes the table arrays. DecodeConfig refuses a longer register list.
  static constexpr uint32_t kMaxModes = 32;
  // The entry that ChooseTileInfo reads for both linear modes.
  static constexpr uint32_t kLinearAlignedIndex = 8;

  ChipClass ClassifyChip(uint32_t family, uint32_t revision) override;
  bool DecodeConfig(const PlotrixCreateInput& in) final;
  // Reads the register tables, once the tile-mode registers are known to be there.
  virtual bool DecodeTables(const PlotrixCreateInput& in, std::span<const uint32_t> tileModeRegisters);
  // Covers the decoded entries alone, not the unused tail of the array. The span points into this
  // object and must not outlive it.
  std::span<const PlotrixModeEntry> Modes() const { return {m_modeTable.data(), m_modeCount}; }

  void ChooseTileMode(Request& in) const override;
  void PrepareTileMode(Request& in) const override;
  void FallbackForBaseAlign(Request& in) const override;
  void FinishTileMode(Request& in) const override;
  // Static, as it depends on the slice count alone. Family 120 calls it too.
  static TileMode VolumeTileMode(uint32_t slices);
  static MicroTileType FlatTileType(const Request& in);

  Result LayoutSurface(const Request& in, Layout& out) const override;
  void ChooseTileInfo(const Request& in, Layout& out) const override;
  void FinishAlignments(const Request& in, Layout& out) const override;
  // Whether a macro-tiled entry of the table stands for the tile info.
  virtual bool TileInfoMatches(const PlotrixModeEntry& entry, const PlotrixTileInfo& info) const;
  // Final, so that derived families also get the pipe count of the tile info before that of the
  // chip.
  uint32_t GetPipeCount(const PlotrixTileInfo& info) const final;

  // Entries from m_modeCount on are not decoded, so an index must be tested against that count
  // first.
  std::array<PlotrixModeEntry, kMaxModes> m_modeTable{};
  // When set, PipeHash rotates the masks of configurations with 16 pipes. It changes surface and
  // metadata addresses together.
  bool m_rotatesSixteenPipes = false;

 private:
  // Sizes both the equation list and the array of blocks, so one equation index serves for both.
  static constexpr uint32_t kMaxEquations = 80;
  struct EquationKey;
  struct MetaCells;

  bool CheckFormatSupport(Request& in) const final;
  // The width passes through both pitch hooks unchanged; this family widens the pitch in its slice
  // size methods instead.
  uint32_t AdjustPitchBefore(const Request& in) const final { return in.width; }
  uint32_t AdjustPitchAfter(const Request&, uint32_t pitch) const final { return pitch; }
  uint32_t LinearPitchUnit(const Request& in) const final;
  uint64_t LinearSliceBytes(const Request& in, Layout& out) const final;
  uint32_t MicroPitchUnit(const Request& in, TileMode mode) const final;
  uint64_t MicroSliceBytes(const Request& in, Layout& out) const final;
  // Accepts the banks as they are, because their shape comes from the registers or the caller.
  bool FitBanksToRow(const Request&, uint32_t, PlotrixTileInfo&) const final { return true; }
  void NextLevelHint(const Request& in, Layout& out) const final;
  uint32_t FindTileIndex(const PlotrixModeEntry& wanted, uint32_t current) const final;
  XorHash PipeHash(const PlotrixTileInfo& info, bool ignoreClusters) const final;
  uint32_t BankFixup(uint32_t tileX, uint32_t bank, const PlotrixTileInfo& info) const final;

  void BuildEquations();
  std::optional<EquationKey> EquationKeyFor(uint32_t tileIndex, uint32_t log2Bytes) const;
  uint32_t AddEquation(const EquationKey& key);
  void MacroTileEquation(const PlotrixModeEntry& entry, EquationBuilder& builder) const;
  void PipeBitsEquation(const PlotrixModeEntry& entry, EquationBuilder& builder) const;
  void BankBitsEquation(const PlotrixModeEntry& entry, EquationBuilder& builder) const;
  uint64_t HashedPixelBits(const PlotrixModeEntry& entry) const;
  uint32_t EquationIndexOf(const Request& in, const Layout& out) const;
  void ReportEquation(const Request& in, Layout& out) const;

  std::optional<MetaCells> MetaCellsOf(const MetaSurface& surface) const;

  // Zero until DecodeConfig has run, which makes the table look empty to each range test.
  uint32_t m_modeCount = 0;
  EquationList<kMaxEquations> m_equationList;
  std::array<Extent, kMaxEquations> m_equationBlocks{};
  // The element size comes first and the tile index second.
  std::array<std::array<uint32_t, kMaxModes>, kElementSizeCount> m_equationIndexTable{};
  std::array<uint32_t, kElementSizeCount> m_extraDepthEquations{};
};

}  // namespace zyl::plotrix
