// The surface-info entry, and the layout steps that every tile-mode engine uses.
#include "plotrix/tiled/tile_mode_lib.h"

namespace zyl::plotrix {
namespace {

using Request = TileModeLib::Request;

// Turns a surface request into a layout. ComputeSurfaceInfo works on a copy of the request,
// converts it from pixels to elements, settles the tile mode and only then lets the engine's
// LayoutSurface fill the result, which DescribeInPixels finally restates in pixels and per slice.
// The order matters, since each step reads what earlier ones rewrote in the copy. The remaining
// methods are steps that LayoutSurface implementations can build on: they set alignments first,
// because PadDimensions rounds up to whatever alignments and tile mode the layout already holds.
uint64_t PaddedArea(const Request& in, uint32_t pitchAlignment, uint32_t heightAlignment) {
  return Product(RoundUp(in.width, pitchAlignment), RoundUp(in.height, heightAlignment));
}

// The base level is padded only on request, mip levels always. A cube's slices are its faces, so
// its mip levels keep their count unless the flag asks for padding.
void PadToPowersOfTwo(Request& in) {
  if (!in.flags.padToPowerOfTwo && in.mipLevel == 0) return;
  in.width = NextPowerOfTwo(in.width);
  in.height = NextPowerOfTwo(in.height);
  if (in.flags.padToPowerOfTwo || !in.flags.sixFaces) in.slices = NextPowerOfTwo(in.slices);
}

// True for base-level linear surfaces whose pixels take three elements each. AdjustPitchBefore and
// AdjustPitchAfter both ask this, so that the division by 3 and the multiplication stay paired.
bool PadsComponentsAsPixels(const Request& in) {
  return PropertiesOf(in.format).packing == Packing::ThreeElements && in.mipLevel == 0 &&
         in.tileMode == TileMode::LinearAligned;
}

}  // namespace

Result TileModeLib::ComputeSurfaceInfo(const Request& in, Layout& out) const {
  PLOTRIX_TRY(CheckRequest(in, out));

  // The request points at this local copy, so the tile info that ApplyTileIndex writes reaches all
  // later steps while the caller's own stays untouched.
  PlotrixTileInfo tileInfo = in.tileInfo ? *in.tileInfo : PlotrixTileInfo{};
  Request request = in;
  request.tileInfo = &tileInfo;
  request.samples = AtLeastOne(in.samples);
  request.slices = AtLeastOne(in.slices);
  request.flags.compressiblePitch = in.flags.compressible;
  // The base level of a block-compressed surface covers whole 4 x 4 blocks, so a width of 5
  // becomes 8. Mip levels keep the size they were given.
  if (IsBlockCompressed(in.format) && in.mipLevel == 0) {
    request.width = RoundUp(in.width, 4);
    request.height = RoundUp(in.height, 4);
  }
  CheckFormatSupport(request);

  if (m_options.hintNextLevel) out.height = in.height;
  out.hints = {};
  // Taken from the caller's request, since ConvertToElements may replace the element size in the
  // copy.
  out.bitsPerPixel = in.bitsPerElement;
  out.samples = request.samples;

  PLOTRIX_TRY(ConvertToElements(request));
  PadToPowersOfTwo(request);
  // This has to follow the conversion, because the macro mode is looked up by element size, and
  // precede the test for Automatic, because the index may replace the tile mode.
  PLOTRIX_TRY(ApplyTileIndex(request, tileInfo, out));
  if (request.tileMode == TileMode::Automatic) {
    ChooseTileMode(request);
  } else {
    PrepareTileMode(request);
    OptimiseTileMode(request);
  }

  PLOTRIX_TRY(LayoutSurface(request, out));
  // Gets the slice count as the caller gave it, because the copy's count may have been padded by
  // now.
  DescribeInPixels(request, in.slices, out);
  return Result::Ok;
}

Result TileModeLib::CheckRequest(const Request& in, const Layout& out) const {
  // Automatic is itself accepted, but only for the base level. Thick tiles cannot be combined with
  // several samples.
  const bool invalid = in.bitsPerElement > kMaxElementBits || in.tileMode > TileMode::Automatic ||
                       (in.tileMode == TileMode::Automatic && in.mipLevel != 0) ||
                       (IsThick(in.tileMode) && in.samples > 1);
  if (invalid) return Result::InvalidParameters;
  if (m_options.checkSizes && !SizesMatch(in, out)) return Result::SizeMismatch;

  const bool countable = IsWithinLimits({in.width, in.height, in.slices}) && IsWithinLimits({.width = in.baseWidth}) &&
                         std::max(in.samples, in.fragments) <= kMaxSamples &&
                         std::max(in.pitchAlignment, in.heightAlignment) <= k64KiB;
  return countable ? Result::Ok : Result::InvalidParameters;
}

Result TileModeLib::ConvertToElements(Request& in) const {
  // A format overrides the element size in the request; without one, the request must bring a size
  // of its own.
  if (in.format != Format::None) in.bitsPerElement = PropertiesOf(in.format).ElementBits();
  if (in.bitsPerElement == 0) return Result::InvalidParameters;

  const Extent elements = Formats().ToElements(in.format, {in.width, in.height});
  in.width = elements.width;
  in.height = elements.height;
  // A base width of 0 means that none was given, and it has to stay 0 through the conversion.
  if (in.baseWidth != 0) in.baseWidth = Formats().ToElements(in.format, {.width = in.baseWidth}).width;
  return Result::Ok;
}

Result TileModeLib::ApplyTileIndex(Request& in, PlotrixTileInfo& info, Layout& out) const {
  if (!m_options.useTileIndex || in.tileIndex == kNoTileIndex) return Result::Ok;

  // The entry starts out with the request's own values, so whatever the lookup does not overwrite
  // is kept.
  PlotrixModeEntry entry{in.tileMode, in.tileType, info};
  const uint32_t fragments = in.fragments ? in.fragments : in.samples;
  out.macroModeIndex = MacroModeIndex(in.tileIndex, in.flags, in.bitsPerElement, fragments, entry);
  // Without a macro mode, the entry is read from the tile index alone.
  if (out.macroModeIndex == kNoMacroMode)
    PLOTRIX_TRY(ReadTileIndex(in.bitsPerElement, in.tileIndex, kNoMacroMode, entry));

  in.tileMode = entry.mode;
  in.tileType = entry.type;
  info = entry.info;
  return Result::Ok;
}

void TileModeLib::OptimiseTileMode(Request& in) const {
  const bool wanted = in.flags.saveSpace || in.flags.minimisePadding || in.maxBaseAlignment != 0;
  const bool allowed = in.mipLevel == 0 && !IsSparse(in.tileMode) && !in.flags.partiallyResident;
  std::optional<Alignments> alignments;
  // Modes that are not macro-tiled get alignments of 1 and can still be made linear by SaveSpace.
  // A macro-tiled mode for which the engine knows no alignments is left as it is.
  if (wanted && allowed) alignments = IsMacroTiled(in.tileMode) ? TileModeAlignments(in) : Alignments{};
  if (!alignments) return FinishTileMode(in);

  const bool oneSample = in.samples == 1;
  if (in.flags.saveSpace && !in.flags.scanOut && oneSample) SaveSpace(in, *alignments);

  // SaveSpace may already have changed the mode, hence the new test for macro tiling. At 100 x 100
  // with alignments of 128, macro tiles take 16384 elements and micro tiles 104 * 104 = 10816, so
  // the micro form wins.
  if (in.flags.minimisePadding && oneSample && IsMacroTiled(in.tileMode) &&
      PaddedArea(in, alignments->pitch, alignments->height) > PaddedArea(in, kMicroTileSide, kMicroTileSide)) {
    in.tileMode = MicroForm(in.tileMode);
  }

  // The base alignment of macro tiles exceeds the caller's limit. Single-sample surfaces go to
  // micro tiles if the limit is below 64 KiB or the stencil must match; all others are left to the
  // engine, whose default does nothing.
  if (in.maxBaseAlignment != 0 && IsMacroTiled(in.tileMode) && alignments->base > in.maxBaseAlignment) {
    if (oneSample && in.maxBaseAlignment < k64KiB) {
      in.tileMode = MicroForm(in.tileMode);
    } else if (oneSample && in.flags.matchStencil) {
      in.tileMode = TileMode::MicroThin;
    } else {
      FallbackForBaseAlign(in);
    }
  }
  FinishTileMode(in);
}

// Changes the mode and, when it picks a thinner macro mode, the alignments too, because
// OptimiseTileMode goes on to use both.
void TileModeLib::SaveSpace(Request& in, Alignments& alignments) const {
  const bool staysTiled =
      IsBlockCompressed(in.format) || in.flags.DepthOrStencil() || in.flags.keepOneRowTiled || m_keepsOneRowTiled;
  if (in.height == 1 && !IsLinear(in.tileMode) && !staysTiled) {
    in.tileMode = TileMode::LinearAligned;
    return;
  }
  if (!IsMacroTiled(in.tileMode) || in.flags.textureCompatible) return;

  // Macro tiles are wasteful when the surface is smaller than one alignment unit, or when padding
  // takes more than half its size again. With alignments of 128, 100 x 100 is wasteful, as 32768
  // exceeds 30000, while 120 x 120 is not.
  const auto wasteful = [&] {
    return in.width < alignments.pitch || in.height < alignments.height ||
           PaddedArea(in, alignments.pitch, alignments.height) * 2 > Product(in.width, in.height, 3);
  };
  // Taken before the mode can get thinner, so the micro form keeps the thickness that was asked
  // for.
  const TileMode micro = MicroForm(in.tileMode);
  if (const TileMode fitting = FitThicknessToRow(in.tileMode, in.bitsPerElement);
      !wasteful() && fitting != in.tileMode) {
    in.tileMode = fitting;
    // The lambda holds the alignments by reference, so the second test below judges the thinner
    // mode by its own alignments.
    alignments = TileModeAlignments(in).value_or(alignments);
  }
  if (wasteful()) in.tileMode = micro;
}

void TileModeLib::DescribeInPixels(const Request& in, uint32_t slicesGiven, Layout& out) const {
  const Extent pixels = Formats().ToPixels(in.format, {out.pitch, out.height});
  out.pixelPitch = pixels.width;
  out.pixelHeight = pixels.height;
  out.bitsPerElement = in.bitsPerElement;

  // The single eye must be recorded before the doubling. The slice size below is worked out
  // afterwards and so covers both eyes.
  if (in.flags.stereo && out.stereoInfo) {
    *out.stereoInfo = {.eyeHeight = out.height,
                       .eyeBytes = static_cast<uint32_t>(out.surfaceBytes),
                       .rightEyeSwizzle = IsMacroTiled(out.tileMode) ? StereoRightEyeSwizzle(out) : 0};
    out.height *= 2;
    out.pixelHeight *= 2;
    out.surfaceBytes *= 2;
  }

  out.sliceBytes = in.flags.volume ? out.surfaceBytes : out.surfaceBytes / out.slices;
  // With 6 slices given and 8 laid out, slices 0 to 4 report one share each and slice 5 reports 8
  // - 6 + 1 = 3, so the sizes add up to the whole surface.
  if (!in.flags.volume && slicesGiven > 1) {
    if (in.slice == slicesGiven - 1) {
      out.sliceBytes *= out.slices - slicesGiven + 1;  // the last slice carries the padding slices
    } else if (m_options.hintNextLevel) {
      out.hints.nextLevelIsMicro = false;
    }
  }

  // These are indices counted from 0: a layout of 256 x 64 elements ends at column 31, row 7 and
  // tile 255.
  out.lastTileColumn = out.pitch / kMicroTileSide - 1;
  out.lastTileRow = out.height / kMicroTileSide - 1;
  out.lastTileOfSlice = static_cast<uint32_t>(Product(out.pitch, out.height) / kMicroTileElements - 1);
}

// Lays the mask out as an ordinary surface whose element size and sample count come from the
// engine. It goes straight to LayoutSurface, so the fields that ComputeSurfaceInfo would otherwise
// fill in are set here.
Result TileModeLib::LayOutFragmentMask(const FragmentMaskRequest& in, SurfaceFlags flags, Layout& out) const {
  const FragmentMaskElement element = FragmentMaskBits(in);
  if (element.bits == 0 || element.bits > kMaxElementBits || element.samples > kMaxSamples ||
      !IsWithinLimits({in.width, in.height, in.slices})) {
    return Result::InvalidParameters;
  }

  const Request request{.tileMode = in.mode,
                        .bitsPerElement = element.bits,
                        .samples = element.samples,
                        .width = AtLeastOne(in.width),
                        .height = AtLeastOne(in.height),
                        .slices = AtLeastOne(in.slices),
                        .flags = flags,
                        .tileInfo = &in.tileInfo,
                        .tileType = MicroTileType::Square,
                        .tileIndex = in.tileIndex};
  PLOTRIX_TRY(LayoutSurface(request, out));
  out.bitsPerElement = element.bits;
  out.samples = element.samples;
  out.sliceBytes = out.surfaceBytes / out.slices;
  return Result::Ok;
}

void TileModeLib::PadLinear(const Request& in, Layout& out) const {
  const bool aligned = in.tileMode == TileMode::LinearAligned;
  out.tileMode = in.tileMode;
  // Unaligned linear surfaces need only start on a whole element, and elements smaller than a byte
  // on a whole byte.
  out.baseAlignment = aligned ? m_pipeChunkBytes : AtLeastOne(in.bitsPerElement / 8);
  out.pitchAlignment = AlignPitchForDisplay(aligned ? LinearPitchUnit(in) : 1, in.flags);
  out.heightAlignment = 1;

  // Padding works on a copy with the adjusted width, and the pitch is scaled back afterwards.
  Request adjusted = in;
  adjusted.width = AdjustPitchBefore(in);
  PadDimensions(adjusted, out);
  out.pitch = AdjustPitchAfter(in, out.pitch);
}

void TileModeLib::AlignMicro(const Request& in, Layout& out) const {
  // A mip level with too few slices to fill a thick tile gets a thinner mode. The pitch unit below
  // is asked for that final mode, not for the requested one.
  const bool tooFewSlices = in.mipLevel > 0 && in.slices < Thickness(in.tileMode);
  out.tileMode = tooFewSlices ? ThinnerTileMode(in.tileMode, in.slices) : in.tileMode;
  out.baseAlignment = m_pipeChunkBytes;
  out.pitchAlignment = AlignPitchForDisplay(MicroPitchUnit(in, out.tileMode), in.flags);
  out.heightAlignment = kMicroTileSide;
}

void TileModeLib::PadDimensions(const Request& in, Layout& out) const {
  out.pitch = RoundUp(in.width, out.pitchAlignment);
  out.height = RoundUp(in.height, out.heightAlignment);

  // A cube's 6 faces become 8 here for mip levels and thick tiles, unless the options keep the
  // face count and the request does not insist.
  const bool padsFaces = in.flags.sixFaces && (!m_options.keepFaceCount || in.flags.padFaceCount) &&
                         (in.mipLevel > 0 || IsThick(out.tileMode));
  out.sliceAlignment = Thickness(out.tileMode);
  out.slices = RoundUp(padsFaces ? NextPowerOfTwo(in.slices) : in.slices, out.sliceAlignment);
  PadDimensionsHook(in, out);
}

// Displayed surfaces round the alignment up to a multiple of 32, so 8 becomes 32 and 48 becomes
// 64. Scan-out also applies the engine's minimum.
uint32_t TileModeLib::AlignPitchForDisplay(uint32_t pitchAlignment, SurfaceFlags flags) const {
  constexpr uint32_t kDisplayPitchUnit = 32;
  if (flags.Displayed()) pitchAlignment = RoundUp(pitchAlignment, kDisplayPitchUnit);
  return flags.scanOut ? std::max(pitchAlignment, m_minPitchAlignment) : pitchAlignment;
}

TileMode TileModeLib::FitThicknessToRow(TileMode mode, uint32_t bitsPerElement) const {
  // Eight slices of 4-byte elements make a tile of 8 * 4 * 64 = 2048 bytes. With rows of 1024
  // bytes the halved form just fits; with 16-byte elements even half is too large, and the thin
  // form is used.
  const uint32_t tileBytes = Thickness(mode) * (bitsPerElement / 8) * kMicroTileElements;
  if (m_options.keepThickModes || !IsMacroTiled(mode) || IsBankSwapped(mode) || tileBytes <= m_dramRowBytes)
    return mode;
  return Thickness(mode) == 8 && tileBytes / 2 <= m_dramRowBytes ? HalvedForm(mode) : ThinForm(mode);
}

TileMode TileModeLib::ThinnerTileMode(TileMode mode, uint32_t slices) const {
  if (IsSparse(mode)) return mode;
  // A tile of 8 slices drops to the halved form while at least 4 slices remain, so 5 slices use it
  // and 3 use the thin form.
  return Thickness(mode) == 8 && slices >= 4 ? HalvedForm(mode) : ThinForm(mode);
}

uint32_t TileModeLib::AdjustPitchBefore(const Request& in) const {
  // Here the width counts elements, three to a pixel: 300 elements are 100 pixels, padded to 128,
  // and AdjustPitchAfter turns a pitch of 128 back into 384 elements.
  return PadsComponentsAsPixels(in) ? NextPowerOfTwo(in.width / 3) : in.width;
}

uint32_t TileModeLib::AdjustPitchAfter(const Request& in, uint32_t pitch) const {
  return PadsComponentsAsPixels(in) ? pitch * 3 : pitch;
}

}  // namespace zyl::plotrix
