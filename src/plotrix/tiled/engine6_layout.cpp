// Engine 6: configuration, tile-mode conversion and sizes.
#include "plotrix/chip_config.h"
#include "plotrix/tiled/engine6_lib.h"

namespace zyl::plotrix {
namespace {

using enum TileMode;

struct Engine6Chip {
  ChipRange chips;
  ChipClass chipClass = ChipClass::Unknown;
};

constexpr Engine6Chip kEngine6Chips[] = {
    {{70}, ChipClass::Engine6Early}, {{71}, ChipClass::Engine6Early}, {{72}, ChipClass::Engine6Early},
    {{75}, ChipClass::Engine6Early}, {{81}, ChipClass::Engine6Late},  {{82}, ChipClass::Engine6Late},
    {{85}, ChipClass::Engine6Late},
};

uint32_t Aspect(TileMode mode) {
  if (mode == MacroTall2 || mode == SwappedTall2) return 2;
  if (mode == MacroTall4 || mode == SwappedTall4) return 4;
  return 1;
}

TileMode UnswappedForm(TileMode mode) {
  switch (mode) {
    case SwappedThin: return MacroThin;
    case SwappedTall2: return MacroTall2;
    case SwappedTall4: return MacroTall4;
    case SwappedThick: return MacroThick;
    case RotatedSwappedThin: return RotatedThin;
    case RotatedSwappedThick: return RotatedThick;
    default: return mode;
  }
}

TileMode UnrotatedForm(TileMode mode) {
  switch (mode) {
    case RotatedThin: return MacroThin;
    case RotatedThick: return MacroThick;
    case RotatedSwappedThin: return SwappedThin;
    case RotatedSwappedThick: return SwappedThick;
    default: return mode;
  }
}

// The planes of 8 x 8 elements in a micro tile.
uint32_t PlanesPerTile(TileMode mode, uint32_t samples) { return IsThick(mode) ? Thickness(mode) : samples; }

}  // namespace

ChipClass PlotrixEngine6Lib::ClassifyChip(uint32_t family, uint32_t revision) {
  const ChipClass chipClass = FindChip(kEngine6Chips, family, revision).chipClass;
  if (chipClass == ChipClass::Engine6Early) m_options.keepFaceCount = true;
  return chipClass;
}

bool PlotrixEngine6Lib::DecodeConfig(const PlotrixCreateInput& in) {
  m_extraBankTerm = Field(in.addressConfig, 10, 1);
  return DecodeFields({
      {m_pipeCount, in.addressConfig, 1, 3, 1, 8},
      {m_bankCount, in.addressConfig, 4, 2, 4, 8},
      {m_pipeChunkBytes, in.addressConfig, 6, 2, 256, 512},
      {m_dramRowBytes, in.addressConfig, 8, 2, 1024, 8192},
      {m_swapBytes, in.addressConfig, 11, 3, 128, 1024},
      {m_splitBytes, in.addressConfig, 14, 2, 1024, 8192},
  });
}

uint64_t PlotrixEngine6Lib::GetAlignmentLimits() const {
  constexpr uint32_t kLargestMicroTileBytes = 8192;
  return Product(m_pipeCount, m_bankCount, kLargestMicroTileBytes);
}

Result PlotrixEngine6Lib::LayoutSurface(const Request& in, Layout& out) const {
  if (in.tileMode > RotatedSwappedThick) return Result::InvalidParameters;
  Request converted = in;
  converted.tileMode = in.flags.fragmentMask ? UnswappedForm(in.tileMode) : ConvertTileMode(in);

  if (IsLinear(converted.tileMode)) {
    PadLinear(converted, out);
  } else if (IsMicroTiled(converted.tileMode)) {
    PadMicro(converted, out);
  } else {
    PadMacro(converted, in.tileMode, out);
  }

  // A linear surface has always counted its samples twice. That only over-allocates.
  const uint32_t planes = IsLinear(out.tileMode) ? in.samples * in.samples : in.samples;
  out.surfaceBytes = BitsToBytes(Product(out.pitch, out.height, out.slices, planes, in.bitsPerElement));
  out.tileIndex = kNoTileIndex;
  return Result::Ok;
}

TileMode PlotrixEngine6Lib::ConvertTileMode(const Request& in) const {
  const TileMode mode = UsableTileMode(in, in.tileMode);
  return in.mipLevel == 0 ? mode : UsableTileMode(in, LevelTileMode(in, UnswappedForm(mode)));
}

// Steps away from a mode that the samples, the depth flag or the chip's sizes rule out.
TileMode PlotrixEngine6Lib::UsableTileMode(const Request& in, TileMode mode) const {
  const bool multisampled = in.samples > 1;
  if (mode == MicroThin && multisampled) {
    mode = MacroThin;
  } else if (mode == MicroThick && (multisampled || in.flags.depth)) {
    mode = in.samples == 2 || in.samples == 4 ? MacroThick : MicroThin;
  } else if (Aspect(mode) > 1 && m_dramRowBytes * Aspect(mode) > m_splitBytes) {
    mode = static_cast<TileMode>(static_cast<uint32_t>(mode) - 1);  // the same mode, half as tall
  } else if (IsMacroTiled(mode) && IsThick(mode)) {
    if (multisampled || in.flags.depth || SplitCount(Thickness(mode), in.bitsPerElement) > 1) mode = ThinForm(mode);
  }
  return SliceRotation(mode) % m_pipeCount == 0 ? UnrotatedForm(mode) : mode;
}

// A mip level that does not fill a DRAM row in every bank gives up macro tiling.
TileMode PlotrixEngine6Lib::LevelTileMode(const Request& in, TileMode mode) const {
  if (IsMacroTiled(mode)) {
    const uint32_t tilesPerRow = AtLeastOne(m_dramRowBytes / MicroTileBytes(mode, in.bitsPerElement, in.samples));
    const Extent macroTile = MacroTileSize(mode);
    if (NextPowerOfTwo(in.width) < macroTile.width * tilesPerRow || NextPowerOfTwo(in.height) < macroTile.height)
      mode = MicroForm(mode);
  }
  return NextPowerOfTwo(in.slices) < Thickness(mode) ? ThinForm(mode) : mode;
}

uint32_t PlotrixEngine6Lib::LinearPitchUnit(const Request& in) const {
  return std::max(kMicroTileElements, m_pipeChunkBytes * 8 / in.bitsPerElement);
}

uint32_t PlotrixEngine6Lib::MicroPitchUnit(const Request& in, TileMode mode) const {
  const uint32_t unit = m_pipeChunkBytes / in.bitsPerElement / in.samples / Thickness(mode);
  return std::max(kMicroTileSide, unit);
}

void PlotrixEngine6Lib::PadMicro(const Request& in, Layout& out) const {
  AlignMicro(in, out);
  PadDimensions(in, out);
}

void PlotrixEngine6Lib::PadMacro(Request in, TileMode requested, Layout& out) const {
  if (in.tileMode == MacroThick && in.mipLevel > 0 && in.slices < Thickness(MacroThick)) in.tileMode = MacroThin;

  // A level that lost its thickness stays macro-tiled only where the thick mode would have.
  if (in.mipLevel > 0 && IsMacroTiled(requested) && IsThick(requested) && !IsThick(in.tileMode)) {
    const Alignments thick = MacroAlignments(in, requested, in.flags);
    const uint32_t tilesPerChunk = AtLeastOne(m_pipeChunkBytes / MicroTileBytes(MicroThin, in.bitsPerElement));
    if (in.width < tilesPerChunk * thick.pitch || in.height < thick.height) {
      in.tileMode = MicroThin;
      return PadMicro(in, out);
    }
  }

  const Alignments alignments = MacroAlignments(in, in.tileMode, in.flags);
  out.tileMode = in.tileMode;
  out.baseAlignment = alignments.base;
  out.pitchAlignment = std::max(alignments.pitch, BankSwapWidth(in.tileMode, in.bitsPerElement, in.samples, in.width));
  out.heightAlignment = alignments.height;
  if (NeedsEvenColumns(in)) in.width += MacroTileSize(in.tileMode).width;
  PadDimensions(in, out);
}

// The earliest chips handle the macro tiles of a colour surface in pairs.
bool PlotrixEngine6Lib::NeedsEvenColumns(const Request& in) const {
  if (GetChipClass() != ChipClass::Engine6Early || in.flags.depth || in.mipLevel > 0 || IsThick(in.tileMode) ||
      in.samples > 1 || m_pipeChunkBytes / MicroTileBytes(in.tileMode, in.bitsPerElement) > 1) {
    return false;
  }
  const Extent macroTile = MacroTileSize(in.tileMode);
  const uint32_t columns = DivideUp(in.width, macroTile.width);
  const uint32_t rows = DivideUp(in.height, macroTile.height);
  return columns > 1 ? columns % 2 == 1 : rows > 1 && rows % 2 == 1;
}

std::optional<TileModeLib::Alignments> PlotrixEngine6Lib::TileModeAlignments(const Request& in) const {
  return MacroAlignments(in, in.tileMode, {});
}

TileModeLib::Alignments PlotrixEngine6Lib::MacroAlignments(const Request& in, TileMode mode, SurfaceFlags flags) const {
  // The three bits of an 8-sample fragment mask are three planes of one bit.
  const uint32_t bits = in.bitsPerElement == 3 ? 1 : in.bitsPerElement;
  const bool early = GetChipClass() == ChipClass::Engine6Early;
  const Extent macroTile = MacroTileSize(mode);
  const uint32_t microTileBytes = MicroTileBytes(mode, bits, in.samples);
  const uint32_t pitch = AlignPitchForDisplay(AtLeastOne(m_pipeChunkBytes / microTileBytes) * macroTile.width, flags);

  const uint32_t macroPlaneBytes = bits * macroTile.width * macroTile.height / 8;
  const uint32_t alignedBytes = PlanesPerTile(mode, in.samples) * bits * pitch * macroTile.height / 8;
  const uint32_t leastBytes =
      IsThick(mode) ? m_pipeChunkBytes : macroPlaneBytes * (early && in.samples == 1 ? 2 : in.samples);
  uint32_t base = std::max(alignedBytes, leastBytes) / AtLeastOne(microTileBytes / m_splitBytes);
  if (early && base % (2 * macroPlaneBytes) == macroPlaneBytes) base += macroPlaneBytes;
  return {pitch, macroTile.height, base};
}

Extent PlotrixEngine6Lib::MacroTileSize(TileMode mode) const {
  return {m_bankCount * kMicroTileSide / Aspect(mode), m_pipeCount * kMicroTileSide * Aspect(mode)};
}

// In steps of one pipe; a bank is as many steps as there are pipes.
uint32_t PlotrixEngine6Lib::SliceRotation(TileMode mode) const {
  if (!IsMacroTiled(mode) || mode > RotatedSwappedThick) return 0;
  return IsRotated(mode) ? PipeRotation(m_pipeCount) : BankRotation(m_bankCount) * m_pipeCount;
}

uint32_t PlotrixEngine6Lib::SplitCount(uint32_t planes, uint32_t bitsPerElement) const {
  return AtLeastOne(planes / (m_splitBytes / MicroTileBytes(MicroThin, bitsPerElement)));
}

// The pixels after which the banks change places; 0 when they never do.
uint32_t PlotrixEngine6Lib::BankSwapWidth(TileMode mode, uint32_t bitsPerElement, uint32_t samples,
                                          uint32_t width) const {
  if (!IsBankSwapped(mode)) return 0;
  const uint32_t splits = SplitCount(samples, bitsPerElement);
  const uint32_t planeBits = PlanesPerTile(mode, samples) * bitsPerElement;
  const uint32_t widest =
      m_dramRowBytes * m_pipeCount * m_bankCount / (Aspect(mode) * m_pipeCount * planeBits / splits);
  const uint32_t byUnit = AtLeastOne(m_swapBytes / 2 / bitsPerElement) * m_bankCount * kMicroTileSide;
  const uint32_t byChunk = m_pipeChunkBytes * m_bankCount * kMicroTileSide / (planeBits * 8 / splits);

  uint32_t swapWidth = widest < byUnit ? widest : std::max(byUnit, byChunk);
  while (swapWidth / 2 >= width) swapWidth /= 2;
  return AtLeastOne(swapWidth);
}

FragmentMaskElement PlotrixEngine6Lib::FragmentMaskBits(const FragmentMaskRequest& in) const {
  return {IsPowerOfTwoBetween(in.samples, 2, 8) ? Log2(in.samples) : 0, in.samples};
}

Result PlotrixEngine6Lib::FragmentMaskLayout(const FragmentMaskRequest& in, Layout& out) const {
  return LayOutFragmentMask(in, {.depth = true, .fragmentMask = true}, out);
}

uint32_t PlotrixEngine6Lib::DepthMetaBitsPerElement(DepthMetaPacking packing) const {
  return (packing.sharedDown ? 32 : 64) * (packing.sharedAcross ? 1 : 2);
}

uint32_t PlotrixEngine6Lib::DepthMetaBaseAlign(bool, bool smallBlocks, const PlotrixTileInfo&) const {
  return m_pipeCount * (smallBlocks ? std::max(m_pipeChunkBytes, kMetaBytesPerPipe) : m_pipeChunkBytes);
}

MetaBytes PlotrixEngine6Lib::MetaSurfaceBytes(const MetaSurface& padded, uint32_t bitsPerElement,
                                              uint32_t baseAlign) const {
  const uint64_t pixelBits = Product(padded.pitch, padded.height, bitsPerElement);
  const uint64_t total =
      RoundUp(BitsToBytes(AtLeastOne(padded.slices) * pixelBits / kMicroTileElements), m_pipeCount * kMetaBytesPerPipe);
  return {.slice = BitsToBytes(pixelBits / kMicroTileElements),
          .total = padded.smallBlocks ? RoundUp(total, AtLeastOne(baseAlign)) : total};
}

}  // namespace zyl::plotrix
