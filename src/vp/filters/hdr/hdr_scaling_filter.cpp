/*
 * Turns a resolved HDR frame into one kernel launch with RGB or YUV output. Each route first asks
 * UpdateState whether the cached geometry still holds, rebuilds it and the fixed tables if not,
 * then refreshes the gamut matrices and the tone curve, and last packs the members through
 * LaunchOf. The order matters, because the filter weights and LaunchOf read the scale and group
 * sizes that the initialisers set. The three paths share one set of members and tables, so a
 * change of path forces a new initialisation. Cached tables are marked current only after their
 * writes succeed, so a failed frame is tried again on the next.
 */
#include "vp/filters/hdr/hdr_scaling_filter.h"

#include <algorithm>
#include <cmath>

#include "core/adapter/pavo_manager.h"
#include "core/device.h"
#include "core/surface/formats.h"
#include "shaders/kernels/scaling.h"
#include "vp/filters/base/coefficients.h"
#include "vp/filters/base/tuning.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using enum ColorSpaceId;
using enum SurfaceFormatId;

// Beyond this minification the rows of a group would not fit its local memory.
constexpr float kSteepRatio = 10;
constexpr uint32_t kFourTaps = 4;
constexpr int kChromaFilterPhases = 32;

bool IsRgbSource(SurfaceFormatId format) { return IsAnyOf(format, Rgb2101010, R16G16B16A16F); }

// The YUV-to-RGB matrix of a ten-bit source.
CscMatrix SourceMatrixOf(const ColorDescription& source) {
  const bool full = source.range == ColorRange::Full;
  if (source.primaries == ColorPrimaries::Bt2020) return CscMatrix(full ? Bt2020Full : Bt2020Studio);
  return CscMatrix(full ? Bt709Full10Bit : Bt709Studio10Bit);
}

// A transfer code above Hlg becomes 0 here, while LaunchOf hands on the destination's code
// unchanged, so the two can differ in one launch.
uint32_t OutputTransferOf(const ColorDescription& destination) {
  const auto code = static_cast<uint32_t>(destination.transfer);
  return code <= static_cast<uint32_t>(TransferFunction::Hlg) ? code : 0;
}

// Mapping is due when the source's range sticks out of the display's at either end. A source of
// 0.05 to 1000 on a display of 0 to 1000 fits; a peak of 4000 there does not. Gamma 2.2 sources
// are exempt even when they do not fit.
bool NeedsToneMapping(float sourceMax, float sourceMin, const HdrMetadata& display, const ColorDescription& source) {
  const bool fits = sourceMax <= display.maxLuminance && display.minLuminance <= sourceMin;
  return !fits && source.transfer != TransferFunction::Gamma22;
}

bool IsTwoPrimaries(ColorPrimaries primaries) {
  return IsAnyOf(primaries, ColorPrimaries::Bt709, ColorPrimaries::Bt2020);
}

// The chroma filter's taps for a chroma sample that lies a share f of the way from one column to the next.
std::array<float, kChromaFilterPhases * kFourTaps> ChromaFilterTaps() {
  std::array<float, kChromaFilterPhases * kFourTaps> taps{};
  for (int phase = 0; phase < kChromaFilterPhases; ++phase) {
    const float f = static_cast<float>(phase) / (kChromaFilterPhases - 1);
    // Blends a 1-2-1 filter between two neighbouring positions: phase 0 gives 0.25, 0.5, 0.25, 0
    // and phase 31 gives 0, 0.25, 0.5, 0.25. Each row sums to 1, so flat chroma keeps its level.
    const float row[kFourTaps] = {(1 - f) * 0.25f, (1 - f) * 0.5f + f * 0.25f, f * 0.5f + (1 - f) * 0.25f, f * 0.25f};
    std::ranges::copy(row, taps.begin() + phase * kFourTaps);
  }
  return taps;
}

}  // namespace

// Whatever marks a table as current is reset with the tables. A last peak of 0 makes
// RefreshToneCurve build again for any other peak. The gamut matrices are not marked pending here:
// they are written again once a frame reports a change, which the owner brings about by forgetting
// its last format.
void HdrScalingFilter::ReleaseResources(Device& device) {
  m_tables.ReleaseResources(device);
  m_initialised = false;
  m_inputs = {};
  m_lastDisplayMax = 0;
  m_gamutPending = false;
}

Status HdrScalingFilter::UpdateState(Device& device, Path path, const Surface& dst, const RectF& dstRect,
                                     const RectF& srcRect, const CscMatrix* pMatrix) {
  // The paths share the cached values, but not the launch geometry or the tables that they load.
  const bool otherPath = m_path != path;
  m_path = path;
  // Update stands first in the || so that it runs on each frame; behind otherPath, a change of
  // path would skip it.
  if (m_inputs.Update(device, dst, dstRect, srcRect, pMatrix) || otherPath) m_initialised = false;
  return Status::Ok;
}

// Needs m_scale, so the initialisers set that first. Only the horizontal ratio shapes the weights:
// 1 / m_scale.x is 0.5 when 3840 columns become 1920.
Status HdrScalingFilter::WriteCoefficients(Device& device) {
  std::array<float, kFourTaps * kFinePhases> weights{};
  LanczosFilterGenerator::GenerateLanczosCoeff(weights, LanczosFilterGenerator::ComputeBandwidth(1 / m_scale.x, 0), 1,
                                               kFourTaps, LanczosFilterGenerator::Window::Proportional);
  return m_tables.coefficients.Write(device, weights);
}

Status HdrScalingFilter::LoadTables(Device& device, std::initializer_list<HdrTable> tables) {
  for (HdrTable table : tables) ZYL_TRY(LoadHdrTable(device, m_tables.fixed[static_cast<size_t>(table)], table));
  return Status::Ok;
}

Status HdrScalingFilter::Initialize(Device& device, const RectF& dstRect, const RectF& srcRect,
                                    const CscMatrix* pMatrix) {
  if (!IsUsable(dstRect) || !IsUsable(srcRect)) return Status::Fail;
  m_scale = {srcRect.Width() / dstRect.Width(), srcRect.Height() / dstRect.Height()};
  const bool steep = m_scale.x > kSteepRatio || m_scale.y > kSteepRatio;
  // A group covers localSize.y times rowsPerItem destination rows: 16 * 4 = 64 normally, 8 * 1 = 8
  // when steep.
  m_localSize = steep ? Uint2{8, 8} : Uint2{8, 16};
  m_rowsPerItem = steep ? 1 : 4;
  const uint32_t groupRows = m_localSize.y;

  // Counted in work items, not pixels, and rounded up to whole groups. For 1080 rows at four an
  // item, 1083 / 4 is 270.75 and the next multiple of 16 is 272, enough for 1088 rows.
  m_globalSize = {AlignUp(WholePixelsOf(dstRect.Width()), 8u),
                  AlignUp(WholePixelsOf((dstRect.Height() + static_cast<float>(m_rowsPerItem - 1)) /
                                        static_cast<float>(m_rowsPerItem)),
                          groupRows)};
  // Source rows under one group plus three: 64 * 2 + 3 = 131 at a ratio of 2, and 8 * 12 + 3 = 99
  // at a steep ratio of 12. Local memory is sized from this at 32 bytes a row.
  m_sourceSpan = static_cast<float>(groupRows * m_rowsPerItem) * m_scale.y + 3.0f;
  m_localBytes = m_localBytesCopy = WholePixelsOf(m_sourceSpan + 0.9999f) * 32;

  ZYL_TRY(WriteCoefficients(device));
  ZYL_TRY(LoadTables(device, {HdrTable::PqEotf, HdrTable::PqInverseEotf, HdrTable::Bt2020Oetf,
                              HdrTable::Bt2020InverseOetf, HdrTable::HlgOetf, HdrTable::HlgInverseOetf}));
  if (pMatrix) ZYL_TRY(WriteCscRows(device, m_tables.sourceMatrix, *pMatrix));
  m_initialised = true;
  return Status::Ok;
}

// The counterpart of Initialize for RGB sources. Its groups cover 32 destination rows at every
// ratio, with no steep variant, and it also writes the chroma filter.
Status HdrScalingFilter::InitializeRgbIn(Device& device, const RectF& dstRect, const RectF& srcRect,
                                         const CscMatrix* pMatrix) {
  if (!IsUsable(dstRect) || !IsUsable(srcRect)) return Status::Fail;
  m_scale = {srcRect.Width() / dstRect.Width(), srcRect.Height() / dstRect.Height()};
  m_localSize = {8, 8};
  m_rowsPerItem = 4;
  m_globalSize = {AlignUp(WholePixelsOf(dstRect.Width()), 8u),
                  AlignUp(WholePixelsOf((dstRect.Height() + 3) * 0.25f), 8u)};
  m_sourceSpan = m_scale.y * 32 + 3.0f;
  // Local memory follows the width here, not the row span: a horizontal ratio of 2 gives (128 +
  // 12) * 32 = 4480 bytes. The maximum holds enlargements at the size for a ratio of 1.
  m_localBytes = (WholePixelsOf(std::max(1.0f, m_scale.x) * 64) + 12) * 32;
  m_localBytesCopy = m_localBytes;

  ZYL_TRY(WriteCoefficients(device));
  ZYL_TRY(m_tables.chromaFilter.Write(device, ChromaFilterTaps()));
  ZYL_TRY(LoadTables(device, {HdrTable::PqEotf, HdrTable::PqInverseEotf, HdrTable::Bt2020Oetf,
                              HdrTable::Bt2020InverseOetf, HdrTable::HlgOetf}));
  if (pMatrix) ZYL_TRY(WriteCscRows(device, m_tables.sourceMatrix, *pMatrix));
  m_initialised = true;
  return Status::Ok;
}

// The matrices follow a new destination format or new display metadata, and keep trying until they are written.
Status HdrScalingFilter::UpdateGamutMatrices(Device& device, const HdrFrame& frame) {
  // Latched in a member because the owner reports a new format for one frame only; an error return
  // below leaves the request standing.
  if (frame.changed || (frame.display.changed && *frame.display.changed)) m_gamutPending = true;
  if (!m_gamutPending) return Status::Ok;

  const std::optional<Matrix3x3> lms = LmsToRgbMatrix(frame.destination.primaries);
  if (!lms) return Status::Fail;
  ZYL_TRY(WriteMatrixRows(device, m_tables.lmsMatrix, *lms));
  ZYL_TRY(WriteMatrixRows(device, m_tables.gamutMatrix,
                          GamutMatrix(frame.source.primaries, frame.destination.primaries, frame.src.GetFormat())));
  m_gamutPending = false;
  if (frame.display.changed) *frame.display.changed = 0;
  return Status::Ok;
}

Status HdrScalingFilter::RefreshToneCurve(Device& device, const HdrMetadata& display, float sourceMax,
                                          float sourceMin) {
  if (m_lastDisplayMax == display.maxLuminance) return Status::Ok;
  ZYL_TRY(
      BuildToneCurveLut(device, m_tables.toneCurve, display.maxLuminance, display.minLuminance, sourceMax, sourceMin));
  m_lastDisplayMax = display.maxLuminance;
  return Status::Ok;
}

// Picks the range that the tone curve starts from. With hlgRule, an HLG source counts as 0.05 to
// 1000 cd/m² whatever its metadata say. Otherwise a peak below 0.01 counts as not given and
// becomes 80 or 4000, while the stream's minimum is kept. The toneMap flag and the curve of one
// frame must come from the same hlgRule, or they would describe different ranges.
std::pair<float, float> HdrScalingFilter::SourceLuminance(const HdrFrame& frame, bool hlgRule) const {
  constexpr float kKnown = 0.01f;
  if (hlgRule && frame.source.transfer == TransferFunction::Hlg) return {1000, 0.05f};
  if (frame.stream.maxLuminance >= kKnown) return {frame.stream.maxLuminance, frame.stream.minLuminance};
  return {frame.source.transfer == TransferFunction::Gamma22 ? 80.0f : 4000.0f, frame.stream.minLuminance};
}

HdrLaunch HdrScalingFilter::LaunchOf(const HdrFrame& frame, const HdrFlagInputs& flags) const {
  return {.src = frame.src,
          .dst = frame.dst,
          .srcRect = frame.srcRect,
          .dstRect = frame.dstRect,
          .scale = m_scale,
          .globalSize = m_globalSize,
          .localSize = m_localSize,
          .localBytes = m_localBytes,
          .localBytesCopy = m_localBytesCopy,
          .rowsPerItem = m_rowsPerItem,
          .sourceSpan = m_sourceSpan,
          .displayMax = frame.display.maxLuminance,
          .displayMin = frame.display.minLuminance,
          .flags = flags,
          .flip = frame.flip,
          .destTransfer = static_cast<uint32_t>(frame.destination.transfer),
          .sourceTransfer = static_cast<uint32_t>(frame.source.transfer)};
}

Status HdrScalingFilter::ExecuteToRgb(Device& device, const HdrFrame& frame, const CscMatrix& matrix, uint32_t mode) {
  ZYL_TRY(UpdateState(device, Path::RgbOut, frame.dst, frame.dstRect, frame.srcRect, &matrix));
  if (!m_initialised) ZYL_TRY(Initialize(device, frame.dstRect, frame.srcRect, &matrix));
  ZYL_TRY(UpdateGamutMatrices(device, frame));

  const auto [sourceMax, sourceMin] = SourceLuminance(frame, true);
  const HdrFlagInputs flags{
      .outputTransfer = OutputTransferOf(frame.destination),
      .toneMap = NeedsToneMapping(sourceMax, sourceMin, frame.display, frame.source),
      .mode = mode,
      .streamTransfer = frame.streamTransfer,
      .gamut = frame.source.primaries != frame.destination.primaries && frame.dst.GetFormat() == Rgb2101010,
      .sourceStudio = frame.source.range == ColorRange::Studio};
  ZYL_TRY(RefreshToneCurve(device, frame.display, sourceMax, sourceMin));

  const HdrLaunch launch = LaunchOf(frame, flags);
  // Has to match the test in Initialize, because each kernel is launched with the group shape and
  // rows per item chosen there.
  if (m_scale.x > kSteepRatio || m_scale.y > kSteepRatio) {
    return HdrKernelLauncher::RunCombinedMinify(device, m_tables, launch);
  }
  return HdrKernelLauncher::RunCombined(device, m_tables, launch);
}

// The path chooses the initialiser and also the HLG rule, which applies to P010 but not to RGB
// sources. ExecuteToYuv derives the same rule from the source format.
Status HdrScalingFilter::PrepareYuvOut(Device& device, const HdrFrame& frame, Path path) {
  const CscMatrix source = SourceMatrixOf(frame.source);
  const bool p010 = path == Path::P010In;
  ZYL_TRY(UpdateState(device, path, frame.dst, frame.dstRect, frame.srcRect, &source));
  if (!m_initialised) {
    ZYL_TRY(p010 ? Initialize(device, frame.dstRect, frame.srcRect, &source)
                 : InitializeRgbIn(device, frame.dstRect, frame.srcRect, &source));
  }
  ZYL_TRY(UpdateGamutMatrices(device, frame));
  const auto [sourceMax, sourceMin] = SourceLuminance(frame, p010);
  return RefreshToneCurve(device, frame.display, sourceMax, sourceMin);
}

Status HdrScalingFilter::PrepareRgbIn(Device& device, const HdrFrame& frame) {
  ZYL_TRY(PrepareYuvOut(device, frame, Path::RgbIn));
  if (frame.src.GetFormat() == R16G16B16A16F) {
    ZYL_TRY(WriteMatrixRows(device, m_tables.bt709To2020Matrix, ColorConversion(Bt709Full, RgbToBt2020Full).matrix));
  }
  // On the RGB route outputMatrixA holds this intermediate step and outputMatrixB the final
  // matrix; on the P010 route A is the final one. Both routes write A before each launch, so
  // neither reads the other's.
  return WriteCscRows(device, m_tables.outputMatrixA, CscMatrix(RgbToBt2020Full));
}

Status HdrScalingFilter::ExecuteToYuv(Device& device, const HdrFrame& frame) {
  // Mapped when the range that the tone curve is built from does not fit the display: a stream that gives no peak
  // is taken at the default, and HLG at its own peak, as the curve takes them.
  const auto [sourceMax, sourceMin] = SourceLuminance(frame, frame.src.GetFormat() == P010);
  const bool toneMap = NeedsToneMapping(sourceMax, sourceMin, frame.display, frame.source);
  const bool full = frame.destination.range == ColorRange::Full;
  const ColorPrimaries primaries = frame.destination.primaries;
  const SurfaceFormatId format = frame.dst.GetFormat();
  HdrFlagInputs flags{.outputTransfer = OutputTransferOf(frame.destination),
                      .toneMap = toneMap,
                      .streamTransfer = frame.streamTransfer,
                      .sourceStudio = frame.source.range == ColorRange::Studio,
                      .destStudio = !full};
  const bool supported = IsAnyOf(format, Nv12Tiled, Nv12, P010) && IsTwoPrimaries(primaries);

  if (frame.src.GetFormat() == P010) {
    flags.gamut = frame.source.primaries != primaries;
    ZYL_TRY(PrepareYuvOut(device, frame, Path::P010In));
    if (!supported || !IsTwoPrimaries(frame.source.primaries)) return Status::Fail;

    // A tiled NV12 destination always takes the BT.2020 studio matrix.
    ColorSpaceId output = RgbToBt2020Studio;
    // Not limited by format: a tiled NV12 destination in full-range BT.2020 takes this matrix too.
    // With BT.709 primaries the tiled format keeps the studio BT.2020 matrix set above.
    if (primaries == ColorPrimaries::Bt2020 && full) output = RgbToBt2020Full;
    if (primaries == ColorPrimaries::Bt709 && IsAnyOf(format, Nv12, P010))
      output = full ? RgbToBt709Full : RgbToBt709Studio;
    ZYL_TRY(WriteCscRows(device, m_tables.outputMatrixA, CscMatrix(output)));

    const HdrLaunch launch = LaunchOf(frame, flags);
    if (m_scale.x > kSteepRatio || m_scale.y > kSteepRatio) {
      return HdrKernelLauncher::RunP010ToYuvBilinear(device, m_tables, launch);
    }
    return HdrKernelLauncher::RunP010ToYuv(device, m_tables, launch);
  }

  if (!IsRgbSource(frame.src.GetFormat())) return Status::Fail;
  ZYL_TRY(PrepareRgbIn(device, frame));
  ColorSpaceId output = RgbToBt2020Studio;
  if (primaries == ColorPrimaries::Bt2020 && full) output = RgbToBt2020Full;
  if (primaries == ColorPrimaries::Bt709 && format == Nv12) output = full ? RgbToBt709Full : RgbToBt709Studio;
  if (primaries == ColorPrimaries::Bt709 && format == P010) {
    output = full ? RgbToBt709Full10Bit : RgbToBt709Studio10Bit;
  }
  ZYL_TRY(WriteCscRows(device, m_tables.outputMatrixB, CscMatrix(output)));
  if (!supported || !IsTwoPrimaries(frame.source.primaries)) return Status::Fail;

  // GamutMatrix treats an RGB source as BT.2020 whatever primaries it is described with, so a
  // conversion is due exactly when the destination is BT.709.
  flags.gamut = primaries == ColorPrimaries::Bt709;
  flags.streamTransfer = static_cast<uint32_t>(frame.source.transfer);
  const HdrLaunch launch = LaunchOf(frame, flags);
  // The picture's own format says how its texels are read, whatever primaries it is described with: a half-float
  // picture read as ten-bit words, or the reverse, would be noise.
  if (frame.src.GetFormat() == R16G16B16A16F) return HdrKernelLauncher::RunRgbFp16ToYuv(device, m_tables, launch);
  return HdrKernelLauncher::RunRgb101010ToYuv(device, m_tables, launch);
}

}  // namespace zyl
