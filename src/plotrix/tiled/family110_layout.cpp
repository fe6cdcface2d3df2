// Family 110: the tile-mode table, the policy that picks an entry, and the layout rules that differ from engine 8.
#include "plotrix/chip_config.h"
#include "plotrix/tiled/family110_lib.h"
#include "plotrix/tiled/pipe_configs.h"

namespace zyl::plotrix {
namespace {

using enum TileMode;
using Request = TileModeLib::Request;

// Decodes the chip's tile-mode registers into a table of tile modes and shapes, then answers
// surface requests from that table. DecodeConfig must succeed first, because it sets m_modeCount,
// the bound that later lookups test against. For a surface, ChooseTileMode and PrepareTileMode
// settle the mode, ChooseTileInfo turns mode, micro-tile type and element size into a table index,
// and the matching entry supplies banks, split and pipe configuration. The other overrides adjust
// pitch, alignment and hashing around the engine 8 rules they call. The index constants here
// assume the register order of this family, so they must change together with it.
struct Family110Chip {
  ChipRange chips;
  // An entry that gives no count means 2 pipes.
  uint32_t pipes = 2;
};

// The ranges must not overlap: revision 45 of family 110 belongs to the second one and gets 4
// pipes.
constexpr Family110Chip kFamily110Chips[] = {{{110, 0, 39}, 8}, {{110, 40, 69}, 4}};

// Indexed by the four-bit mode field of a register, so all 16 codes need an entry. Code 4, for
// example, is MacroThin.
constexpr TileMode kFamily110ModeOfCode[16] = {
    LinearUnaligned, LinearAligned, MicroThin,         MicroThick,   MacroThin,    MacroTall2,
    MacroTall4,      MacroThick,    MacroExtraThick,   SwappedTall2, SwappedTall4, SwappedThick,
    RotatedThin,     RotatedThick,  RotatedExtraThick, Interleaved,
};

// Tile indices for elements of 8, 16, 32, 64 and 128 bits.
using IndexBySize = std::array<uint32_t, kElementSizeCount>;
// ChooseTileInfo sees this value as an index past the table and then leaves the tile info empty.
constexpr uint32_t kNone = kNoTileIndex;
// Elements of 32 and 64 bits share entry 12. There is none for 128 bits, which TileTypeFor makes
// square before the lookup.
constexpr IndexBySize kDisplayIndices = {10, 11, 12, 12, kNone};
// Elements of 64 and 128 bits share entry 17.
constexpr IndexBySize kThinIndices = {14, 15, 16, 17, 17};
constexpr IndexBySize kSparseThinIndices = {21, 22, 23, 24, 25};
constexpr IndexBySize kSparseThickIndices = {26, 27, 28, 29, 30};
// These reuse entries of the single-sample lists for larger elements: 8 bits with several samples
// takes 23, the thin entry for 32 bits.
constexpr IndexBySize kSparseMultisampleIndices = {23, 24, 25, 30, kNone};
// Depth has elements of 16 or 32 bits here, and other sizes find no entry.
constexpr IndexBySize kSparseDepthIndices = {kNone, 3, 6, kNone, kNone};
constexpr IndexBySize kSparseMultisampleDepthIndices = {kNone, 5, 7, kNone, kNone};

// Tile indices for depth with 1, 2, 4 and 8 samples.
constexpr uint32_t kSplitDepthIndices[] = {0, 1, 1, 2};

constexpr uint32_t kUnsplitDepthIndex = 3;
constexpr uint32_t kFamily110MicroDepthIndex = 4;
constexpr uint32_t kMicroDisplayIndex = 9;
constexpr uint32_t kMicroThinIndex = 13;
constexpr uint32_t kMicroThickIndex = 18;
constexpr uint32_t kExtraThickIndex = 19;
constexpr uint32_t kThickIndex = 20;

// Sizes that are not a power of two, such as 96 bits, get kNone rather than a neighbour's entry.
// For 32 bits, Log2(32 / 8) gives position 2.
uint32_t ForSize(const IndexBySize& indices, uint32_t bits) {
  return IsPowerOfTwoBetween(bits, 8, 128) ? indices[Log2(bits / 8)] : kNone;
}

// The order of the tests matters. Linear surfaces keep the type of the request, and depth is
// settled before the square cases, so a partially resident depth surface is still looked up as
// depth.
MicroTileType TileTypeFor(const Request& in) {
  if (IsLinear(in.tileMode)) return in.tileType;
  if (in.flags.DepthOrStencil()) return MicroTileType::Depth;
  const bool square =
      in.bitsPerElement == 128 || IsThick(in.tileMode) || in.flags.fragmentMask || in.flags.partiallyResident;
  return square ? MicroTileType::Square : in.tileType;
}

// Depth is tested before the sample count, and the sample count before thickness, so a
// multisampled colour surface takes the multisample list whatever its mode.
uint32_t SparseIndexFor(const Request& in) {
  const bool multisampled = in.samples > 1;
  if (in.flags.DepthOrStencil())
    return ForSize(multisampled ? kSparseMultisampleDepthIndices : kSparseDepthIndices, in.bitsPerElement);
  if (multisampled) return ForSize(kSparseMultisampleIndices, in.bitsPerElement);
  return ForSize(IsThick(in.tileMode) ? kSparseThickIndices : kSparseThinIndices, in.bitsPerElement);
}

// Partial residency overrides the other choices, because its entries are kept apart from the
// regular ones. A result of kNone means that no entry fits.
uint32_t MacroIndexFor(const Request& in, MicroTileType type) {
  if (in.flags.partiallyResident) return SparseIndexFor(in);
  if (in.flags.DepthOrStencil()) {
    if (!in.flags.splitBySamples) return kUnsplitDepthIndex;
    // Stencil takes the single-sample entry 0 even when the surface has more samples. Depth with 4
    // samples reaches position Log2(4) = 2 and so entry 1.
    const uint32_t samples = in.flags.stencil ? 1 : in.samples;
    return IsPowerOfTwoBetween(samples, 1, 8) ? kSplitDepthIndices[Log2(samples)] : kNone;
  }
  if (type == MicroTileType::Display) return ForSize(kDisplayIndices, in.bitsPerElement);
  // The two thick entries differ in how many slices a tile holds: 4 leads to entry 20, any other
  // thickness to entry 19.
  if (IsThick(in.tileMode)) return Thickness(in.tileMode) == 4 ? kThickIndex : kExtraThickIndex;
  // A fragment mask is looked up by the bits of all its samples together: 4 bits with 8 samples
  // count as 32 bits and take entry 16.
  return ForSize(kThinIndices, in.bitsPerElement * (in.flags.fragmentMask ? in.samples : 1));
}

// Micro tiles have no banks or split to choose, so element size and sample count play no part in
// the index.
uint32_t MicroIndexFor(const Request& in, MicroTileType type) {
  if (in.flags.DepthOrStencil()) return kFamily110MicroDepthIndex;
  if (type == MicroTileType::Display) return kMicroDisplayIndex;
  return IsThick(in.tileMode) ? kMicroThickIndex : kMicroThinIndex;
}

}  // namespace

// Besides naming the class, this stores the chip's pipe count, which GetPipeCount falls back on
// when a tile info names no known pipe configuration.
ChipClass PlotrixFamily110Lib::ClassifyChip(uint32_t family, uint32_t revision) {
  m_pipeCount = FindChip(kFamily110Chips, family, revision).pipes;
  return ChipClass::Family110;
}

bool PlotrixFamily110Lib::DecodeConfig(const PlotrixCreateInput& in) {
  // A longer register list is refused because it would overrun m_modeTable.
  if (!DecodeMemoryConfig(in) || !in.tileModeRegisters || in.tileModeCount > kMaxModes) return false;
  m_sampleLimit = kMaxSamples;
  // A count of zero stands for the full 32 registers, so the caller's array must then hold that
  // many. The count is set before DecodeTables, which receives it as the length of the span.
  m_modeCount = in.tileModeCount ? in.tileModeCount : kMaxModes;
  if (!DecodeTables(in, {in.tileModeRegisters, m_modeCount})) return false;
  // Comes last, once the mode table has been filled.
  BuildEquations();
  return true;
}

bool PlotrixFamily110Lib::DecodeTables(const PlotrixCreateInput&, std::span<const uint32_t> tileModeRegisters) {
  // Each field holds an exponent, apart from the mode, the type and the pipe configuration: a bank
  // code of 2 gives 2 << 2 = 8 banks. The pipe configuration is stored one higher than its code,
  // so that zero can mean that none was given. TranslateTileInfo keeps the same offset.
  std::ranges::transform(tileModeRegisters, m_modeTable.begin(), [](uint32_t value) {
    return PlotrixModeEntry{.mode = kFamily110ModeOfCode[Field(value, 2, 4)],
                            .type = static_cast<MicroTileType>(Field(value, 0, 2)),
                            .info = {.banks = 2u << Field(value, 20, 2),
                                     .bankWidth = 1u << Field(value, 14, 2),
                                     .bankHeight = 1u << Field(value, 16, 2),
                                     .aspect = 1u << Field(value, 18, 2),
                                     .tileSplit = kMinTileSplit << Field(value, 11, 3),
                                     .pipeConfig = Field(value, 6, 5) + 1}};
  });
  return true;
}

// The result is the largest macro tile that a regular entry can describe, and at least 64 KiB. A
// split of 1024 bytes with 16 banks, bank width and height of 1 and 8 pipes gives 128 KiB. The
// pipe count of entry 0 is used for the whole table.
uint64_t PlotrixFamily110Lib::GetAlignmentLimits() const {
  const uint32_t pipes = GetPipeCount(m_modeTable[0].info);
  uint64_t limit = k64KiB;
  for (const auto& [mode, type, info] : Modes()) {
    if (IsMacroTiled(mode) && !IsSparse(mode))
      limit = std::max(limit, Product(info.tileSplit, info.banks, info.bankWidth, info.bankHeight, pipes));
  }
  return limit;
}

// Engine 8 translates the other fields first, then the pipe configuration is moved by one between
// register code and value.
Result PlotrixFamily110Lib::TranslateTileInfo(const PlotrixTranslateInput& in, PlotrixTranslateOutput& out) const {
  PLOTRIX_TRY(PlotrixEngine8Lib::TranslateTileInfo(in, out));
  const uint32_t given = in.tileInfo->pipeConfig;
  const bool toCodes = in.direction == TranslateDirection::ValuesToCodes;
  // Zero means no configuration and has no code. Subtracting one would wrap around to a huge
  // number.
  if (toCodes && given == 0) return Result::InvalidParameters;
  out.tileInfo->pipeConfig = toCodes ? given - 1 : given + 1;
  return Result::Ok;
}

// Success does not mean that the entry was written: without a tile index it keeps what the caller
// put there.
Result PlotrixFamily110Lib::ReadTileIndex(uint32_t, uint32_t tileIndex, uint32_t, PlotrixModeEntry& entry) const {
  if (!UsesTileIndex() || tileIndex == kNoTileIndex) return Result::Ok;
  // This index stands outside the register table, so it is answered before the range test and gets
  // an entry built by hand.
  if (tileIndex == kLinearTileIndex) {
    entry = {LinearUnaligned, MicroTileType::Display, kPlainTileInfo};
    entry.info.pipeConfig = 1;
    return Result::Ok;
  }
  if (tileIndex >= m_modeCount) return Result::InvalidParameters;
  entry = m_modeTable[tileIndex];
  return Result::Ok;
}

// Finding no entry is not an error: the result is still Ok and the index is kNoTileIndex.
Result PlotrixFamily110Lib::TileIndexForLayout(const PlotrixModeEntry& entry, uint32_t& tileIndex) const {
  tileIndex = FindTileIndex(entry, kNoTileIndex);
  return Result::Ok;
}

uint32_t PlotrixFamily110Lib::FindTileIndex(const PlotrixModeEntry& wanted, uint32_t current) const {
  if (wanted.mode == LinearUnaligned) return kLinearTileIndex;
  const auto describes = [&](const PlotrixModeEntry& entry) {
    // Bank shape and split matter for macro tiles alone, so linear and micro-tiled entries match
    // on the mode.
    return entry.mode == wanted.mode && (!IsMacroTiled(wanted.mode) || TileInfoMatches(entry, wanted.info));
  };
  // An index that still describes the surface is kept, even if its type differs, so that a
  // caller's choice does not jump to an earlier equal entry.
  if (current < m_modeCount && describes(m_modeTable[current])) return current;

  for (uint32_t index = 0; index < m_modeCount; ++index) {
    const PlotrixModeEntry& entry = m_modeTable[index];
    // Here the type must agree as well, except for aligned linear surfaces, whose elements have no
    // micro-tile order.
    if (describes(entry) && (entry.type == wanted.type || wanted.mode == LinearAligned)) return index;
  }
  return kNoTileIndex;
}

bool PlotrixFamily110Lib::TileInfoMatches(const PlotrixModeEntry& entry, const PlotrixTileInfo& info) const {
  return entry.info == info;
}

bool PlotrixFamily110Lib::CheckFormatSupport(Request& in) const {
  // Derives the width of a smaller level from the base level: 100 at level 3 becomes 12, and the
  // result does not fall below 1. The shift is capped at 31 because shifting a 32-bit value by 32
  // or more is undefined. NextLevelHint calls this method for that side effect.
  if (in.mipLevel > 0 && in.baseWidth != 0) in.width = AtLeastOne(in.baseWidth >> std::min(in.mipLevel, 31u));
  return true;
}

// A volume with fewer slices than one tile holds would waste the rest of the tile, so the
// thickness steps down with the slice count.
TileMode PlotrixFamily110Lib::VolumeTileMode(uint32_t slices) {
  if (slices >= Thickness(MacroExtraThick)) return MacroExtraThick;
  return slices >= Thickness(MacroThick) ? MacroThick : MacroThin;
}

// A displayed surface keeps the display order at any element size; one that is not displayed turns
// square above 32 bits.
MicroTileType PlotrixFamily110Lib::FlatTileType(const Request& in) {
  if (in.flags.DepthOrStencil()) return MicroTileType::Depth;
  return in.bitsPerElement > 32 && !in.flags.Displayed() ? MicroTileType::Square : MicroTileType::Display;
}

void PlotrixFamily110Lib::ChooseTileMode(Request& in) const {
  in.tileMode = in.flags.volume ? VolumeTileMode(in.slices) : MacroThin;
  in.tileType = in.flags.volume ? MicroTileType::Square : FlatTileType(in);
  // Partial residency replaces even the thick mode of a volume. The type is only raised to at
  // least Square, so depth is not lost.
  if (in.flags.partiallyResident) {
    in.tileMode = MacroThin;
    in.tileType = std::max(in.tileType, MicroTileType::Square);
  }
  // The flag has to be set before OptimiseTileMode receives the request. PrepareTileMode then maps
  // whatever mode comes out of it.
  in.flags.saveSpace = true;
  OptimiseTileMode(in);
  PrepareTileMode(in);
}

// This family has no sparse modes: a partially resident surface takes a regular mode and an entry made for it.
void PlotrixFamily110Lib::PrepareTileMode(Request& in) const {
  switch (in.tileMode) {
    case SparseThin: in.tileMode = MacroThin; break;
    case SparseThick:
    case SparseMacroThick: in.tileMode = MacroThick; break;
    case SparseRotatedThick: in.tileMode = RotatedThick; break;
    default: return;
  }
  // Reached just by the modes replaced above. The early return leaves a flag that the caller had
  // already set as it was.
  in.flags.partiallyResident = true;
}

void PlotrixFamily110Lib::FallbackForBaseAlign(Request& in) const {
  in.tileMode = MacroThin;
  in.flags.partiallyResident = true;
  // Depth must keep its type, as depth surfaces have their own sparse entries.
  if (in.tileType != MicroTileType::Depth) in.tileType = MicroTileType::Square;
}

// No equation describes the rotation from slice to slice.
void PlotrixFamily110Lib::FinishTileMode(Request& in) const {
  // A thick or multi-slice surface drops to micro tiles. With one thin slice there is no rotation
  // to describe, so RotatedThin can simply become MacroThin.
  if (!in.flags.needsEquation || in.samples > 1 || !IsMacroTiled(in.tileMode)) return;
  in.tileMode = IsThick(in.tileMode) || in.slices > 1 ? MicroForm(in.tileMode) : MacroThin;
}

Result PlotrixFamily110Lib::LayoutSurface(const Request& in, Layout& out) const {
  // Both outputs get their starting values before the engine 8 layout runs. The equation is looked
  // up afterwards because it depends on the finished layout.
  out.tileIndex = in.tileIndex;
  out.equationIndex = kNoEquation;
  PLOTRIX_TRY(PlotrixEngine8Lib::LayoutSurface(in, out));
  ReportEquation(in, out);
  return Result::Ok;
}

void PlotrixFamily110Lib::ChooseTileInfo(const Request& in, Layout& out) const {
  PlotrixTileInfo& info = *out.tileInfo;
  out.tileType = TileTypeFor(in);
  out.tileIndex = kNoTileIndex;
  out.hints.partiallyResident = in.flags.partiallyResident;
  // A tile info filled in by the caller wins over the table, and no index is reported for it. The
  // exception is a stencil without a split, which takes the whole shape of entry 0.
  if (info != PlotrixTileInfo{}) {
    if (in.flags.stencil && info.tileSplit == 0) info = m_modeTable[0].info;
    return;
  }

  uint32_t index = kLinearAlignedIndex;
  if (!IsLinear(in.tileMode))
    index = IsMicroTiled(in.tileMode) ? MicroIndexFor(in, out.tileType) : MacroIndexFor(in, out.tileType);
  // Covers both kNone and a chip with a shorter register list. The tile info then stays empty and
  // the index stays kNoTileIndex.
  if (index >= m_modeCount) return;
  info = m_modeTable[index].info;
  out.tileType = m_modeTable[index].type;
  // Both linear modes read the shape of entry 8, but an unaligned surface reports the special
  // linear index.
  out.tileIndex = in.tileMode == LinearUnaligned ? kLinearTileIndex : index;
}

uint32_t PlotrixFamily110Lib::LinearPitchUnit(const Request& in) const {
  constexpr uint32_t kRowUnitBytes = 64;
  if (in.flags.wideLinearPitch) return PlotrixEngine8Lib::LinearPitchUnit(in);
  // A row fills 64 bytes, so 32-bit elements need a multiple of 16. Elements of 128 bits would
  // need just 4, and the micro-tile side takes over as the minimum.
  return std::max(kMicroTileSide, kRowUnitBytes / BitsToBytes(in.bitsPerElement));
}

// The rows of an aligned surface are short, so it is the whole slice that fills its last chunk.
uint64_t PlotrixFamily110Lib::LinearSliceBytes(const Request& in, Layout& out) const {
  if (in.tileMode == LinearAligned) {
    const uint32_t sliceUnit = PlotrixEngine8Lib::LinearPitchUnit(in);
    // The pitch grows in steps of its alignment until pitch times height times samples is a
    // multiple of the unit.
    out.pitch = GrowUntilMultiple(out.pitch, out.pitchAlignment, Product(out.height, in.samples), sliceUnit);
    // Tells how many rows make up whole units at the final pitch, so it must follow the growth.
    // With a pitch of 96 and a unit of 64 the common divisor is 32, giving 2 rows.
    out.heightAlignment = sliceUnit / std::gcd(out.pitch, sliceUnit);
  }
  return PlotrixEngine8Lib::LinearSliceBytes(in, out);
}

uint32_t PlotrixFamily110Lib::MicroPitchUnit(const Request& in, TileMode mode) const {
  return in.flags.stereo ? PlotrixEngine8Lib::MicroPitchUnit(in, mode) : kMicroTileSide;
}

uint64_t PlotrixFamily110Lib::MicroSliceBytes(const Request& in, Layout& out) const {
  // Bytes in one pixel column of the slice. The height has to be padded to a multiple of 8
  // already, since dividing it first is what turns bits into bytes. At 16 bits and 8 rows a column
  // has 16 bytes, so a base alignment of 256 needs a pitch of 16.
  const uint64_t columnBytes = Product(Thickness(out.tileMode), out.height / 8, in.bitsPerElement, in.samples);
  out.pitch = GrowUntilMultiple(out.pitch, out.pitchAlignment, columnBytes, out.baseAlignment);
  // The one-byte stencil shares the pitch.
  if (in.flags.depth && !in.flags.depthOnly)
    out.pitch = GrowUntilMultiple(out.pitch, out.pitchAlignment, in.samples, out.baseAlignment);
  // Must come after both growth steps, so that the slice size is taken from the final pitch.
  return PlotrixEngine8Lib::MicroSliceBytes(in, out);
}

// A partially resident surface is mapped in blocks of 64 KiB.
void PlotrixFamily110Lib::FinishAlignments(const Request& in, Layout& out) const {
  const uint64_t blockBytes =
      BitsToBytes(Product(out.pitchAlignment, out.heightAlignment, in.bitsPerElement, in.samples));
  if (!in.flags.partiallyResident || in.mipLevel > 0 || blockBytes >= k64KiB) return;
  // A block of 16 KiB gives 4, so four blocks side by side fill one mapped unit. The height
  // alignment does not change, and the base alignment grows by the same factor.
  const auto blocks = static_cast<uint32_t>(k64KiB / blockBytes);
  out.pitchAlignment *= blocks;
  out.baseAlignment *= blocks;
}

void PlotrixFamily110Lib::NextLevelHint(const Request& in, Layout& out) const {
  if (!in.flags.padToPowerOfTwo) return;
  // The copy is needed because the request is const and its width is about to change.
  Request level = in;
  CheckFormatSupport(level);  // takes the width from the base width
  PlotrixEngine8Lib::NextLevelHint(level, out);
}

// The configuration in the tile info comes before the chip's own count, so a surface can use fewer
// pipes than the chip has.
uint32_t PlotrixFamily110Lib::GetPipeCount(const PlotrixTileInfo& info) const {
  const PipeConfig* config = FindPipeConfig(info.pipeConfig);
  return config ? config->pipes : m_pipeCount;
}

XorHash PlotrixFamily110Lib::PipeHash(const PlotrixTileInfo& info, bool) const {
  const PipeConfig* config = FindPipeConfig(info.pipeConfig);
  if (!config) return {};
  XorHash hash = config->pipeHash;
  // The rotation works on a copy, since the shared table must not change. The first mask moves to
  // the end, which renumbers the pipes without changing which pixels share one.
  if (m_rotatesSixteenPipes && config->pipes == 16) std::ranges::rotate(hash.masks, hash.masks.begin() + 1);
  return hash;
}

// These two configurations leave x bit 4 out of their pipe hash.
uint32_t PlotrixFamily110Lib::BankFixup(uint32_t tileX, uint32_t bank, const PlotrixTileInfo& info) const {
  if ((info.pipeConfig != 8 && info.pipeConfig != 15) || info.bankWidth != 1) return bank;
  // The two bits are x bits 4 and 5, as a micro tile is 8 pixels wide. Column 2 sets the lowest
  // bank bit and turns bank 4 into 5; column 6 has both bits set, so the bank is unchanged.
  return bank | (Field(tileX, 1, 1) ^ Field(tileX, 2, 1));
}

}  // namespace zyl::plotrix
