// Families 120 to 135: the choice of tile mode and tile index, and the layout rules that differ from family 110.
#include "plotrix/tiled/family120_lib.h"

namespace zyl::plotrix {
namespace {

using enum TileMode;
using Type = MicroTileType;

// The macro-tiled depth entries come first, with splits of 64, 128, 256 and 512 bytes and a DRAM row.
constexpr uint32_t kDepthEntryCount = 5;
// Used when the split follows the sample count: 2 and 4 samples share entry 1, and 8 samples take
// entry 2.
constexpr uint32_t kDepthIndexByLog2Samples[] = {0, 1, 1, 2};
// The entry that MatchStencil tries for a single-sample surface whose first layout has no matching
// stencil.
constexpr uint32_t kSplit256DepthIndex = 2;
constexpr uint32_t kMicroDepthIndex = 5;
constexpr uint32_t kMacroThinIndex = 14;
constexpr uint32_t kRotatedThinIndex = 15;
constexpr uint32_t kSparseThickIndex = 22;

// Type and mode together form the key, and TileIndexFor returns the index of the first entry that
// equals both.
struct ThinEntry {
  Type type;
  TileMode mode;
  uint32_t index;
};

// Macro-tiled depth is left out on purpose: it falls through the search and gets its entry from
// the split or the sample count.
constexpr ThinEntry kThinEntries[] = {
    {Type::Depth, MicroThin, kMicroDepthIndex},
    {Type::Depth, SparseThin, 6},
    {Type::Display, MicroThin, 9},
    {Type::Display, MacroThin, 10},
    {Type::Display, SparseThin, 11},
    {Type::Square, MicroThin, 13},
    {Type::Square, MacroThin, kMacroThinIndex},
    {Type::Square, RotatedThin, kRotatedThinIndex},
    {Type::Square, SparseThin, 16},
    {Type::Rotated, MicroThin, 27},
    {Type::Rotated, MacroThin, 28},
    {Type::Rotated, SparseThin, 29},
    {Type::Rotated, SparseMacroThin, 30},
};

// Thick modes are searched by mode alone. The type decides just between the two indices, which
// differ for MicroThick and MacroThick.
struct ThickEntry {
  TileMode mode;
  uint32_t index;
  uint32_t indexForThickOrder;
};

constexpr ThickEntry kThickEntries[] = {
    {MicroThick, 18, 19},      {MacroThick, 24, 20},        {RotatedThick, 21, 21},
    {MacroExtraThick, 25, 25}, {RotatedExtraThick, 26, 26}, {SparseThick, kSparseThickIndex, kSparseThickIndex},
};

// Packed, paired and compressed elements cannot be read in the thick order.
bool MustStayThin(Format format) {
  const auto number = static_cast<uint32_t>(format);
  return number == 28 || (number >= 37 && number <= 42) || (number >= 49 && number <= 56);
}

}  // namespace

void PlotrixFamily120Lib::ChooseTileMode(Request& in) const {
  in.tileMode = MacroThin;
  // Rotated display is tested before volume, so a surface with both flags keeps MacroThin.
  if (in.flags.rotatedDisplay) {
    in.tileType = Type::Rotated;
  } else if (in.flags.volume) {
    in.tileMode = VolumeTileMode(in.slices);
    // A volume too shallow for a thick mode is square. On chips that take the thick type from the
    // input, so is a colour volume.
    const bool square = !IsThick(in.tileMode) || (m_thickTypeFromInput && in.flags.colour);
    in.tileType = square ? Type::Square : ThickTileType();
  } else {
    in.tileType = FlatTileType(in);
  }
  // Comes after the type is chosen, because MakeSparse may have to correct it.
  if (in.flags.partiallyResident) MakeSparse(in);

  // A surface without metadata needs gains nothing from large macro tiles, so its base alignment
  // is held to 64 KiB. This must be set before OptimiseTileMode and replaces a limit given by the
  // caller.
  if (!in.flags.textureCompatible && !in.flags.compressible) {
    in.maxBaseAlignment = k64KiB;
    in.flags.saveSpace = true;
  }
  OptimiseTileMode(in);
  PrepareTileMode(in);
}

void PlotrixFamily120Lib::PrepareTileMode(Request& in) const {
  // The sparse modes are reduced to the two that the thick and thin choices use: SparseMacroThin,
  // for example, becomes SparseThin. This comes first, so that the format test below sees the
  // reduced mode.
  if (IsSparse(in.tileMode)) in.tileMode = IsThick(in.tileMode) ? SparseThick : SparseThin;
  // Chips without the thick order skip this, since the formats in question are a problem in that
  // order alone.
  if (!m_lacksThickOrder && IsThick(in.tileMode) && MustStayThin(in.format)) {
    in.tileMode = ThinForm(in.tileMode);
    in.tileType = Type::Square;
  }
}

// The macro tiles of the sparse modes take 64 KiB.
void PlotrixFamily120Lib::FallbackForBaseAlign(Request& in) const { MakeSparse(in); }

void PlotrixFamily120Lib::MakeSparse(Request& in) const {
  if (IsThick(in.tileMode)) {
    in.tileMode = SparseThick;
    in.tileType = ThickTileType();
  } else {
    in.tileMode = SparseThin;
    // The thick order has no meaning in a thin mode. Other types, depth among them, are kept.
    if (in.tileType == Type::Thick) in.tileType = Type::Square;
  }
}

// The sparse modes do not rotate from slice to slice, so one equation describes all their slices.
void PlotrixFamily120Lib::FinishTileMode(Request& in) const {
  // Zero means that the caller set no limit.
  const bool allows64KiB = in.maxBaseAlignment == 0 || in.maxBaseAlignment >= k64KiB;
  if (in.flags.needsEquation && in.samples == 1 && in.slices > 1 && IsMacroTiled(in.tileMode) &&
      !IsSparse(in.tileMode) && allows64KiB) {
    // A thick surface stays thick if its sparse macro tile fits 64 KiB, and otherwise falls back
    // to SparseThin.
    in.tileMode = IsThick(in.tileMode) && MacroBlockBytes(in, kSparseThickIndex) <= k64KiB ? SparseThick : SparseThin;
  }
  if (in.maxBaseAlignment != 0) in.flags.compressiblePitch = false;
}

// Multiplies the shape of an entry by the size of its micro tile: 8 pipes, 16 banks, bank width 1,
// bank height 2 and 256 bytes give 64 KiB. The shape depends on element size and samples, so it is
// worked out again for each request.
uint64_t PlotrixFamily120Lib::MacroBlockBytes(const Request& in, uint32_t tileIndex) const {
  PlotrixModeEntry entry;
  MacroModeIndex(tileIndex, in.flags, in.bitsPerElement, in.samples, entry);
  const PlotrixTileInfo& info = entry.info;
  return Product(GetPipeCount(info), info.banks, info.bankWidth, info.bankHeight,
                 MicroTileBytes(entry.mode, in.bitsPerElement, in.samples));
}

Result PlotrixFamily120Lib::LayoutSurface(const Request& in, Layout& out) const {
  // A stencil can be matched just to a depth surface, so other requests are laid out in a single
  // pass.
  if (!in.flags.matchStencil || !in.flags.depth) return LayOutOnce(in, out);

  PlotrixTileInfo standIn;
  // MatchStencil reads the tile info after the layout, so a local one is used when the caller gave
  // none. The caller's pointer is put back on failure too, or it would point to a dead local.
  PlotrixTileInfo* const callers = out.tileInfo;
  if (!callers) out.tileInfo = &standIn;
  const Result result = MatchStencil(in, out);
  out.tileInfo = callers;
  return result;
}

Result PlotrixFamily120Lib::LayOutOnce(const Request& in, Layout& out) const {
  if (in.tileIndex == kNoTileIndex) out.macroModeIndex = kUnknownMacroMode;
  PLOTRIX_TRY(PlotrixFamily110Lib::LayoutSurface(in, out));

  // A smaller level may have ended in another mode than requested, so texture access is judged
  // again. The range test protects the table access that follows.
  if (in.mipLevel > 0 && out.hints.textureCompatible && out.tileMode != in.tileMode && out.tileIndex < Modes().size()) {
    out.hints.textureCompatible =
        out.tileType == Type::Depth || TileSplitOf(m_modeTable[out.tileIndex], in.bitsPerElement) <= m_dramRowBytes;
  }
  // Callers see one value for both cases in which no macro mode applies.
  if (out.macroModeIndex == kNoMacroMode) out.macroModeIndex = kUnknownMacroMode;
  return Result::Ok;
}

// Lays a depth surface out so that its stencil can have the same macro tiles, if need be without texture access.
Result PlotrixFamily120Lib::MatchStencil(const Request& in, Layout& out) const {
  out.compatibleIndex = kNoTileIndex;
  PLOTRIX_TRY(LayOutOnce(in, out));
  out.compatibleIndex = FindCompatibleIndex(in, out);
  // Done if a stencil entry was found, or if the surface is not macro-tiled depth and a retry
  // could not help.
  if (out.compatibleIndex != kNoTileIndex || out.tileIndex >= kDepthEntryCount) return Result::Ok;

  Request retry = in;
  retry.flags.textureCompatible = false;
  PlotrixModeEntry entry;
  // With one sample the retry fixes the 256-byte split. With more samples it merely gives up
  // texture access and lets the index be chosen again.
  if (in.samples == 1) {
    out.macroModeIndex = MacroModeIndex(kSplit256DepthIndex, in.flags, in.bitsPerElement, 1, entry);
    retry.tileIndex = kSplit256DepthIndex;
    // Points to a local entry, which lives until the second layout has returned.
    retry.tileInfo = &entry.info;
  }
  PLOTRIX_TRY(LayOutOnce(retry, out));
  // This search may fail as well. The layout is still valid and reports kNoTileIndex.
  out.compatibleIndex = FindCompatibleIndex(in, out);
  return Result::Ok;
}

uint32_t PlotrixFamily120Lib::FindCompatibleIndex(const Request& in, const Layout& out) const {
  // Micro-tiled depth serves its own stencil, as it has no banks or split that must agree.
  if (out.tileIndex >= kDepthEntryCount) return out.tileIndex == kMicroDepthIndex ? kMicroDepthIndex : kNoTileIndex;

  PlotrixTileInfo shape = *out.tileInfo;
  // The pipe configuration is cleared because the comparison is about bank shape and split alone.
  shape.pipeConfig = 0;
  // A stencil read as a texture must not have its micro tiles split: with 4 samples they take 64 *
  // 4 = 256 bytes, so smaller splits are passed over.
  const uint32_t leastSplit = out.hints.textureCompatible ? MicroTileBytes(MicroThin, 8, in.samples) : 0;
  for (uint32_t index = 0; index < kDepthEntryCount; ++index) {
    if (m_macroModeTable[index] == shape && shape.tileSplit >= leastSplit) return index;
  }
  return kNoTileIndex;
}

void PlotrixFamily120Lib::ChooseTileInfo(const Request& in, Layout& out) const {
  const bool depth = in.flags.DepthOrStencil();
  // A depth micro tile larger than a DRAM row would have to be split, which rules out texture
  // access.
  const bool depthTileTooLarge = depth && MicroTileBytes(in.tileMode, in.bitsPerElement, in.samples) > m_dramRowBytes;
  out.hints.textureCompatible = in.flags.textureCompatible && HasTextureMeta() && !depthTileTooLarge;
  out.tileType = TileTypeFor(in);
  // A tile info from the caller is used as it is. The one thing noted is a pipe count that differs
  // from the chip's.
  if (*out.tileInfo != PlotrixTileInfo{}) {
    if (GetPipeCount(*out.tileInfo) != m_pipeCount) out.hints.foreignPipes = true;
    return;
  }

  uint32_t index = TileIndexFor(in, out.tileType, out.hints.textureCompatible);
  out.tileIndex = kNoTileIndex;
  if (index >= Modes().size()) return;

  // With many pipes a sparse macro tile can miss 64 KiB. The table then has a second entry, with fewer pipes.
  if (m_pipeCount >= 8 && PropertiesOf(in.tileMode).tilesAlike && index + 1 < Modes().size() &&
      m_modeTable[index + 1].mode == in.tileMode && MacroBlockBytes(in, index) != k64KiB) {
    // Moving to the second entry costs texture access. The pipe hint lets FinishAlignments widen
    // the pitch later.
    ++index;
    out.hints.textureCompatible = false;
    out.hints.foreignPipes = true;
  }

  PlotrixModeEntry entry;
  // The shape comes from the macro mode for this element size and sample count, not from the tile
  // index alone.
  out.macroModeIndex = MacroModeIndex(index, in.flags, in.bitsPerElement, in.samples, entry);
  out.tileIndex = in.tileMode == LinearUnaligned ? kLinearTileIndex : index;
  *out.tileInfo = entry.info;
  if (!IsLinear(in.tileMode)) out.tileType = entry.type;
  // Colour is checked here, after the index is known, because its split comes from the table
  // entry.
  if (IsMacroTiled(in.tileMode) && !depth && TileSplitOf(m_modeTable[index], in.bitsPerElement) > m_dramRowBytes)
    out.hints.textureCompatible = false;
}

MicroTileType PlotrixFamily120Lib::TileTypeFor(const Request& in) const {
  if (IsLinear(in.tileMode)) return in.tileType;
  if (in.flags.DepthOrStencil()) return Type::Depth;
  if (IsThick(in.tileMode)) {
    // A sparse mode gets no square order here, even on chips that take the type from the input.
    const bool square = m_thickTypeFromInput && in.tileType == Type::Square && !IsSparse(in.tileMode);
    return square ? Type::Square : ThickTileType();
  }
  // Display order is not kept for these cases, whatever the request asks for.
  return in.bitsPerElement == 128 || in.flags.fragmentMask || IsRotated(in.tileMode) ? Type::Square : in.tileType;
}

uint32_t PlotrixFamily120Lib::TileIndexFor(const Request& in, MicroTileType type, bool textureCompatible) const {
  if (IsLinear(in.tileMode)) return kLinearAlignedIndex;
  // Thick modes are looked up before thin ones, and what finds no entry in either list must be
  // macro-tiled depth or has no index.
  for (const ThickEntry& entry : kThickEntries) {
    if (entry.mode == in.tileMode)
      return type == Type::Thick || m_lacksThickOrder ? entry.indexForThickOrder : entry.index;
  }
  for (const ThinEntry& entry : kThinEntries) {
    if (entry.type == type && entry.mode == in.tileMode) return entry.index;
  }
  if (!in.flags.DepthOrStencil()) return kNoTileIndex;

  if (textureCompatible || in.flags.unsplitDepth || in.flags.needsEquation) {
    // Picks the split that keeps a whole micro tile together. At 32 bits and one sample it has 256
    // bytes, so Log2(256 / 64) gives entry 2. With 4 samples it has 1024 bytes, more than the
    // largest fixed split, and takes the DRAM row entry.
    const uint32_t tileBytes = MicroTileBytes(in.tileMode, in.bitsPerElement, in.samples);
    return IsPowerOfTwoBetween(tileBytes, kMinTileSplit, 512) ? Log2(tileBytes / kMinTileSplit) : kDepthEntryCount - 1;
  }
  return IsPowerOfTwoBetween(in.samples, 1, 8) ? kDepthIndexByLog2Samples[Log2(in.samples)] : kNoTileIndex;
}

// A pitch that spans all of the chip's pipes keeps a surface with fewer pipes compressible.
void PlotrixFamily120Lib::FinishAlignments(const Request& in, Layout& out) const {
  constexpr uint32_t kAllPipesPitch = 256;
  // Applies to the base level alone. Clearing the hint afterwards marks the surface as spanning
  // the chip's pipes, so the order of the two steps below and this test matters.
  if (m_widensForeignPitch && in.flags.compressiblePitch && !in.flags.partiallyResident && in.mipLevel == 0 &&
      in.tileMode == SparseThin && out.hints.foreignPipes) {
    out.pitchAlignment = RoundUp(out.pitchAlignment, kAllPipesPitch);
    out.hints.foreignPipes = false;
  }
}

// Each part of a split, compressible surface must start a new chunk of metadata in every pipe.
void PlotrixFamily120Lib::PadDimensionsHook(const Request& in, Layout& out) const {
  constexpr uint32_t kSurfaceBytesPerMetaByte = 256;
  if (!HasTextureMeta() || !in.flags.compressible || in.samples == 1 || in.mipLevel > 0 || !IsMacroTiled(out.tileMode))
    return;

  // Counts the samples stored together before a split: 1024 bytes hold 4 samples of a 32-bit micro
  // tile.
  const uint32_t samplesPerSplit = AtLeastOne(out.tileInfo->tileSplit / MicroTileBytes(MicroThin, in.bitsPerElement));
  const uint32_t unitBytes = m_pipeCount * m_pipeChunkBytes * kSurfaceBytesPerMetaByte;
  const uint64_t partBytes = BitsToBytes(Product(out.pitch, out.height, samplesPerSplit, in.bitsPerElement));
  // Nothing to pad if the samples are not split, or if each part already fills whole units.
  if (samplesPerSplit >= in.samples || partBytes % unitBytes == 0) return;

  // With 8 pipes and chunks of 256 bytes the unit is 512 KiB. At 32 bits and 4 samples per split
  // that is 32768 pixels.
  const uint32_t unitPixels = unitBytes / BitsToBytes(in.bitsPerElement) / samplesPerSplit;
  const uint64_t blockPixels = Product(out.pitchAlignment, out.heightAlignment);
  // If whole blocks cannot make up a unit, the pitch is left alone.
  if (unitPixels % blockPixels != 0) return;
  auto blocks = static_cast<uint32_t>(unitPixels / blockPixels);
  // A factor of two already present in the height need not be added to the width. Blocks of 128 by
  // 64 pixels need 4 for 32768 pixels, but a height of 128 has two rows of them, so 2 are enough
  // and the pitch alignment becomes 256.
  for (uint32_t rows = out.height / out.heightAlignment; rows % 2 == 0 && blocks % 2 == 0; rows /= 2) blocks /= 2;
  out.pitchAlignment *= blocks;
  out.pitch = RoundUp(out.pitch, out.pitchAlignment);
}

Result PlotrixFamily120Lib::FragmentMaskLayout(const FragmentMaskRequest& in, Layout& out) const {
  if (in.samples > kMaxSamples) return Result::InvalidParameters;
  FragmentMaskRequest request = in;
  // Just an empty tile info is filled in; one given by the caller goes on unchanged.
  if (IsMacroTiled(in.mode) && in.tileInfo == PlotrixTileInfo{}) {
    request.tileIndex = in.mode == MacroThin ? kMacroThinIndex : kRotatedThinIndex;
    PlotrixModeEntry entry;
    // All bits of a pixel's mask count as one element when the macro mode is chosen.
    const uint32_t pixelBits = FragmentMaskPixelBits(in.samples, in.fragments);
    out.macroModeIndex = MacroModeIndex(request.tileIndex, {.fragmentMask = true}, pixelBits, in.samples, entry);
    request.tileInfo = entry.info;
  }
  return PlotrixFamily110Lib::FragmentMaskLayout(request, out);
}

}  // namespace zyl::plotrix
