/*
 * Tone-maps HDR pictures for a display in two independent ways. `BuildLut` measures a picture's
 * histogram, reduces it to statistics and generates from them a table, which the caller borrows.
 * `Apply` does not use that table: it runs a kernel over a half-float RGB picture with two colour
 * matrices and the peaks of stream and display. Both start with `AllocateResources`, which creates
 * what is missing and keeps the display's PQ codes current. The matrices are written on the first
 * successful `Apply` and stay until `ReleaseResources`.
 */
#include "vp/filters/hdr/pq_tone_mapping_filter.h"

#include <algorithm>

#include "compute/kernel_launch.h"
#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "runtime/memory.h"
#include "runtime/settings.h"
#include "shaders/kernels/hdr.h"
#include "vp/filters/hdr/hdr_color_math.h"
#include "vp/filters/hdr/hdr_tables.h"

namespace zyl {
namespace {

constexpr float kMinimumLuminance = 0.01f;  // cd/m², the table's black
// A display of 1,000 cd/m² has its knee at 940.
constexpr float kKneeShare = 0.94f;         // of the display's peak, where the roll-off begins
constexpr float kUnknownStreamPeak = 4000;  // cd/m²
// Works as an upper limit: `RunToneMapping` takes the smaller of this and the display's minimum,
// so 0.3 becomes 0.05 while 0.005 stays.
constexpr float kDeepestFloor = 0.05f;
// The graphs appear only when `EnableVisualizer` has exactly this value, not at other nonzero
// ones.
constexpr uint32_t kGraphsSetting = 88;
// Both the table's width and the global size of the kernel that fills it, so it must stay a
// multiple of the local size of 64. `DrawGraphs` repeats it as a literal.
constexpr uint32_t kLutEntries = 1024;

// As the origin is zero, the last two members are the right and bottom edges and also the width
// and height; `RunToneMapping` reads them as the latter.
Int4 WholeRect(const Surface& surface) {
  return {0, 0, static_cast<int32_t>(surface.GetWidth()), static_cast<int32_t>(surface.GetHeight())};
}

// Describes a single row of work items as a two-dimensional launch of height 1. `globalX` must be
// a multiple of `localX`.
WorkSize Work(uint64_t globalX, uint64_t localX) {
  return {.dimensions = 2, .global = {globalX, 1, 1}, .local = WorkSize::Extent{localX, 1, 1}};
}

}  // namespace

// The knee and peak start out for a display of 80 cd/m², which puts the knee at 75.2, and are
// replaced once `AllocateResources` meets other luminances. The minimum is encoded here only and
// does not follow the display.
PqToneMappingFilter::PqToneMappingFilter()
    : m_pqMinimum(PqInverseEotf(kMinimumLuminance)),
      m_pqKnee(PqInverseEotf(kKneeShare * 80)),
      m_pqPeak(PqInverseEotf(80)) {}

// Clearing the flag matters, because `Apply` would otherwise skip writing the matrices and launch
// with released buffers. The PQ codes and the luminances they belong to are kept together and stay
// valid.
void PqToneMappingFilter::ReleaseResources(Device& device) {
  m_detector.ReleaseResources(device);
  m_statistics.ReleaseResources(device);
  m_lut.ReleaseResources(device);
  m_gamut.ReleaseResources(device);
  m_matrix.ReleaseResources(device);
  m_gamutReady = false;
}

// Can be called for every frame: each step does its work only if a resource is missing or the
// display's luminances differ from the remembered ones.
Status PqToneMappingFilter::AllocateResources(Device& device, const HdrMetadata& display) {
  if (!m_detector.GetOrCreate([] { return Make<MoravelSceneChangeDetectorFilter>(); })) return Status::Fail;
  if (!m_statistics) {
    constexpr uint32_t kTexels = hdr_statistics::kCount;
    // Each four-byte texel holds one float, which is how `DrawGraphs` reads them back. That read
    // is on the CPU, hence the visible memory.
    if (!m_statistics.Ensure(device, {kTexels, 1}, SurfaceFormatId::Xrgb8888, kCpuVisible)) return Status::Fail;
    // Filled only on creation. If the fill fails, the surface is released again; otherwise the
    // next call would find it present and use it with undefined contents.
    if (const Status cleared = device.GetBltSrv().FillSurface(device, *m_statistics, 0); cleared != Status::Ok) {
      m_statistics.ReleaseResources(device);
      return cleared;
    }
  }
  // The texel format only provides four bytes per entry; `P010ToRgbF16HdrFilter` reads its table
  // as 32-bit floats.
  if (!m_lut.Ensure(device, {kLutEntries, 1}, SurfaceFormatId::Xrgb8888)) return Status::Fail;

  // Spares the PQ encoding while the display stays the same. A new minimum also triggers it,
  // though only the maximum enters the two codes.
  if (display.maxLuminance != m_displayMax || display.minLuminance != m_displayMin) {
    m_displayMax = display.maxLuminance;
    m_displayMin = display.minLuminance;
    m_pqKnee = PqInverseEotf(kKneeShare * m_displayMax);
    m_pqPeak = PqInverseEotf(m_displayMax);
  }
  return Status::Ok;
}

// The order is fixed: the detector fills the histogram, the analysis turns it into statistics, and
// the table is generated from those. The stream's metadata is left unnamed because the table
// follows the measured picture and the display. The surface handed out still belongs to `m_lut`,
// so the caller must not use it after `ReleaseResources`.
Status PqToneMappingFilter::BuildLut(Device& device, const Surface** ppLut, Surface& source, const HdrMetadata&,
                                     const HdrMetadata& display) {
  ZYL_TRY(AllocateResources(device, display));
  MoravelSceneChangeDetectorFilter& detector = *m_detector.Get();
  // Empties the counts before the detector runs. Before its first run there may be no histogram
  // yet, which is no error at this point.
  if (Surface* pHistogram = detector.GetCurrentHistogram())
    ZYL_TRY(device.GetBltSrv().FillSurface(device, *pHistogram, 0));
  const RectF whole{0, 0, static_cast<float>(source.GetWidth()), static_cast<float>(source.GetHeight())};
  ZYL_TRY(detector.Execute(device, source, whole, MoravelSceneChangeDetectorFilter::Variant::ToneMapping));
  // Fetched anew, since the pointer from before the run may have been null. A histogram or result
  // still absent now is a failure.
  Surface* pHistogram = detector.GetCurrentHistogram();
  Surface* pResult = detector.GetDivergenceOutput();
  if (!pHistogram || !pResult) return Status::Fail;

  // The last argument is one percent of the pixels in whole numbers: 1920 by 1080 gives 20736. A
  // picture of fewer than 100 pixels gives 0.
  ZYL_TRY(RunHistogramAnalysis(device, *pHistogram, *pResult, source.GetWidth() * source.GetHeight() / 100));
  ZYL_TRY(RunGenerateLut(device));
  // The graphs go into the source picture itself, so they must come after the histogram has been
  // taken, or they would be counted as picture content.
  if (device.GetRegistryValue(Setting::EnableVisualizer) == kGraphsSetting) ZYL_TRY(DrawGraphs(device, source));
  if (ppLut) *ppLut = m_lut.Get();
  return Status::Ok;
}

Status PqToneMappingFilter::RunHistogramAnalysis(Device& device, const Surface& histogram, const Surface& result,
                                                 uint32_t percent) {
  // All three thresholds are pixel counts derived from `percent`: 20736 gives 2052864 for 99
  // percent and 10368 for half a percent. Global and local size are equal, so a single work group
  // handles the whole histogram.
  return LaunchKernel<HistogramAnalysisArguments>(device, KernelId::HistogramAnalysis,
                                                  {.histogram = {histogram},
                                                   .sceneChange = {result},
                                                   .statistics = {*m_statistics},
                                                   .percent = percent,
                                                   .ninetyNinePercent = 99 * percent,
                                                   .halfPercent = 0.5f * static_cast<float>(percent)},
                                                  Work(256, 256));
}

// Needs the statistics that `RunHistogramAnalysis` has just written. The 1024 entries are spread
// over 16 groups of 64.
Status PqToneMappingFilter::RunGenerateLut(Device& device) {
  return LaunchKernel<GenerateLutArguments>(device, KernelId::GenerateLut,
                                            {.lut = {*m_lut},
                                             .statistics = {*m_statistics},
                                             .pqMinimum = m_pqMinimum,
                                             .pqKnee = m_pqKnee,
                                             .pqPeak = m_pqPeak},
                                            Work(kLutEntries, 64));
}

Status PqToneMappingFilter::DrawGraphs(Device& device, Surface& source) {
  // These bounds stand if the statistics cannot be locked, so the graphs are still drawn, over the
  // full range.
  int32_t low = 0, high = 255;
  if (const SurfaceLock lock(device, *m_statistics, lock_flag::kReadOnly); lock && lock.Data()) {
    low = Truncate(lock.Data<float>()[hdr_statistics::kLowLevel]);
    high = Truncate(lock.Data<float>()[hdr_statistics::kHighLevel]);
  }
  const Plane* pLuma = source.GetPlane(0);
  const Plane* pChroma = source.GetPlane(1);
  if (!pLuma || !pChroma) return Status::Fail;
  // Any format other than P010 is bound as 8-bit planes.
  const bool p010 = source.GetFormat() == SurfaceFormatId::P010;
  const ImageArgument luma{*pLuma, p010 ? kR16Unorm : kR8Unorm};
  const ImageArgument chroma{*pChroma, p010 ? kRg16Unorm : kRg8Unorm};
  // The detector and both of its surfaces are dereferenced unchecked; `BuildLut` has made sure of
  // them before it calls this.
  ZYL_TRY(LaunchKernel<HistogramGraphArguments>(device, KernelId::ScdHistogramGraph,
                                                {.luma = luma,
                                                 .chroma = chroma,
                                                 .histogram = {*m_detector->GetCurrentHistogram()},
                                                 .sceneChange = {*m_detector->GetDivergenceOutput()},
                                                 .regions = 9,
                                                 .low = low,
                                                 .high = high,
                                                 .left = 0,
                                                 .top = 16,
                                                 .graphHeight = 64},
                                                Work(256, 256)));
  return LaunchKernel<LutGraphArguments>(device, KernelId::LutGraph,
                                         {.luma = luma,
                                          .chroma = chroma,
                                          .lut = {*m_lut},
                                          .entries = 1024,
                                          .graphHeight = 256,
                                          .left = 0,
                                          .levels = 255,
                                          .top = 0,
                                          .graphWidth = 768},
                                         Work(1024, 256));
}

// Derives how much light each primary gives at the display's white, and from that the matrices.
// Multiplying the inverse of the primaries by the white point gives each primary's share; the
// share times the primary's y times the peak is its luminance. With BT.709 primaries, a D65 white
// and 1,000 cd/m², red has a share of about 0.644, and 0.644 * 0.33 * 1000 is about 213. The three
// luminances add up to the peak.
Status PqToneMappingFilter::SetupDisplayGamut(Device& device, const HdrMetadata& display, Matrix3x3& displayToBt709) {
  using HdrColorMath::Chromaticity;
  const Chromaticity white{display.white.x, display.white.y, display.maxLuminance};
  const auto [r, g, b] = std::array{display.red, display.green, display.blue};
  // Stored by rows, with one primary in each column. The third row is z = 1 - x - y, so a red of
  // (0.64, 0.33) has 0.03 there.
  const Matrix3x3 primaries = {r.x, g.x, b.x, r.y, g.y, b.y, 1 - r.x - r.y, 1 - g.x - g.y, 1 - b.x - b.y};
  Matrix3x3 inverse{};
  // A display without a white or with degenerate primaries leaves the colours as they are.
  if (display.white.y == 0 || HdrColorMath::Invert3x3(inverse, primaries) != 0) {
    displayToBt709 = kIdentity3x3;
    static_cast<void>(WriteMatrixRows(device, m_gamut, kIdentity3x3));
    return Status::Fail;
  }
  // The white point as XYZ scaled to Y = 1, which is why its y must not be zero.
  const float w[3] = {display.white.x / display.white.y, 1, (1 - display.white.x - display.white.y) / display.white.y};
  const auto share = [&](int row) {
    return inverse[3 * row] * w[0] + inverse[3 * row + 1] * w[1] + inverse[3 * row + 2] * w[2];
  };
  const HdrColorMath::PrimaryMatrices matrices = HdrColorMath::BuildPrimaryMatrices(
      white, {r.x, r.y, share(0) * r.y * display.maxLuminance}, {g.x, g.y, share(1) * g.y * display.maxLuminance},
      {b.x, b.y, share(2) * b.y * display.maxLuminance});
  displayToBt709 = matrices.rgbToBt709;
  // The rows of XYZ to the display's RGB are the transposed matrix's columns.
  const Matrix3x3& t = matrices.xyzToRgbTransposed;
  return WriteMatrixRows(device, m_gamut, {t[0], t[3], t[6], t[1], t[4], t[7], t[2], t[5], t[8]});
}

// Expects `m_gamut` and `m_matrix` to be written already, which `Apply` sees to. The source plane
// is always bound as half-float, whatever the target is.
Status PqToneMappingFilter::RunToneMapping(Device& device, Surface& dst, Surface& src, bool passThrough,
                                           uint32_t outputMode, float streamPeak, const HdrMetadata& display) {
  const float displayPeak = display.maxLuminance;
  const Plane* pSource = src.GetPlane(0);
  const Plane* pTarget = dst.GetPlane(0);
  if (!pSource || !pTarget) return Status::Fail;
  const Int4 target = WholeRect(dst);
  // Rounded up to whole groups of 8 by 8, so a width of 1366 launches 1368 columns. The true size
  // reaches the kernel in `destRect`.
  const WorkSize work{.dimensions = 2,
                      .global = {AlignUp(static_cast<uint64_t>(target.z), uint64_t{8}),
                                 AlignUp(static_cast<uint64_t>(target.w), uint64_t{8}), 1},
                      .local = WorkSize::Extent{8, 8, 1}};
  const cl::ImageFormat targetFormat = pTarget->GetFormat() == PlaneFormat::Rgba8     ? kBgra8Unorm
                                       : pTarget->GetFormat() == PlaneFormat::Rgb10A2 ? kRgb10Unorm
                                                                                      : kRgba16Float;
  return LaunchKernel<HdrToneMappingArguments>(device, KernelId::HdrToneMappingRgb,
                                               {.source = {*pSource, kRgba16Float},
                                                .sourceRect = WholeRect(src),
                                                .destRect = target,
                                                .dest = {*pTarget, targetFormat},
                                                .gamut = {m_gamut.GetPlane()},
                                                .displayPeak = displayPeak,
                                                .displayFloor = std::min(kDeepestFloor, display.minLuminance),
                                                .exposure = 1,
                                                .outputMode = outputMode,
                                                .passThrough = passThrough,
                                                .redGain = 1,
                                                .greenGain = 1,
                                                .blueGain = 1,
                                                .streamPeak = streamPeak,
                                                .toBt709 = {m_matrix.GetPlane()}},
                                               work);
}

Status PqToneMappingFilter::Apply(Device& device, Surface& dst, Surface& src, bool passThrough,
                                  const HdrMetadata& stream, const HdrMetadata& display) {
  ZYL_TRY(AllocateResources(device, display));
  // The flag is set last, so a failure in any step leaves it clear and the next call tries again.
  if (!m_gamutReady) {
    Matrix3x3 toBt709{};
    ZYL_TRY(SetupDisplayGamut(device, display, toBt709));
    // Read only while the matrices are being written, so a changed setting takes effect after the
    // next `ReleaseResources`. It replaces `m_matrix` alone; `m_gamut` keeps the display's values.
    const bool bypass = device.GetRegistry().IsOn(Setting::HDRCCCSBypass);
    ZYL_TRY(WriteMatrixRows(device, m_matrix, bypass ? kIdentity3x3 : toBt709));
    m_gamutReady = true;
  }

  // The same substitute as in `P010ToRgbF16HdrFilter`, so both filters assume one peak for a
  // stream that names none.
  const float streamPeak = stream.maxLuminance < 0.01f ? kUnknownStreamPeak : stream.maxLuminance;
  // A display that reaches the stream's peak needs no compression. The half cd/m² absorbs
  // rounding: 1,000 against 1000.4 passes through, while 600 against the assumed 4,000 is mapped.
  const bool through = passThrough || display.maxLuminance + 0.5f >= streamPeak;
  constexpr uint32_t kEightBit = 1, kHalfFloat = 2;
  // Only these two formats select mode 1; every other destination, ten-bit ones included, gets
  // mode 2.
  const bool eightBit = IsAnyOf(dst.GetFormat(), SurfaceFormatId::Xrgb8888, SurfaceFormatId::Argb8888);
  return RunToneMapping(device, dst, src, through, eightBit ? kEightBit : kHalfFloat, streamPeak, display);
}

}  // namespace zyl
