// Engine 8: alignments, padding and sizes.
#include "plotrix/tiled/engine8_lib.h"

namespace zyl::plotrix {
namespace {

using enum TileMode;
using Request = TileModeLib::Request;

Request WithMode(Request in, TileMode mode) {
  in.tileMode = mode;
  return in;
}

// Rounds after halving, so a width of 100 becomes 50 and then 64. Only volumes lose slices from
// level to level; arrays keep theirs.
Request NextLevel(Request level) {
  level.width = NextPowerOfTwo(level.width / 2);
  level.height = NextPowerOfTwo(level.height / 2);
  if (level.flags.volume) level.slices = AtLeastOne(level.slices / 2);
  return level;
}

// Counts one slice with all its samples. It reads the padded pitch and height, so padding must be
// done before the call.
uint64_t PlaneBytes(const Request& in, const TileModeLib::Layout& out) {
  return BitsToBytes(Product(out.pitch, out.height, in.bitsPerElement, in.samples));
}

}  // namespace

bool PlotrixEngine8Lib::LaysOutMacroMode(TileMode mode) {
  return IsMacroTiled(mode) && !IsBankSwapped(mode) && mode != MacroTall2 && mode != MacroTall4;
}

// Settles the mode and sample count, completes the macro-tile shape, lays the surface out and then
// looks up its table index. The request must carry a tile info, which is copied without a null
// check; the caller's output may leave it null.
Result PlotrixEngine8Lib::LayoutSurface(const Request& in, Layout& out) const {
  // Interleaved surfaces have no macro-tile shape, so they leave before any tile info is touched.
  if (in.tileMode == Interleaved) return LayOutInterleaved(in, out);
  if (in.samples < in.fragments) return Result::InvalidParameters;

  Request request = WithMode(in, FitThicknessToRow(in.tileMode, in.bitsPerElement));
  // Late chips lay out only the stored fragments: 8 samples with 2 fragments take the space of 2
  // samples, and the output reports 2.
  if (GetChipClass() >= ChipClass::Engine8Late && in.fragments != 0) out.samples = request.samples = in.fragments;

  // The later steps write through out.tileInfo, so a caller that passed none gets this local. The
  // pointer is put back before returning, or it would outlive the local.
  PlotrixTileInfo standIn;
  PlotrixTileInfo* const callers = out.tileInfo;
  if (!callers) out.tileInfo = &standIn;
  *out.tileInfo = *in.tileInfo;
  ChooseTileInfo(request, out);
  const Result result = LayOutByMode(request, out);
  // Runs after the layout because that can change the mode, for instance from macro to micro
  // tiles, and the index must match the final one.
  if (result == Result::Ok && !in.flags.skipTileIndex) ReportTileIndex(request, out);
  out.tileInfo = callers;
  return result;
}

// LayOutMacro comes back here when a mip level has to change its mode, so a request can enter as
// macro and finish as micro.
Result PlotrixEngine8Lib::LayOutByMode(const Request& in, Layout& out) const {
  if (IsLinear(in.tileMode)) return LayOutLinear(in, out);
  if (IsMicroTiled(in.tileMode)) return LayOutMicro(in, out);
  return LaysOutMacroMode(in.tileMode) ? LayOutMacro(in, out) : Result::InvalidParameters;
}

void PlotrixEngine8Lib::ReportTileIndex(const Request& in, Layout& out) const {
  PlotrixModeEntry entry{out.tileMode, out.tileType, *out.tileInfo};
  out.tileIndex = FindTileIndex(entry, out.tileIndex);
  // An index that is already known is kept. The lookup needs the tile index found just above and
  // works on the local entry, so the reported shape stays as laid out.
  if (IsMacroTiled(out.tileMode) && out.macroModeIndex == kUnknownMacroMode)
    out.macroModeIndex = MacroModeIndex(out.tileIndex, in.flags, in.bitsPerElement, in.samples, entry);
}

bool PlotrixEngine8Lib::CanInterleave(uint32_t bitsPerElement) const {
  return GetChipClass() == ChipClass::Engine8Late && IsPowerOfTwoBetween(bitsPerElement, 8, 64) &&
         m_lowPipeCount <= m_pipeCount;
}

Result PlotrixEngine8Lib::LayOutInterleaved(const Request& in, Layout& out) const {
  if (!CanInterleave(in.bitsPerElement) || in.samples > 1 || in.slices > 1 || in.mipLevel > 0)
    return Result::InvalidParameters;

  out.tileMode = Interleaved;
  out.baseAlignment = m_dramRowBytes * m_bankCount * m_pipeCount;
  out.pitchAlignment = out.heightAlignment = AlignPitchForDisplay(kMicroTileSide, in.flags);
  out.slices = out.sliceAlignment = 1;
  out.height = RoundUp(in.height, out.heightAlignment);
  // The height is padded first, since the bytes in one column of that height decide how far the
  // pitch must grow to reach a multiple of the base alignment.
  out.pitch =
      GrowUntilMultiple(in.width, out.pitchAlignment, Product(out.height, in.bitsPerElement / 8), out.baseAlignment);
  out.surfaceBytes = PlaneBytes(in, out);
  return Result::Ok;
}

Result PlotrixEngine8Lib::LayOutLinear(const Request& in, Layout& out) const {
  PadLinear(in, out);
  // LinearSliceBytes may widen the pitch, so it runs before the caller's own alignments are
  // applied to the result.
  uint64_t sliceBytes = LinearSliceBytes(in, out);
  if (in.pitchAlignment != 0) {
    out.pitchAlignment = in.pitchAlignment;
    out.pitch = RoundUp(out.pitch, in.pitchAlignment);
  }
  if (in.heightAlignment != 0) {
    out.heightAlignment = in.heightAlignment;
    out.height = RoundUp(out.height, in.heightAlignment);
  }
  // The size found above belongs to the pitch and height before they were rounded, so it has to be
  // worked out again.
  if (in.pitchAlignment != 0 || in.heightAlignment != 0) sliceBytes = PlaneBytes(in, out);
  out.surfaceBytes = sliceBytes * out.slices;
  return Result::Ok;
}

// A row fills at least one pipe chunk: with 256-byte chunks, one-byte elements need a unit of 256
// and four-byte elements 64.
uint32_t PlotrixEngine8Lib::LinearPitchUnit(const Request& in) const {
  return std::max(kMicroTileElements, m_pipeChunkBytes / BitsToBytes(in.bitsPerElement));
}

uint64_t PlotrixEngine8Lib::LinearSliceBytes(const Request& in, Layout& out) const { return PlaneBytes(in, out); }

Result PlotrixEngine8Lib::LayOutMicro(const Request& in, Layout& out) const {
  AlignMicro(in, out);
  if (in.flags.pageAlignMicroTiles && in.mipLevel == 0) {
    out.baseAlignment = RoundUp(out.baseAlignment, k4KiB);
    // This pitch makes one row of micro tiles a whole number of 4 KiB pages. Both alignments must
    // be raised before PadDimensions uses them.
    out.pitchAlignment = RoundUp(out.pitchAlignment, k4KiB / kMicroTileSide / BitsToBytes(in.bitsPerElement));
  }
  PadDimensions(in, out);
  out.surfaceBytes = MicroSliceBytes(in, out) * out.slices;
  return Result::Ok;
}

uint32_t PlotrixEngine8Lib::MicroPitchUnit(const Request& in, TileMode mode) const {
  // Depth shares its pitch with the one-byte stencil, which needs the larger unit.
  const uint32_t bits = in.flags.depth && !in.flags.depthOnly ? 8 : in.bitsPerElement;
  // As many micro tiles as fill a pipe chunk: four of 64 bytes for a 256-byte chunk. A tile larger
  // than the chunk would give 0, hence the minimum of one.
  return AtLeastOne(m_pipeChunkBytes / MicroTileBytes(mode, bits, in.samples)) * kMicroTileSide;
}

uint64_t PlotrixEngine8Lib::MicroSliceBytes(const Request& in, Layout& out) const { return PlaneBytes(in, out); }

Result PlotrixEngine8Lib::LayOutMacro(const Request& in, Layout& out) const {
  // Comes before the choice of mode because LevelTileMode compares the level with the macro-tile
  // size written here. If the mode then changes, the new layout replaces these alignments.
  if (!AlignMacro(in, out)) return Result::InvalidParameters;
  if (in.mipLevel > 0) {
    if (const TileMode mode = LevelTileMode(in, out); mode != in.tileMode) return LayOutByMode(WithMode(in, mode), out);
  } else if (in.flags.needsEquation && GetChipClass() == ChipClass::Family110 && !LevelsKeepMacroPitch(in, out)) {
    return LayOutMicro(WithMode(in, MicroThin), out);
  }

  PadDimensions(in, out);
  if (in.flags.stereo && out.stereoInfo) out.height = RoundUp(out.height, SecondEyeHeightUnit(*out.tileInfo));
  out.surfaceBytes =
      BitsToBytes(Product(out.pitch, out.height, NextPowerOfTwo(in.bitsPerElement), in.samples)) * out.slices;
  if (m_options.hintNextLevel && in.samples == 1) NextLevelHint(in, out);
  return Result::Ok;
}

// Works on a copy of the tile info and a trial layout, so the request's shape stays untouched. An
// unusable shape gives no alignments.
std::optional<TileModeLib::Alignments> PlotrixEngine8Lib::TileModeAlignments(const Request& in) const {
  PlotrixTileInfo info = *in.tileInfo;
  Layout trial{.tileInfo = &info};
  ChooseTileInfo(in, trial);
  if (!AlignMacro(in, trial)) return std::nullopt;
  return Alignments{trial.pitchAlignment, trial.heightAlignment, trial.baseAlignment};
}

// Adjusts the shape in `out.tileInfo` as well as reading it, so callers see the bank size and
// aspect that were really used. The output is filled in even when the banks don't fit and false is
// returned.
bool PlotrixEngine8Lib::AlignMacro(const Request& in, Layout& out) const {
  PlotrixTileInfo& info = *out.tileInfo;
  // Also guards the divisions below against a zero bank width, aspect or tile split.
  if (!IsValid(info) || !PipeSetupUsable()) return false;

  // A macro tile fills at least one run of every bank.
  const uint32_t pipes = GetPipeCount(info);
  const uint32_t tileBytes = std::min(info.tileSplit, MicroTileBytes(in.tileMode, in.bitsPerElement, in.samples));
  // With a 256-byte run, 64-byte tiles and a bank width of 1, this is 4, so a bank height of 1
  // becomes 4. On 2 pipes the aspect of a single-sample surface then rises to 2.
  const uint32_t rowsPerRun = BankRunBytes() / (tileBytes * info.bankWidth);
  info.bankHeight = RoundUp(info.bankHeight, AtLeastOne(rowsPerRun));
  if (in.samples == 1) info.aspect = RoundUp(info.aspect, AtLeastOne(rowsPerRun / pipes));
  const bool fits = FitBanksToRow(in, tileBytes, info);

  // Must follow FitBanksToRow, which may still shrink the bank size.
  const Extent macroTile = MacroTileSize(info);
  out.tileMode = in.tileMode;
  out.macroTileWidth = macroTile.width;
  out.macroTileHeight = macroTile.height;
  out.pitchAlignment = AlignPitchForDisplay(macroTile.width, in.flags);
  out.heightAlignment = macroTile.height;
  // The bytes of one macro tile. The aspect is absent because it only trades height for width: 1 x
  // 4 tiles of 64 bytes on 2 pipes and 8 banks give 4096.
  out.baseAlignment = info.bankWidth * info.bankHeight * tileBytes * pipes * info.banks;
  FinishAlignments(in, out);
  return fits;
}

// Gives up bank width first, then height. For a 1024-byte row and 256-byte tiles, a 2 x 8 bank of
// 4096 bytes becomes 1 x 8 and then 1 x 4, which fits.
bool PlotrixEngine8Lib::FitBanksToRow(const Request& in, uint32_t tileBytes, PlotrixTileInfo& info) const {
  const auto fits = [&] { return info.bankWidth * info.bankHeight * tileBytes <= m_dramRowBytes; };
  if (fits()) return true;

  while (!fits() && info.bankWidth > 1) info.bankWidth /= 2;
  // A narrower bank needs more rows to fill its run, so the least height is found again and the
  // halving below stops there. Depth of 64 bits or more keeps its height and may fail to fit.
  const uint32_t heightUnit = AtLeastOne(BankRunBytes() / (tileBytes * info.bankWidth));
  info.bankHeight = RoundUp(info.bankHeight, heightUnit);
  if (!in.flags.depth || in.bitsPerElement < 64) {
    while (!fits() && info.bankHeight > heightUnit) info.bankHeight = std::max(info.bankHeight / 2, heightUnit);
  }
  return fits();
}

// In micro tiles, bank width 1, bank height 4, 8 banks, 4 pipes and aspect 2 give 8 across and 16
// down.
Extent PlotrixEngine8Lib::MacroTileSize(const PlotrixTileInfo& info) const {
  return {info.bankWidth * info.aspect * GetPipeCount(info) * kMicroTileSide,
          AtLeastOne(info.bankHeight * info.banks * kMicroTileSide / info.aspect)};
}

// Needs a layout that AlignMacro has filled in. The mode is first thinned to suit the slices, and
// then becomes a micro mode if the level is smaller than a macro tile.
TileMode PlotrixEngine8Lib::LevelTileMode(const Request& level, const Layout& aligned) const {
  const PlotrixTileInfo& info = *aligned.tileInfo;
  const TileMode asked = level.tileMode;
  const TileMode mode = level.slices < Thickness(asked) ? ThinnerTileMode(asked, level.slices) : asked;
  // A level that holds a whole macro tile keeps it; the display's pitch unit only pads the pitch.
  if (level.width < aligned.macroTileWidth || level.height < aligned.macroTileHeight) return MicroForm(mode);
  if (IsThick(mode)) return mode;

  const uint32_t tileBytes = std::min(MicroTileBytes(asked, NextPowerOfTwo(level.bitsPerElement), level.samples),
                                      info.tileSplit / Thickness(asked));
  const uint32_t tilesInRun = info.bankWidth * std::min(GetPipeCount(info) * info.aspect, info.bankHeight);
  // Thin tiles that can't fill a bank's run fall back to micro: two 64-byte tiles make 128 bytes,
  // short of a 256-byte run.
  return tilesInRun * tileBytes >= BankRunBytes() ? mode : MicroThin;
}

// An equation describes a mip level only when its pitch is the least number of whole macro tiles.
bool PlotrixEngine8Lib::LevelsKeepMacroPitch(const Request& in, const Layout& aligned) const {
  Request level = in;
  for (uint32_t index = 1; index < in.mipLevelCount; ++index) {
    level = NextLevel(level);
    level.tileMode = LevelTileMode(level, aligned);
    if (!IsMacroTiled(level.tileMode)) break;
    // For a macro tile 64 wide and a display pitch unit of 256, a level 64 wide would be padded to
    // 256 instead of 64, so the answer is false.
    if (RoundUp(level.width, aligned.macroTileWidth) != RoundUp(level.width, aligned.pitchAlignment)) return false;
  }
  return true;
}

void PlotrixEngine8Lib::NextLevelHint(const Request& in, Layout& out) const {
  if (in.mipLevel > 0) out.hints.nextLevelIsMicro = IsMicroTiled(LevelTileMode(NextLevel(in), out));
}

uint32_t PlotrixEngine8Lib::SecondEyeHeightUnit(const PlotrixTileInfo& info) const {
  // A unit of 1 leaves the height alone. From aspect 4 on, it is rounded to half of banks times
  // bank height, in micro tiles.
  return info.aspect >= 4 ? info.banks * info.bankHeight * kMicroTileSide / 2 : 1;
}

}  // namespace zyl::plotrix
