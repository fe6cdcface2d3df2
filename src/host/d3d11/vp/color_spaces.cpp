/*
 * Looks colour spaces up in one table of primaries, range, curve and conversion groups, and judges
 * what a blit between two of them involves. A setting is read according to its kind: bits are
 * tested with masks, DXGI spaces through the table or short lists, and an unset output counts as
 * no mismatch. Only SetChromaSiting changes anything, namely a trait of the surface it is given.
 */
#include "host/d3d11/vp/color_spaces.h"

#include <algorithm>

#include "zyl/d3d11/video_processor.h"

namespace zyl {
namespace {

using enum DxgiColorSpace;
using Primaries = ColorPrimaries;
using Range = ColorRange;
using Transfer = TransferFunction;

// A space converts to those with which one of its groups pairs it.
enum Group : uint32_t {
  kStandard = 1 << 0,  // among themselves
  kWideYuv = 1 << 1,   // among themselves, and to and from kWideRgb
  kWideRgb = 1 << 2,
};

struct SpaceRow {
  DxgiColorSpace space;
  Primaries primaries;
  Range range;
  Transfer transfer;
  uint32_t groups;
};

// A space without a row converts to nothing. IsFullRangeYuv and SitingOf keep lists of their own,
// which a new row here doesn't extend.
constexpr SpaceRow kSpaces[] = {
    {RgbFullG22P709, Primaries::Bt709, Range::Full, Transfer::Gamma22, kStandard | kWideRgb},
    {RgbFullG10P709, Primaries::Bt709, Range::Full, Transfer::Linear, kWideRgb},
    {RgbStudioG22P709, Primaries::Bt709, Range::Studio, Transfer::Gamma22, kStandard},
    {YcbcrFullG22P709X601, Primaries::Jfif, Range::Full, Transfer::Gamma22, kStandard},
    {YcbcrStudioG22LeftP601, Primaries::Bt601, Range::Studio, Transfer::Gamma22, kStandard},
    {YcbcrFullG22LeftP601, Primaries::Bt601, Range::Full, Transfer::Gamma22, kStandard},
    {YcbcrStudioG22LeftP709, Primaries::Bt709, Range::Studio, Transfer::Gamma22, kStandard | kWideYuv},
    {YcbcrFullG22LeftP709, Primaries::Bt709, Range::Full, Transfer::Gamma22, kStandard | kWideYuv},
    {YcbcrStudioG22LeftP2020, Primaries::Bt2020, Range::Studio, Transfer::Gamma22, kWideYuv},
    {YcbcrFullG22LeftP2020, Primaries::Bt2020, Range::Full, Transfer::Gamma22, kWideYuv},
    {RgbFullG2084P2020, Primaries::Bt2020, Range::Full, Transfer::Pq, kWideRgb},
    {YcbcrStudioG2084LeftP2020, Primaries::Bt2020, Range::Studio, Transfer::Pq, kWideYuv},
    {YcbcrStudioG22TopLeftP2020, Primaries::Bt2020, Range::Studio, Transfer::Gamma22, kWideYuv},
    {YcbcrStudioG2084TopLeftP2020, Primaries::Bt2020, Range::Studio, Transfer::Pq, kWideYuv},
    {RgbFullG22P2020, Primaries::Bt2020, Range::Full, Transfer::Gamma22, kWideRgb},
    {YcbcrStudioHlgTopLeftP2020, Primaries::Bt2020, Range::Studio, Transfer::Hlg, kWideYuv},
    {YcbcrFullHlgTopLeftP2020, Primaries::Bt2020, Range::Full, Transfer::Hlg, kWideYuv},
};

const SpaceRow* FindRow(DxgiColorSpace space) {
  const auto* pRow = std::ranges::find(kSpaces, space, &SpaceRow::space);
  return pRow == std::end(kSpaces) ? nullptr : pRow;
}

// Works the same in both directions. Sharing kWideRgb alone isn't enough: RgbFullG10P709 doesn't
// convert to RgbFullG2084P2020, while YcbcrStudioG22LeftP709 does, as the YUV side of such a pair.
bool Converts(const SpaceRow& a, const SpaceRow& b) {
  const auto isYuvToRgb = [](const SpaceRow& yuv, const SpaceRow& rgb) {
    return yuv.groups & kWideYuv && rgb.groups & kWideRgb;
  };
  return a.groups & b.groups & (kStandard | kWideYuv) || isYuvToRgb(a, b) || isYuvToRgb(b, a);
}

// Against studio-range RGB, full-range YCbCr takes the one matrix that keeps its range.
ColorDescription Describe(const SpaceRow& side, const SpaceRow& other) {
  // For YcbcrFullG22LeftP709 against RgbStudioG22P709, the YCbCr side is described with Jfif
  // instead of Bt709, and the RGB side keeps its own Bt709.
  const bool keepsRange =
      other.space == RgbStudioG22P709 && IsAnyOf(side.space, YcbcrFullG22LeftP601, YcbcrFullG22LeftP709);
  return {true, keepsRange ? Primaries::Jfif : side.primaries, side.range, side.transfer};
}

bool IsFullRangeYuv(uint32_t bits, bool isYuv) {
  return isYuv && (bits & dxx::kNominalRangeMask) == dxx::kNominalRangeFull;
}

bool IsFullRangeYuv(DxgiColorSpace space) {
  return IsAnyOf(space, YcbcrFullG22P709X601, YcbcrFullG22LeftP601, YcbcrFullG22LeftP709, YcbcrFullG22LeftP2020);
}

ChromaSiting SitingOf(DxgiColorSpace space) {
  // Relies on the values of these spaces lying next to one another. The PQ space is tested by
  // itself because an RGB space comes in between.
  if ((space >= YcbcrStudioG22LeftP601 && space <= YcbcrFullG22LeftP2020) || space == YcbcrStudioG2084LeftP2020)
    return ChromaSiting::Left;
  const bool topLeft =
      IsAnyOf(space, YcbcrStudioG22TopLeftP2020, YcbcrStudioG2084TopLeftP2020, YcbcrStudioHlgTopLeftP2020);
  return topLeft ? ChromaSiting::TopLeft : ChromaSiting::Center;
}

}  // namespace

std::optional<ColorSpacePair> ColorSpacePairTable::Find(DxgiColorSpace stream, DxgiColorSpace output) {
  const SpaceRow* pStream = FindRow(stream);
  const SpaceRow* pOutput = FindRow(output);
  if (!pStream || !pOutput || !Converts(*pStream, *pOutput)) return std::nullopt;
  // Each side is described in view of the other, so a description holds only for the pair it was
  // made for.
  return ColorSpacePair{Describe(*pStream, *pOutput), Describe(*pOutput, *pStream)};
}

TransferFunction ColorSpacePairTable::GetTransfer(DxgiColorSpace space) {
  const SpaceRow* pRow = FindRow(space);
  return pRow ? pRow->transfer : Transfer::Gamma22;
}

// Full-range YUV is described as Jfif whichever matrix bit is set; the bit counts only for the
// rest.
ColorDescription DescribeColorBits(uint32_t bits, const Surface& surface) {
  const Primaries matrix = bits & dxx::kMatrixBt709 ? Primaries::Bt709 : Primaries::Bt601;
  return {true, IsFullRangeYuv(bits, surface.IsYuvFormat()) ? Primaries::Jfif : matrix,
          bits & dxx::kRgbStudioRange ? Range::Studio : Range::Full};
}

// An unset space leaves the surface as it is, with the siting that an earlier blit may have noted.
void SetChromaSiting(Surface& surface, const ColorSpaceSetting& setting) {
  if (setting.kind == ColorSpaceSetting::Kind::Dxgi && surface.IsTwoPlaneFormat())
    surface.Traits().chromaSiting = SitingOf(setting.AsDxgi());
  if (setting.kind == ColorSpaceSetting::Kind::Bits && surface.IsNv12Format())
    surface.Traits().chromaSiting = ChromaSiting::Left;
}

bool IsRangeMismatch(const ColorSpaceSetting& input, bool inputIsYuv, const ColorSpaceSetting& output,
                     bool outputIsYuv) {
  switch (output.kind) {
    case ColorSpaceSetting::Kind::Bits:
      // One side has to be full-range YUV: studio-range YUV into RGB gives false, full-range YUV
      // into RGB or into studio-range YUV gives true.
      return (IsFullRangeYuv(input.value, inputIsYuv) || IsFullRangeYuv(output.value, outputIsYuv)) &&
             (inputIsYuv != outputIsYuv || ((input.value ^ output.value) & dxx::kNominalRangeMask) != 0);
    case ColorSpaceSetting::Kind::Dxgi:
      // Compares whole spaces, not just their ranges: YcbcrFullG22LeftP601 into
      // YcbcrFullG22LeftP709 gives true although both are full.
      return (IsFullRangeYuv(input.AsDxgi()) || IsFullRangeYuv(output.AsDxgi())) && input.value != output.value;
    case ColorSpaceSetting::Kind::Unset: break;
  }
  return false;
}

bool IsMatrixMismatch(const ColorSpaceSetting& input, const ColorSpaceSetting& output) {
  switch (output.kind) {
    case ColorSpaceSetting::Kind::Bits: {
      // The AND keeps the studio bits only if both sides have them.
      const bool studio = (input.value & output.value & dxx::kNominalRangeMask) == dxx::kNominalRangeStudio;
      return studio && ((input.value ^ output.value) & dxx::kMatrixBt709) != 0;
    }
    case ColorSpaceSetting::Kind::Dxgi: {
      // Without a pair the answer is false: YcbcrStudioG22LeftP601 shares no group with
      // YcbcrStudioG22LeftP2020. Into YcbcrStudioG22LeftP709 it gives true, with Bt601 against
      // Bt709.
      const std::optional<ColorSpacePair> pair = ColorSpacePairTable::Find(input.AsDxgi(), output.AsDxgi());
      return pair && pair->stream.transfer == Transfer::Gamma22 && pair->output.transfer == Transfer::Gamma22 &&
             pair->stream.primaries != pair->output.primaries;
    }
    case ColorSpaceSetting::Kind::Unset: break;
  }
  return false;
}

}  // namespace zyl
