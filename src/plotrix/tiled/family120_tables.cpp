// Families 120 to 135: the chips, their two register tables, and the metadata that the texture unit can read.
#include "plotrix/chip_config.h"
#include "plotrix/tiled/family120_lib.h"
#include "plotrix/tiled/pipe_configs.h"

namespace zyl::plotrix {
namespace {

using enum TileMode;

struct Family120Chip {
  ChipRange chips;
  uint32_t pipes = 2;  // for a table whose first entry names no known pipe configuration
  bool lacksThickOrder = false;
  bool widensForeignPitch = false;
  bool rotatesSixteenPipes = false;
};

constexpr Family120Chip kFamily120Chips[] = {
    {.chips = {120, 20, 39}, .pipes = 4, .lacksThickOrder = true},
    {.chips = {120, 40, 59}, .pipes = 16},
    {.chips = {125, 1, 64}, .pipes = 4},
    {.chips = {130, 20, 39}, .pipes = 8},
    {.chips = {130, 60, 79}, .pipes = 16, .widensForeignPitch = true},
    {.chips = {130, 80, 89}, .pipes = 8},
    {.chips = {130, 90, 109}, .pipes = 4},
    {.chips = {130, 110}, .pipes = 16, .rotatesSixteenPipes = true},
};

constexpr TileMode kModeOfCode[16] = {
    LinearUnaligned, LinearAligned, MicroThin,         MicroThick,         MacroThin,        SparseThin,
    SparseMacroThin, MacroThick,    MacroExtraThick,   SparseThick,        SparseMacroThick, SparseRotatedThin,
    RotatedThin,     RotatedThick,  RotatedExtraThick, SparseRotatedThick,
};

}  // namespace

ChipClass PlotrixFamily120Lib::ClassifyChip(uint32_t family, uint32_t revision) {
  const Family120Chip chip = FindChip(kFamily120Chips, family, revision);
  m_pipeCount = chip.pipes;
  m_lacksThickOrder = chip.lacksThickOrder;
  m_widensForeignPitch = chip.widensForeignPitch;
  m_rotatesSixteenPipes = chip.rotatesSixteenPipes;
  return family == 130 || family == 135 ? ChipClass::Family130 : ChipClass::Family120;
}

bool PlotrixFamily120Lib::DecodeTables(const PlotrixCreateInput& in, std::span<const uint32_t> tileModeRegisters) {
  if (!in.macroModeRegisters || in.macroModeCount > kMaxMacroModes) return false;

  std::ranges::transform(tileModeRegisters, m_modeTable.begin(), [](uint32_t value) {
    PlotrixModeEntry entry{kModeOfCode[Field(value, 2, 4)], static_cast<MicroTileType>(Field(value, 22, 3)),
                           kPlainTileInfo};
    entry.info.pipeConfig = Field(value, 6, 5) + 1;
    // Depth entries give their split in bytes, the others in samples.
    if (IsMacroTiled(entry.mode))
      entry.info.tileSplit =
          entry.type == MicroTileType::Depth ? kMinTileSplit << Field(value, 11, 3) : 1u << Field(value, 25, 2);
    return entry;
  });
  constexpr uint32_t kMicroThickIndex = 18;
  const PlotrixModeEntry& microThick = m_modeTable[kMicroThickIndex];
  m_thickTypeFromInput =
      m_lacksThickOrder || (microThick.mode == MicroThick && microThick.type == MicroTileType::Square);
  m_pipeCount = GetPipeCount(m_modeTable[0].info);

  m_macroModeCount = in.macroModeCount ? in.macroModeCount : kMaxMacroModes;
  for (uint32_t index = 0; index < m_macroModeCount; ++index) {
    const uint32_t value = in.macroModeRegisters[index];
    m_macroModeTable[index] = {.banks = 2u << Field(value, 6, 2),
                               .bankWidth = 1u << Field(value, 0, 2),
                               .bankHeight = 1u << Field(value, 2, 2),
                               .aspect = 1u << Field(value, 4, 2),
                               .tileSplit = kMinTileSplit << index % kFirstSparseMacroMode};
  }
  return true;
}

uint64_t PlotrixFamily120Lib::GetAlignmentLimits() const {
  uint64_t limit = k64KiB;
  for (const PlotrixTileInfo& info : m_macroModeTable)
    limit = std::max(limit, Product(info.banks, info.bankWidth, info.bankHeight, m_pipeCount, info.tileSplit));
  return limit;
}

// In bytes, and not yet limited to a DRAM row.
uint32_t PlotrixFamily120Lib::TileSplitOf(const PlotrixModeEntry& entry, uint32_t bitsPerElement) {
  if (entry.type == MicroTileType::Depth) return entry.info.tileSplit;
  return std::max(kMinColourTileSplit, MicroTileBytes(entry.mode, bitsPerElement, entry.info.tileSplit));
}

PlotrixTileInfo PlotrixFamily120Lib::MacroTileInfo(const PlotrixModeEntry& entry, uint32_t macroModeIndex,
                                                   uint32_t tileSplit) const {
  PlotrixTileInfo info = m_macroModeTable[macroModeIndex];
  info.tileSplit = std::min(tileSplit, m_dramRowBytes);
  info.pipeConfig = entry.info.pipeConfig;
  return info;
}

uint32_t PlotrixFamily120Lib::MacroModeIndex(uint32_t tileIndex, SurfaceFlags flags, uint32_t bitsPerElement,
                                             uint32_t samples, PlotrixModeEntry& entry) const {
  if (tileIndex >= Modes().size()) return kNoMacroMode;
  entry = m_modeTable[tileIndex];
  if (!IsMacroTiled(entry.mode)) return kNoMacroMode;

  const uint32_t split = TileSplitOf(entry, bitsPerElement);
  const uint32_t microTileBytes = MicroTileBytes(entry.mode, bitsPerElement, flags.fragmentMask ? 1 : samples);
  uint32_t index = Log2(std::min({microTileBytes, split, m_dramRowBytes}) / kMinTileSplit);
  if (flags.partiallyResident || IsSparse(entry.mode)) index += kFirstSparseMacroMode;
  entry.info = MacroTileInfo(entry, index, split);
  return index;
}

Result PlotrixFamily120Lib::ReadTileIndex(uint32_t bitsPerElement, uint32_t tileIndex, uint32_t macroModeIndex,
                                          PlotrixModeEntry& entry) const {
  PLOTRIX_TRY(PlotrixFamily110Lib::ReadTileIndex(bitsPerElement, tileIndex, macroModeIndex, entry));
  if (!UsesTileIndex() || tileIndex == kNoTileIndex || !IsMacroTiled(entry.mode)) return Result::Ok;
  if (macroModeIndex >= m_macroModeCount) return Result::InvalidParameters;

  const bool splitIsKnown = entry.type == MicroTileType::Depth || bitsPerElement != 0;
  const uint32_t split = splitIsKnown ? TileSplitOf(entry, bitsPerElement) : m_macroModeTable[macroModeIndex].tileSplit;
  entry.info = MacroTileInfo(entry, macroModeIndex, split);
  return Result::Ok;
}

bool PlotrixFamily120Lib::TileInfoMatches(const PlotrixModeEntry& entry, const PlotrixTileInfo& info) const {
  return entry.info.pipeConfig == info.pipeConfig &&
         (entry.type != MicroTileType::Depth || std::min(entry.info.tileSplit, m_dramRowBytes) == info.tileSplit);
}

Extent PlotrixFamily120Lib::MetaBlockSize(uint32_t, const PlotrixTileInfo& info) const {
  constexpr uint32_t kLargeBlockConfigs[] = {8, 11, 13, 14, 15, 17, 18};
  const uint32_t side = std::ranges::count(kLargeBlockConfigs, info.pipeConfig) ? 2 * kMetaCellSide : kMetaCellSide;
  return {side, side};
}

Result PlotrixFamily120Lib::LayOutTextureMeta(const TextureMetaRequest& in, TextureMetaLayout& out) const {
  constexpr uint32_t kSurfaceBytesPerMetaByte = 256;
  if (!HasTextureMeta() || !IsMacroTiled(in.mode)) return Result::NotSupported;
  if (in.tileInfo.banks == 0 || in.bitsPerElement == 0 || in.bitsPerElement > kMaxElementBits)
    return Result::InvalidParameters;

  const uint64_t chunkGroup = Product(GetPipeCount(in.tileInfo), m_pipeChunkBytes);
  const uint64_t base = in.baseAddress / kSurfaceBytesPerMetaByte;
  out = {.alignment = chunkGroup * in.tileInfo.banks, .metaBase = base, .sampleBase = base};

  const uint32_t samplesPerSplit = AtLeastOne(in.tileInfo.tileSplit / MicroTileBytes(MicroThin, in.bitsPerElement));
  if (samplesPerSplit < in.samples) {
    out.sampleBase = base / (in.samples / samplesPerSplit);
    if (out.sampleBase % chunkGroup != 0) out.sampleBase = 0;
  }

  out.aligned = base % out.alignment == 0;
  out.chunkAligned = base % chunkGroup == 0;
  out.metaBase = RoundUp(base, chunkGroup);
  if (out.sampleBase == base) out.sampleBase = out.metaBase;
  return Result::Ok;
}

Result PlotrixFamily120Lib::TextureColourMetaAddress(const TextureMetaAddressRequest& in, BitAddress& address) const {
  return TextureMetaAddress(in, 4, address);
}

Result PlotrixFamily120Lib::TextureDepthMetaAddress(const TextureMetaAddressRequest& in, BitAddress& address) const {
  return TextureMetaAddress(in, 32, address);
}

// A tile's metadata lies in the tile's own pipe, and there the banks count fastest.
Result PlotrixFamily120Lib::TextureMetaAddress(const TextureMetaAddressRequest& in, uint32_t bitsPerTile,
                                               BitAddress& address) const {
  if (!HasTextureMeta() || !in.textureCompatible) return Result::NotSupported;
  if (in.bitsPerElement == 0 || in.bitsPerElement > kMaxElementBits) return Result::InvalidParameters;

  const Channels surface = ChannelsOf(in.tileInfo);
  const BankPipe channel = surface.ChannelOf(in.surfaceOffset);
  const uint64_t tile = surface.OffsetOf(in.surfaceOffset) / MicroTileBytes(MicroThin, in.bitsPerElement);
  const BitAddress offset = BitAddress::FromBits(InsertField(tile, 0, Log2(surface.banks), channel.bank) * bitsPerTile);
  address = {Channels{surface.chunkBytes, surface.pipes}.AddressOf(offset.byte, {.pipe = channel.pipe}), offset.bit};
  return Result::Ok;
}

}  // namespace zyl::plotrix
