/*
 * Maps a two-plane picture through a 256-level table made from a ten-bit contrast curve, a static
 * gamma or both. Execute reads the tuning values and hands the frame to the base class; the
 * overridden steps share m_parameters, m_state, m_lut and m_gain. The histogram filter measures
 * the luma in 32 bins, which three GPU passes reduce and the CPU sums a frame later, and
 * ComputeCurve turns them into the curve. DCLoadLut has to fill the table before ApplyLut uses it.
 * Failures of the optional debug drawings leave the frame's status as it is.
 */
#include "vp/filters/color/oldivar_dynamic_contrast_filter.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>
#include <utility>

#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/blt/csc_matrix.h"
#include "core/device.h"
#include "core/performance.h"
#include "core/surface/surface_srv.h"
#include "runtime/scope_exit.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/color/contrast_passes.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kLutLevels = 256;
constexpr uint32_t kNoiseSide = 16;
constexpr uint32_t kNoiseCycle = 128;  // frames before the dither repeats
constexpr Size kCurveBox = {256, 256};
constexpr Size kHistogramBox = {256, 200};
constexpr uint32_t kHistogramBlock = 256;  // of the statistics rectangle, for each element of the last reduction

constexpr SurfaceFormatId kFourFloatTexels = SurfaceFormatId::X32B32G32R32F;
constexpr SurfaceControlData kDrawnOnly = {};
// HistoSurfaceSW locks these surfaces on the CPU, hence the staging usage.
constexpr SurfaceControlData kBinsReadBack = {.pool = MemoryPool::PreferSystem, .usage = SurfaceUsage::Staging};
constexpr SurfaceControlData kCpuWritten = {.pool = MemoryPool::PreferVisible, .usage = SurfaceUsage::Dynamic};

constexpr uint32_t kDebugGrey = 0x808080;
constexpr uint32_t kDebugGridGrey = 0xC08080;
constexpr uint32_t kDebugCurveColour = 0xFF8080;
constexpr uint32_t kDebugSecondCurveColour = 0x408080;

// The fill runs on each call, so a surface that already existed loses its contents too.
Status MakeClearedSurface(Device& device, WorkSurface& surface, Size size, SurfaceFormatId format,
                          const SurfaceControlData& control) {
  if (!surface.Ensure(device, size, format, control)) return Status::OutOfMemory;
  return device.GetBltSrv().FillSurface(device, *surface, 0);
}

// Only exactly 1 counts as on; 0.5 or 2 is off.
bool IsTweakedOn(const Device& device, std::string_view name, float byDefault) {
  return Tweak(device, name, byDefault) == 1;
}

// Marsaglia's xorshift128 from its published seeds.
struct XorShift128 {
  // The state must not be all zero, or the generator would give nothing but zeros. Every new
  // object starts the same sequence.
  uint32_t x = 123456789, y = 362436069, z = 521288629, w = 88675123;
  uint32_t Next() {
    // Taken before the shift below overwrites x.
    const uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
  }
};

// The histogram curve's settings that the tuning tool can load again, with their defaults for the plain-equalisation
// mode (0) and for the others, which blend the equalised curve with the identity.
struct CurveSetting {
  std::string_view name;
  float plainDefault;
  float blendDefault;
  // A plain function pointer: the table's lambdas capture nothing, so the whole table can be
  // constexpr.
  void (*apply)(float value, DCParameters& parameters, DCHistogramParameters& shape);
};

// 32 is allowed because a range's end lies one past its last bin; 30.9 becomes 30.
uint32_t BinOf(float value) { return static_cast<uint32_t>(std::clamp(Truncate(value), 0, 32)); }
bool IsOn(float value) { return value == 1; }

constexpr CurveSetting kCurveSettings[] = {
    {"ContrastCurveAnchor", 0, 2,
     [](float v, DCParameters&, DCHistogramParameters& shape) {
       using enum DCHistogramParameters::Anchor;
       const int32_t anchor = Truncate(v);
       // Values other than 0 and 1, negative ones included, mean the bin's end.
       shape.anchor = anchor == 0 ? BinStart : anchor == 1 ? BinMiddle : BinEnd;
     }},
    {"ContrastCurveStrength", 0.75f, 1,
     [](float v, DCParameters&, DCHistogramParameters& shape) { shape.strength = v; }},
    {"ContrastDarkAdjustment", 1, 0,
     [](float v, DCParameters&, DCHistogramParameters& shape) { shape.darkAdjustment = IsOn(v); }},
    {"ContrastHistogramPreparation", 0, 2,
     [](float v, DCParameters&, DCHistogramParameters& shape) {
       using enum DCHistogramParameters::Preparation;
       shape.preparation = Truncate(v) == 0 ? BoxSmooth : ClipAndRedistribute;
     }},
    // A bin of -1 is the first: the ranges never reach outside the histogram.
    {"ContrastEqualisedFirstBin", 0, 2,
     [](float v, DCParameters&, DCHistogramParameters& shape) { shape.equalized.first = BinOf(v); }},
    {"ContrastEqualisedEndBin", 32, 30,
     [](float v, DCParameters&, DCHistogramParameters& shape) { shape.equalized.end = BinOf(v); }},
    {"ContrastClipPercentage", 2.8f, 100,
     [](float v, DCParameters&, DCHistogramParameters& shape) { shape.clipPercentage = v; }},
    {"ContrastOutputBlack", 0, 0,
     [](float v, DCParameters& parameters, DCHistogramParameters&) {
       // The ranges of black (0 to 511) and white (512 to 1024) don't meet, so white stays above
       // black whatever is loaded. Both are on the ten-bit scale, where 1020 is level 255.
       parameters.minOutputBlack = static_cast<uint32_t>(std::clamp(Truncate(v), 0, 511));
     }},
    {"ContrastOutputWhite", 1020, 1020,
     [](float v, DCParameters& parameters, DCHistogramParameters&) {
       parameters.outputWhite = static_cast<uint32_t>(std::clamp(Truncate(v), 512, 1024));
     }},
    {"ContrastComputedGain", 1, 1,
     [](float v, DCParameters& parameters, DCHistogramParameters&) { parameters.useComputedGain = IsOn(v); }},
    // The running averages divide by their length.
    {"ContrastSmoothing", 128, 128,
     [](float v, DCParameters& parameters, DCHistogramParameters&) {
       parameters.temporalLength = static_cast<uint32_t>(std::max(Truncate(v), 1));
     }},
    {"ContrastMiddleBlend", 0.35f, 0.35f,
     [](float v, DCParameters&, DCHistogramParameters& shape) { shape.middleBlend = v; }},
    {"ContrastMaxDeviation", 0.05f, 0.05f,
     [](float v, DCParameters&, DCHistogramParameters& shape) { shape.maxDeviation = std::clamp(v, 0.0f, 1.0f); }},
    {"ContrastBinSmoothing", 1, 1,
     [](float v, DCParameters&, DCHistogramParameters& shape) { shape.smoothBins = IsOn(v); }},
    {"ContrastRedistributedFirstBin", 8, 8,
     [](float v, DCParameters&, DCHistogramParameters& shape) { shape.redistributed.first = BinOf(v); }},
    {"ContrastRedistributedEndBin", 24, 24,
     [](float v, DCParameters&, DCHistogramParameters& shape) { shape.redistributed.end = BinOf(v); }},
    {"ContrastClipFactor", 0.05f, 0.05f,
     [](float v, DCParameters&, DCHistogramParameters& shape) { shape.clipFactor = std::clamp(v, 0.0f, 1.0f); }},
};

// In whole pixels of the shrunken target. The marks of the lowest levels reach below the box and are cut at its edge.
RectF DebugBox(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, uint32_t shrink) {
  // With shrink 2, a mark from (255, 100) to (258, 103) becomes x 127 to 128 and y 50 to 51. A top
  // of 256 gives equal top and bottom, an empty box that the caller has to skip.
  const uint32_t x0 = left / shrink, y0 = top / shrink, x1 = std::min(right, kCurveBox.width) / shrink,
                 y1 = std::min(bottom, kCurveBox.height) / shrink;
  return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
}

}  // namespace

Status OldivarDynamicContrastFilter::Execute(Device& device, const Job& job) {
  const FilterScope scope(device, FilterId::OldivarDynamicContrast);
  // With both features off the base class isn't entered: in place there is nothing to do,
  // otherwise the rectangle is copied at its own size to dstOrigin.
  if (!job.dynamicContrast && !job.outputEnhance) {
    if (&job.dst == &job.src) return Status::Ok;
    const RectF dstRect{job.dstOrigin.x, job.dstOrigin.y, job.dstOrigin.x + job.srcRect.Width(),
                        job.dstOrigin.y + job.srcRect.Height()};
    return device.GetBltSrv().Blt(device, job.dst, job.src, dstRect, job.srcRect);
  }
  // Read anew for each frame, before the base class runs, because DCLoadLut and ApplyLut must
  // agree on it: the table's gamma and the choice of passes both depend on this flag.
  m_rangeLimitedApply = IsTweakedOn(device, "ContrastStudioRangeApply", job.outputEnhance ? 1.0f : 0.0f);
  m_parameters.advanced = IsTweakedOn(device, "ContrastShareLimits", 1.0f);
  m_parameters.darkTarget = Tweak(device, "ContrastDarkShare", 10.0f);
  m_parameters.brightTarget = Tweak(device, "ContrastBrightShare", 10.0f);
  m_parameters.kneeCorrections = IsTweakedOn(device, "ContrastKneeCorrections", 1.0f);
  return PelvarDynamicContrastFilter::Execute(device, job);
}

void OldivarDynamicContrastFilter::ReleaseResources(Device& device) {
  for (WorkSurface& noise : m_ditherNoise) noise.ReleaseResources(device);
  m_debugSurface.ReleaseResources(device);
  // The flag describes the contents of the surfaces just released, so it goes with them.
  m_ditherCleared = false;
  PelvarDynamicContrastFilter::ReleaseResources(device);
}

Status OldivarDynamicContrastFilter::AllocateResources(Device& device) {
  ZYL_TRY(PelvarDynamicContrastFilter::AllocateResources(device));
  const Status status = AllocateApplyResources(device);
  // The base class's resources exist by now, so a failure here frees those as well and leaves no
  // half-made set.
  if (status != Status::Ok) ReleaseResources(device);
  return status;
}

// Studio levels out unless asked for the whole range; the shares are of the levels below 24 and 48, and above 200 and
// 230.
Status OldivarDynamicContrastFilter::ProcessDCStatistics(Device& device, const Plane& luma) {
  const bool fullRange = IsTweakedOn(device, "ContrastStatisticsFullRange", 0.0f);
  // 64 and 940 are the studio levels 16 and 235 times four. The histogram filter overrides this
  // method, so its curve settings for black and white aren't overwritten here.
  m_parameters.minOutputBlack = fullRange ? 0 : 64;
  m_parameters.outputWhite = fullRange ? 1020 : 940;
  m_shareMarks = {Tweak(device, "ContrastBlackShareMark", 24.0f), Tweak(device, "ContrastDarkShareMark", 48.0f),
                  Tweak(device, "ContrastBrightShareMark", 200.0f), Tweak(device, "ContrastWhiteShareMark", 230.0f)};
  return MeasureStatistics(device, luma);
}

Status OldivarDynamicContrastFilter::AllocateApplyResources(Device& device) {
  // Both surfaces start at zero since the first frame reads the one that no frame has written yet.
  for (WorkSurface& noise : m_ditherNoise)
    ZYL_TRY(MakeClearedSurface(device, noise, {kNoiseSide, kNoiseSide}, kFourFloatTexels, kCpuWritten));
  m_ditherCleared = false;
  if (!m_debugSurface)
    ZYL_TRY(MakeClearedSurface(device, m_debugSurface, kCurveBox, SurfaceFormatId::Nv12, kDrawnOnly));
  // Each four-byte texel holds one float of the table, whatever the format's name says; DCLoadLut
  // writes it that way.
  if (!m_lut && !m_lut.Ensure(device, {kLutLevels, 1}, SurfaceFormatId::Xrgb8888, kCpuWritten))
    return Status::OutOfMemory;
  return Status::Ok;
}

// Four ten-bit entries of the curve make a level of the table, then the static gamma bends it.
Status OldivarDynamicContrastFilter::DCLoadLut(Device& device, const Job& job) {
  if (!m_lut) return Status::Fail;
  const SurfaceLock lock(device, *m_lut);
  ZYL_TRY(lock.GetStatus());
  // An exponent of 1 leaves the levels as they are.
  double exponent = 1;
  if (job.outputEnhance)
    exponent = GammaExponentOf(Tweak(device, tweak::kStaticGamma, device.GetPavoManager().GetStaticGamma()));

  // Four entries for each of 256 levels: the curve must hold at least 1024.
  const TransferCurve& curve = m_state.curve;
  for (uint32_t i = 0; i < kLutLevels; ++i) {
    // Without dynamic contrast the table starts as the identity, so that only the gamma shapes it.
    double v = static_cast<double>(i) / 255;
    if (job.dynamicContrast) {
      const auto sum = static_cast<float>(std::accumulate(&curve[4 * i], &curve[4 * i] + 4, 0u));
      // Four entries of 512 give (2048 + 2) / 4 + 2 = 514.5, and so 0.504. Four of 1020 give
      // 1022.5, which is above 1020 and is cut to 1.
      v = std::min(1.0f, ((sum + 2) * 0.25f + 2) / 1020);
    }
    if (job.outputEnhance) {
      if (!m_rangeLimitedApply) {
        v = std::pow(v, exponent);
      } else if (v > 16.0 / 255 && v < 235.0 / 255) {
        // Bends only the studio range and scales it back. With exponent 2, level 89 is a third of
        // the way from 16 to 235, becomes a ninth and lands at 40.3. Levels 16 and 235 would map
        // to themselves, so leaving them and everything outside alone makes no jump.
        v = (std::pow((255 * v - 16) / 219, exponent) * 219 + 16) / 255;
      }
    }
    lock.Data<float>()[i] = static_cast<float>(v);
  }
  return Status::Ok;
}

// The noise of frame n is the generator's output from step n mod 128 on: a pattern of one level that repeats.
Status OldivarDynamicContrastFilter::UpdateDitherNoise(Device& device, Surface& noise, bool dither) {
  if (!dither) {
    if (m_ditherCleared) return Status::Ok;
    ZYL_TRY(device.GetBltSrv().FillSurface(device, noise, 0));
    m_ditherCleared = true;
    return Status::Ok;
  }
  m_ditherCleared = false;
  const SurfaceLock lock(device, noise);
  ZYL_TRY(lock.GetStatus());
  XorShift128 generator;
  // The generator starts from its seeds on every call, so the pattern depends on the frame number
  // alone. Frame 129 skips one step, just as frame 1 does, and each frame's pattern is the last
  // one's moved on by one number.
  for (uint32_t step = 0; step < m_frameCounter % kNoiseCycle; ++step) generator.Next();
  const Plane& plane = *noise.GetPlane();
  for (uint32_t y = 0; y < plane.GetHeight(); ++y) {
    // Rows are fetched one by one because the surface's pitch may be wider than 16 texels.
    auto* row = plane.GetRow<float>(y);
    // The draw is scaled to 0 to 1 and centred, so the noise stays within half a level either way:
    // a draw of 0 gives -0.5 / 255, one of 2^31 gives 0.
    for (uint32_t k = 0; k < 4 * kNoiseSide; ++k)
      row[k] = (static_cast<float>(generator.Next()) / 4294967296.0f - 0.5f) / 255;
  }
  return Status::Ok;
}

Status OldivarDynamicContrastFilter::ApplyLut(Device& device, const Job& job) {
  const CscMatrix matrix(device, ColorSpaceId::Bt709Studio);
  const bool dither = IsTweakedOn(device, "ContrastDither", 1.0f);
  // A constant frame number keeps the luma pass from varying over time when dither is off.
  const uint32_t frame = dither ? m_frameCounter : 0;
  // The rectangle and the origin are given in the picture's samples and are scaled to each plane,
  // as chroma may be smaller than luma.
  const auto areaOf = [&](uint32_t plane) {
    const Plane& dst = *job.dst.GetPlane(plane);
    const Plane& src = *job.src.GetPlane(plane);
    return contrast_pass::Area{dst, src, src.ScaleRect(job.srcRect), dst.ScalePoint(job.dstOrigin)};
  };
  const Plane& srcLuma = *job.src.GetPlane(0);
  const Plane& srcChroma = *job.src.GetPlane(1);

  // The luma pass reads the noise that the frame before wrote, so noise that cannot be written now fails no frame.
  if (m_ditherNoise[m_ditherIndex]) static_cast<void>(UpdateDitherNoise(device, *m_ditherNoise[m_ditherIndex], dither));
  // Turns to the other surface, so the CPU's write and the luma pass's read never fall on the same
  // one within a frame.
  m_ditherIndex ^= 1;
  const WorkSurface& noise = m_ditherNoise[m_ditherIndex];
  // Stays a failure when the whole-range way has no noise surface to read.
  Status status = Status::Fail;
  if (m_rangeLimitedApply)
    status = contrast_pass::MapStudioLuma(device, areaOf(0), srcChroma, *m_lut->GetPlane(), matrix, frame);
  else if (noise)
    status = contrast_pass::MapLumaDithered(device, areaOf(0), *m_lut->GetPlane(), *noise->GetPlane(), frame);
  // Chroma follows only a luma pass that succeeded. The studio way derives it from the source luma
  // and the table, the other way scales it by m_gain.
  if (status == Status::Ok) {
    status = m_rangeLimitedApply
                 ? contrast_pass::MapStudioChroma(device, areaOf(1), srcLuma, *m_lut->GetPlane(), matrix)
                 : contrast_pass::ScaleChroma(device, areaOf(1), m_gain);
  }
  if (IsTweakedOn(device, "ContrastDebugCurve", 0.0f)) static_cast<void>(DrawDebugCurve(device, job.dst));
  return status;
}

Status OldivarDynamicContrastFilter::DrawDebugCurve(Device& device, Surface& reference) {
  if (!m_debugSurface) return Status::Fail;
  BltSrv& blt = device.GetBltSrv();
  Surface& box = *m_debugSurface;
  ZYL_TRY(blt.FillSurface(device, box, kDebugGrey));
  // Pictures under 720 rows get the drawing at half size, 128 x 128.
  const uint32_t s = reference.GetHeight() < 720 ? 2 : 1;
  // A mark wholly below the box is left out.
  const auto fill = [&](const RectF& rect, uint32_t colour) {
    return rect.top < rect.bottom ? blt.Fill(device, box, rect, colour) : Status::Ok;
  };
  for (uint32_t x = 0; x < kCurveBox.width; x += 16) ZYL_TRY(fill(DebugBox(x, 0, x + 8, 256, s), kDebugGridGrey));
  for (uint32_t u = 0; u < kLutLevels; ++u) {
    // Marks the diagonal, the curve that changes nothing, as a dashed line: two of every eight
    // columns.
    if ((256 - u) % 8 < 2) ZYL_TRY(fill(DebugBox(u, 256 - u, u + 3, 259 - u, s), kDebugGridGrey));
    // Rows count downwards, so levels are taken from 256: an entry of 512 is level 128 and is
    // drawn at row 128. Entries above 1024 are held at the top edge, which also keeps the unsigned
    // difference from wrapping.
    const uint32_t y = 256 - std::min(m_state.curve[4 * u] / 4, 256u);
    const uint32_t y2 = 256 - std::min(m_state.secondCurve[4 * u] / 4, 256u);
    ZYL_TRY(fill(DebugBox(u, y, u + 3, y + 3, s), kDebugCurveColour));
    ZYL_TRY(fill(DebugBox(u, y2, u + 3, y2 + 3, s), kDebugSecondCurveColour));
  }
  // The marks were already shrunk when drawn, so source and target are the same rectangle and
  // nothing is scaled.
  const RectF shown = DebugBox(0, 0, box.GetWidth(), box.GetHeight(), s);
  return blt.Blt(device, reference, box, shown, shown);
}

// Holds only until an Execute that has work to do, which sets the flag from its tweak.
OldivarDynamicContrastHistFilter::OldivarDynamicContrastHistFilter() { m_rangeLimitedApply = true; }

// The statistics rectangle's blocks of 256 x 256 samples.
Size OldivarDynamicContrastHistFilter::Blocks() const {
  // An extent below one sample still counts as one block, so no surface gets a zero side. 1920 x
  // 1080 gives 8 x 5 blocks.
  const auto side = [](float extent) {
    return DivideRoundUp<uint32_t>(std::max(Truncate(extent), 1), kHistogramBlock);
  };
  return {side(m_frameRect.Width()), side(m_frameRect.Height())};
}

Status OldivarDynamicContrastHistFilter::Execute(Device& device, const Job& job) {
  const FilterScope scope(device, FilterId::DynamicContrastHistogram);
  // Without the reload tweak the settings stay as they were last loaded.
  if (IsTweakedOn(device, "ContrastCurveReload", 0.0f)) ReloadCurveSettings(device);
  // The second curve is asked for only when DrawDebugCurve will show it.
  m_histogramParameters.secondCurve = IsTweakedOn(device, "ContrastDebugCurve", 0.0f);

  // The first frame, or new curve settings, start the curve's averages afresh.
  const CurveSettings settings{m_histogramParameters.strength,     m_histogramParameters.middleBlend,
                               m_histogramParameters.maxDeviation, m_curveMode,
                               m_parameters.minOutputBlack,        m_parameters.outputWhite};
  // Has to come after the reload, which writes temporalLength itself; a length of 1 leaves nothing
  // older in the average.
  if (settings != std::exchange(m_lastSettings, settings)) m_parameters.temporalLength = 1;

  const Status status = OldivarDynamicContrastFilter::Execute(device, job);
  if (IsTweakedOn(device, "ContrastCpuHistogram", 0.0f)) static_cast<void>(ComputeCpuHistogram(device, job.measured));
  return status;
}

// Every setting is read; the mode chooses only the defaults.
void OldivarDynamicContrastHistFilter::ReloadCurveSettings(Device& device) {
  m_curveMode = Truncate(Tweak(device, "ContrastCurveMode", 1.0f));
  m_histogramParameters.blendWithIdentity = m_curveMode != 0;
  for (const CurveSetting& setting : kCurveSettings) {
    // In mode 0 the equalised range defaults to bins 0 to 32, in the others to 2 to 30. Limits are
    // applied by each setting's function, so a loaded value may be out of range here.
    const float value = Tweak(device, setting.name, m_curveMode == 0 ? setting.plainDefault : setting.blendDefault);
    setting.apply(value, m_parameters, m_histogramParameters);
  }
}

void OldivarDynamicContrastHistFilter::ReleaseResources(Device& device) {
  for (WorkSurface& surface : m_histPass1) surface.ReleaseResources(device);
  for (WorkSurface& surface : m_histPass2) surface.ReleaseResources(device);
  for (BinPlanes& set : m_histPass3)
    for (WorkSurface& surface : set) surface.ReleaseResources(device);
  m_histDebugSurface.ReleaseResources(device);
  OldivarDynamicContrastFilter::ReleaseResources(device);
}

Status OldivarDynamicContrastHistFilter::AllocateResources(Device& device) {
  // The sizes of all histogram surfaces come from this rectangle, so it must be known first.
  if (m_frameRect.IsEmpty()) return Status::Fail;
  LoadState(device);
  m_allocated = true;
  // Any early return below, those of ZYL_TRY included, releases everything made so far.
  ScopeExit undo([&] { ReleaseResources(device); });

  const Size blocks = Blocks();
  // A block has 16 x 32 texels in the first stage, 4 x 4 in the second and one in the third. For
  // 1920 x 1080, with 8 x 5 blocks, that makes 128 x 160, 32 x 20 and 8 x 5.
  for (WorkSurface& surface : m_histPass1)
    ZYL_TRY(
        MakeClearedSurface(device, surface, {16 * blocks.width, 32 * blocks.height}, kFourFloatTexels, kCpuWritten));
  for (uint32_t k = 0; k < kBinPlanes; ++k) {
    ZYL_TRY(MakeClearedSurface(device, m_histPass2[k], {4 * blocks.width, 4 * blocks.height}, kFourFloatTexels,
                               kCpuWritten));
    // Two sets, so that the CPU reads one while the GPU fills the other.
    for (BinPlanes& set : m_histPass3)
      ZYL_TRY(MakeClearedSurface(device, set[k], blocks, kFourFloatTexels, kBinsReadBack));
  }
  ZYL_TRY(AllocateApplyResources(device));
  if (!m_histDebugSurface)
    ZYL_TRY(MakeClearedSurface(device, m_histDebugSurface, kHistogramBox, SurfaceFormatId::Nv12, kDrawnOnly));
  // Everything exists now, so the release on exit is called off.
  undo.Dismiss();
  return Status::Ok;
}

// The histogram of frame n is read on frame n + 1, from the set that the GPU wrote then.
Status OldivarDynamicContrastHistFilter::ProcessDCStatistics(Device& device, const Plane& luma) {
  using namespace contrast_pass;
  // The passes never read beyond the plane, whatever the rectangle says.
  const RectF rect = m_frameRect.Intersection(RectF::Of(Size{luma.GetWidth(), luma.GetHeight()}));
  const auto w = static_cast<uint32_t>(std::max(Truncate(rect.Width()), 0));
  const auto h = static_cast<uint32_t>(std::max(Truncate(rect.Height()), 0));
  // The stages may have different numbers of surfaces; the list is cut to the stage's own count,
  // which must not exceed kBinPlanes.
  const auto planes = [](const auto& surfaces) {
    std::array<const Plane*, kBinPlanes> list{};
    for (size_t k = 0; k < surfaces.size(); ++k) list[k] = surfaces[k]->GetPlane();
    return std::vector<const Plane*>(list.begin(), list.begin() + surfaces.size());
  };

  // Each pass reads what the one before wrote, so the first failure skips the rest. For 1920 x
  // 1080 the sizes passed on are 120 x 135 elements, then 30 x 17, and 8 x 5 are left for the CPU;
  // partial blocks at the edges are rounded up so that none is lost.
  Status status = BinHistogram(device, planes(m_histPass1), luma, rect);
  if (status == Status::Ok)
    status = SpreadHistogram(device, planes(m_histPass2), planes(m_histPass1),
                             {DivideRoundUp(w, 16u), DivideRoundUp(h, 8u)});
  if (status == Status::Ok)
    status = ReduceHistogram(device, planes(m_histPass3[m_statsIndex]), planes(m_histPass2),
                             {DivideRoundUp(w, 64u), DivideRoundUp(h, 64u)});
  // After the flip the index names the set written on the frame before, which is the one to read
  // now and to overwrite on the next frame.
  m_statsIndex ^= 1;
  // On the first frame the other set holds only zeros from its clearing, so the histogram isn't
  // read.
  if (m_frameCounter == 0) return status;
  return HistoSurfaceSW(device, m_histPass3[m_statsIndex],
                        {DivideRoundUp(w, kHistogramBlock), DivideRoundUp(h, kHistogramBlock)});
}

// A plane that cannot be read keeps its bins from before.
Status OldivarDynamicContrastHistFilter::HistoSurfaceSW(Device& device, const BinPlanes& planes, Size elements) {
  Status status = Status::Ok;
  for (uint32_t k = 0; k < kBinPlanes; ++k) {
    const SurfaceLock lock(device, *planes[k]);
    status = lock.GetStatus();
    if (status != Status::Ok) continue;
    const Plane& plane = *planes[k]->GetPlane();
    std::array<uint32_t, 4> sums{};
    for (uint32_t y = 0; y < std::min(elements.height, plane.GetHeight()); ++y) {
      // The words are taken as unsigned integers without conversion, although the surface was made
      // with a float format.
      const auto* row = plane.GetRow<uint32_t>(y);
      for (uint32_t x = 0; x < std::min(elements.width, plane.GetWidth()); ++x)
        for (uint32_t c = 0; c < 4; ++c) sums[c] += row[4 * x + c];
    }
    // Plane k holds bins 4k to 4k + 3: component 2 of plane 3 is bin 14, luma levels 112 to 119.
    for (uint32_t c = 0; c < 4; ++c) m_histogram[4 * k + c] = static_cast<float>(sums[c]);
  }
  return status;
}

// Leaves the curve in m_state, where DCLoadLut and the debug drawing find it, and the gain in
// m_gain, which ApplyLut uses only on the whole-range way.
void OldivarDynamicContrastHistFilter::ComputeCurve(Device& device) {
  const auto pixels = static_cast<uint32_t>(Truncate(m_frameRect.Width() * m_frameRect.Height()));
  m_parameters.fixedGain = Truncate(Tweak(device, "ContrastFixedGain", 2048.0f));
  m_gain = static_cast<float>(
      ComputeCurveFromHistogram(m_parameters, m_histogramParameters, {pixels, m_histogram}, m_state).gain);
}

Status OldivarDynamicContrastHistFilter::ApplyLut(Device& device, const Job& job) {
  const Status status = OldivarDynamicContrastFilter::ApplyLut(device, job);
  // Drawn after the passes, which would otherwise paint over it.
  if (IsTweakedOn(device, "ContrastDebugHistogram", 0.0f)) static_cast<void>(DrawDebugHistogram(device, job.dst));
  return status;
}

// Bars of the measured histogram below, of the CPU's count above, both against the measured one's fullest bin.
Status OldivarDynamicContrastHistFilter::DrawDebugHistogram(Device& device, Surface& destination) {
  if (!m_histDebugSurface) return Status::Fail;
  BltSrv& blt = device.GetBltSrv();
  Surface& box = *m_histDebugSurface;
  ZYL_TRY(blt.FillSurface(device, box, kDebugGrey));
  const float fullest = *std::ranges::max_element(m_histogram);
  const float height = static_cast<float>(box.GetHeight()), half = height / 2;
  const uint32_t levelsPerBin = kLutLevels / kBins;
  const float width = static_cast<float>(levelsPerBin);
  // An empty histogram draws no bars, which also avoids dividing by zero; the grey box is still
  // shown.
  for (uint32_t bin = 0; bin < kBins && fullest > 0; ++bin) {
    const float left = static_cast<float>(bin) * width;
    // An empty bin has no bar to fill.
    const auto bar = [&](float value, float base) {
      // In the 200-row box the fullest bin rises 98 rows, which leaves a two-row gap above, and a
      // half-full one 49. The CPU's count may exceed the measured maximum and is cut to the same
      // height.
      const float top = base - (half - 2) * std::clamp(value / fullest, 0.0f, 1.0f);
      return top < base ? blt.Fill(device, box, {left, top, left + width, base}, kDebugCurveColour) : Status::Ok;
    };
    ZYL_TRY(bar(m_histogram[bin], height));
    ZYL_TRY(bar(m_debugHistogram[bin], half));
  }
  const auto wd = static_cast<float>(destination.GetWidth()), hd = static_cast<float>(destination.GetHeight());
  const auto ws = static_cast<float>(box.GetWidth());
  // Puts the box in the bottom right corner: on 1920 x 1080 it covers columns 1663 to 1919 and
  // rows 876 to 1076, the ends excluded.
  return blt.Blt(device, destination, box, {wd - 1 - ws, hd - 4 - height, wd - 1, hd - 4}, box.GetRect());
}

// A direct count of the statistics rectangle's luma, for comparing with the GPU's.
Status OldivarDynamicContrastHistFilter::ComputeCpuHistogram(Device& device, Surface& statistics) {
  // The copy in system memory gives the CPU eight-bit luma to read; dropping three bits of a
  // sample then leaves one of 32 bins.
  const SurfacePtr copy = MakeSurface(device, statistics.GetWidth(), statistics.GetHeight(), SurfaceFormatId::Nv12,
                                      {.pool = MemoryPool::PreferSystem});
  if (!copy) return Status::OutOfMemory;
  ZYL_TRY(device.GetBltSrv().Copy(device, *copy, statistics));
  const SurfaceLock lock(device, *copy);
  ZYL_TRY(lock.GetStatus());
  // Cleared only once the copy can be read, so a failure before this keeps the last count.
  m_debugHistogram.fill(0);
  const Plane& luma = *copy->GetPlane();
  const Rect rect = Truncate(m_frameRect.Intersection(copy->GetRect()));
  for (int32_t y = std::max(rect.top, 0); y < rect.bottom; ++y)
    for (int32_t x = std::max(rect.left, 0); x < rect.right; ++x) ++m_debugHistogram[luma.GetRow(y)[x] >> 3];
  return Status::Ok;
}

}  // namespace zyl
