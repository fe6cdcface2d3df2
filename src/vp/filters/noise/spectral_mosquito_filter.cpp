/*
 * Decides from the luma's frequency spectrum whether compression ringing is present, and steers
 * the pixel-level mosquito filter accordingly. ExecuteDetectors runs three GPU passes that reduce
 * a window of the picture to one profile, analyses the profile of an earlier frame on the CPU and
 * leaves the verdict in m_detected. It then runs the pixel filter's detectors at full size or on a
 * low-resolution copy. ExecuteRemovers relies on that verdict and those maps, so it comes second
 * in a frame: it copies the picture through, smooths it directly, or applies a correction worked
 * out at low resolution.
 */
#include "vp/filters/noise/spectral_mosquito_filter.h"

#include <algorithm>
#include <cmath>

#include "core/blt/blt_srv.h"
#include "core/caps/capabilities.h"
#include "core/device.h"
#include "core/performance.h"
#include "gpu/launch.h"
#include "runtime/memory.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/noise/noise_passes.h"

namespace zyl {
namespace {

constexpr uint32_t kLargeBuffer = 262144;  // the window, or its spectrum
constexpr float kTiny = 1.0f / (1 << 23);  // 2^-23
constexpr RectF kMarkerOuter = {128, 128, 160, 160}, kMarkerInner = {132, 132, 156, 156};

DispatchCall SpectralPass(const ConstantBuffer& grid, const ConstantBuffer& constants, uint32_t groupsX,
                          uint32_t groupsY, uint32_t threadsX, uint32_t threadsY) {
  return ComputePass(grid, constants, groupsX, groupsY, threadsX, threadsY, job_tag::kUcaMosquito);
}

// `count` has to be at least 1. Analyse runs only when m_frames is above 0 and passes the smaller
// of that and kHistory, so slots beyond the frames counted stay out.
float Mean(const std::array<float, MoravelUCAMosquitoNRFilter::kHistory>& values, uint32_t count) {
  float sum = 0;
  for (uint32_t i = 0; i < count; ++i) sum += values[i];
  return sum / static_cast<float>(count);
}

}  // namespace

MoravelUCAMosquitoNRFilter::~MoravelUCAMosquitoNRFilter() {
  for (const WorkSurface* pSurface :
       {&m_lowSource, &m_lowFiltered, &m_lowCombined, &m_correction, &m_highPass, &m_spectrum})
    ZYL_CHECK(!*pSurface);
  for (const ConstantBuffer* pBuffer :
       {&m_highPassCB0, &m_highPassCB1, &m_fftCB0, &m_fftCB1, &m_reduceCB0, &m_reduceCB1, &m_twiddles})
    ZYL_CHECK(!*pBuffer);
  ZYL_CHECK(!m_profiles);
  ZYL_CHECK(!m_pixelFilter);
}

// The subtraction is unsigned, so a smaller picture wraps to a huge number and fails. 1920 x 1080
// gives 0 and 1920 x 1088 gives exactly 15360, so both pass; 1280 x 720 wraps. Only the area
// counts, not the shape.
bool MoravelUCAMosquitoNRFilter::IsFullHd(uint32_t width, uint32_t height) {
  return width * height - 2073600u <= 15360u;
}

// A box mean over 2 * radius + 1 bins, kept as a running sum so that the cost per bin does not
// grow with the radius. `in` and `out` must be different arrays: bins behind k are still read
// after their places in `out` have been written.
void MoravelUCAMosquitoNRFilter::SmoothCircular(const SpectralProfile& in, SpectralProfile& out, int radius) {
  constexpr int kSize = static_cast<int>(std::tuple_size_v<SpectralProfile>);
  // The remainder of a negative index is negative in C++, hence the second step: -1 becomes kSize
  // - 1.
  const auto at = [&](int index) { return in[static_cast<size_t>(((index % kSize) + kSize) % kSize)]; };
  float sum = 0;
  for (int j = -radius; j <= radius; ++j) sum += at(j);
  const float scale = 1.0f / static_cast<float>(2 * radius + 1);
  for (int k = 0; k < kSize; ++k) {
    out[static_cast<size_t>(k)] = sum * scale;
    sum += at(k + radius + 1) - at(k - radius);
  }
}

// The sum above the cut-off over the sum from bin 1 up to it; bin 0 counts on neither side. With a
// cut-off of 48, a flat profile gives 78 / 48 = 1.625. An empty low band gives 0 instead of a
// division by zero.
float MoravelUCAMosquitoNRFilter::ComputeHighFrequencyRatio(const SpectralProfile& p) const {
  float total = 0, high = 0;
  for (uint32_t i = 0; i <= 126; ++i) total += p[i];
  for (uint32_t i = m_cutOff + 1; i <= 126; ++i) high += p[i];
  const float low = total - high - p[0];
  return low > 0 ? high / low : 0;
}

// Looks for a steep fall in the log spectrum and returns the inverse of its weight, so a small
// result means a marked fall. It overwrites `p` and both smoothing buffers and builds on what the
// last call left in m_previousDip, so it must run once per profile, in order.
float MoravelUCAMosquitoNRFilter::AnalyzeProfileDip(SpectralProfile& p) {
  p[0] = p[1];
  // The upper half mirrors the lower, so bins 255 and 0 are equal and the circular smoothing meets
  // no step at the wrap. kTiny keeps the logarithm of an empty bin finite.
  for (size_t i = 0; i < 128; ++i) {
    p[i] = static_cast<float>(std::log(static_cast<double>(p[i]) + kTiny));
    p[255 - i] = p[i];
  }
  SpectralProfile &a = m_smoothA, &b = m_smoothB;
  SmoothCircular(p, b, 12);
  SmoothCircular(b, a, 8);
  // From here `a` holds slopes, not levels. Going upwards in place works because a[i + 1] has not
  // been replaced yet; the last bin has no neighbour and takes the slope before it.
  for (size_t i = 0; i < 255; ++i) a[i] = a[i + 1] - a[i];
  a[255] = a[254];

  float fall = 0;
  int deepest = 0;
  for (int i = 0; i < 128; ++i) {
    if (a[static_cast<size_t>(i)] <= fall) {
      fall = a[static_cast<size_t>(i)];
      deepest = i;
    }
  }
  const float depth = std::abs(fall);
  const auto shallow = [&](int i) { return -a[static_cast<size_t>(i)] <= 0.5f * depth; };
  // Walks out from the steepest bin to where the fall is at most half as steep. A side that finds
  // no such bin keeps its end, 0 or 128.
  int left = 0, right = 128;
  for (int i = deepest; i >= 0; --i) {
    if (shallow(i)) {
      left = i;
      break;
    }
  }
  for (int i = deepest; i <= 127; ++i) {
    if (shallow(i)) {
      right = i;
      break;
    }
  }
  // The factor is 1 / 256, which gives the midpoint of the two edges as a fraction of 128 bins:
  // edges at 50 and 70 give 120 / 256 = 0.47.
  const float centre = static_cast<float>(left + right) * 0.00390625f;
  const float e1 = std::min(a[102], a[103]), e2 = std::min(a[89], a[90]);
  // 1 at a width of 720 or less, about 1.75 at 1280 and 2.6 at 1920: in a wider picture the fall
  // must stand out more from the reference slopes to reach the same ratio.
  const float widthFactor = (static_cast<float>(std::max(m_width, 720u)) - 720) / 1200 * 1.6f + 1.0f;
  const auto ratio = [&](float slope) {
    return static_cast<float>(static_cast<double>(depth) / (std::abs(slope) * widthFactor + kTiny));
  };
  const float r1 = ratio(e1), r2 = ratio(e2);
  // A reference slope that does not fall earns a larger factor and at least 0.7. With both
  // falling, r1 = 10 and r2 = 20 give t1 = 0.5 and t2 = 0.2 * min(15, 20) = 3, so v = 3.5.
  const float t1 = e1 < 0 ? 0.05f * r1 : std::max(0.7f, 0.07f * r1);
  float t2 = std::min(1.5f * r1, r2);
  t2 = e2 < 0 ? 0.2f * t2 : std::max(0.7f, 0.3f * t2);
  float v = t1 + t2;
  // A fall centred outside this band is held to 0.3, whose inverse of about 3.3 lies beyond both
  // dip limits in Analyse before any blending.
  if (centre > 0.53f || centre < 0.27f) v = std::min(0.3f, v);
  // Blends with the stored value unless the two differ by a factor of about 30 or more; then the
  // new one stands alone, as it does after a stored 0. Storing 1.18 times the result lets steady
  // evidence build up: a constant v of 1 settles at about 1.37 and returns 0.73.
  const float q = v / (m_previousDip + kTiny);
  if (q >= 0.03f && q <= 30) v = 0.4f * v + 0.6f * m_previousDip;
  m_previousDip = 1.18f * v;
  return 1 / (v + kTiny);
}

Status MoravelUCAMosquitoNRFilter::AllocateResources(Device& device, const Surface& source) {
  if (source.GetWidth() != m_width || source.GetHeight() != m_height) {
    m_frames = 0;
    m_runStart = 0;
    ReleaseResources(device);
  }
  if (!m_pixelFilter.GetOrCreate([] { return Make<MoravelMosquitoNRFilter>(); })) return Status::Fail;
  Status status = AllocateConstantBuffers(device);
  if (!ZYL_CHECK(status == Status::Ok, "Constant buffers creation failed")) return status;
  status = AllocateSurfaces(device, source);
  // The size is recorded only once the surfaces exist. A first attempt that fails leaves it at 0,
  // so the next call sees a new size, releases the remains and tries again.
  if (status == Status::Ok) {
    m_width = source.GetWidth();
    m_height = source.GetHeight();
  }
  return status;
}

Status MoravelUCAMosquitoNRFilter::AllocateConstantBuffers(Device& device) {
  // A row lists groups and threads axis by axis, whereas Detect hands SpectralPass both group
  // counts first. The FFT row 128, 64, 1, 1 is therefore 128, 1, 64, 1 there, and the two places
  // have to change together.
  const struct {
    ConstantBuffer& grid;
    ConstantBuffer& constants;
    uint32_t groupsX, threadsX, groupsY, threadsY;
    const char* pGridMessage;
    const char* pConstantsMessage;
  } passes[] = {
      {m_highPassCB0, m_highPassCB1, 4, 16, 16, 16, "Constant buffer HighPassDetectCB0 creation failed",
       "Constant buffer HighPassDetectCB1 creation failed"},
      {m_fftCB0, m_fftCB1, 128, 64, 1, 1, "Constant buffer FFTForwardCB0 creation failed",
       "Constant buffer FFTForwardCB1 creation failed"},
      {m_reduceCB0, m_reduceCB1, 128, 1, 1, 128, "Constant buffer ReduceSpectrumCB0 creation failed",
       "Constant buffer ReduceSpectrumCB1 creation failed"},
  };
  for (const auto& pass : passes) {
    Status status = WriteDispatchConstants(device, pass.grid, pass.groupsX, pass.groupsY, pass.threadsX, pass.threadsY);
    if (!ZYL_CHECK(status == Status::Ok, pass.pGridMessage)) return status;
    // The high-pass constants follow the picture; the others are all zero.
    status = &pass.constants == &m_highPassCB1 ? pass.constants.Create(device)
                                               : pass.constants.Write(device, std::array<uint32_t, 4>{});
    if (!ZYL_CHECK(status == Status::Ok, pass.pConstantsMessage)) return status;
  }
  const Status status = m_twiddles.Write(device, Twiddles());
  if (status != Status::Ok) {
    ZYL_REPORT("Constant buffer Twiddles creation failed");
    ZYL_REPORT("Constant Twiddles fill failed");
  }
  return status;
}

Status MoravelUCAMosquitoNRFilter::AllocateSurfaces(Device& device, const Surface& source) {
  const bool fullHd = IsFullHd(source.GetWidth(), source.GetHeight());
  m_cutOff = fullHd ? 48 : 64;
  m_lowWidth = Tweak(device, "UcaLowResolutionWidth", fullHd ? 720u : (source.GetWidth() + 1) / 2);
  m_lowHeight = Tweak(device, "UcaLowResolutionHeight", fullHd ? 480u : (source.GetHeight() + 1) / 2);
  // Only full-HD pictures take the low-resolution route, so others do without these four surfaces.
  if (fullHd) {
    for (WorkSurface* pSurface : {&m_lowSource, &m_lowFiltered, &m_lowCombined})
      if (!pSurface->Ensure(device, {m_lowWidth, m_lowHeight}, source.GetFormat())) return Status::Fail;
    if (!m_correction.EnsureLike(device, source)) return Status::Fail;
  }
  if (!m_highPass.Ensure(device, {kLargeBuffer, 1}, SurfaceFormatId::X8) ||
      !m_spectrum.Ensure(device, {kLargeBuffer, 1}, SurfaceFormatId::X8))
    return Status::Fail;
  // Runs for each frame, so the pair is kept once made: it still holds the profile that is to be
  // read back.
  if (m_profiles) return Status::Ok;
  return m_profiles.Allocate(device, {sizeof(SpectralProfile), 1}, SurfaceFormatId::X8,
                             "Profile readback buffer creation failed", "Profile readback buffer 0 lock failed",
                             "Profile readback buffer 1 lock failed");
}

// Measures this frame on the GPU but analyses the profile of an earlier one, so m_detected lags
// behind the picture. The first frame of a new size has nothing to analyse.
Status MoravelUCAMosquitoNRFilter::Detect(Device& device, const Surface& source, const RectF& rect) {
  const Plane& luma = *source.GetPlane();
  // Truncated to whole pixels and stopped at 0, since converting a negative float to an unsigned
  // integer is undefined.
  Status status = m_highPassCB1.Write(
      device, SpectralHighPassConstants{.pitch = luma.GetPitchInFormat(PlaneFormat::R8),
                                        .width = static_cast<uint32_t>(std::max(0.0f, std::trunc(rect.Width()))),
                                        .height = static_cast<uint32_t>(std::max(0.0f, std::trunc(rect.Height()))),
                                        .window = kSpectralWindow});
  ZYL_CHECK(status == Status::Ok, "UCA detector parameters setup failed");
  if (status == Status::Ok) {
    DispatchCall highPass = SpectralPass(m_highPassCB0, m_highPassCB1, 4, 16, 16, 16);
    highPass.buffers = {Reads(luma, luma.GetPitchInFormat(PlaneFormat::R8) * luma.GetHeight(), 1),
                        WritesBytes(m_highPass)};
    status = Dispatch(device, ShaderId::MosquitoHighPass, highPass);
    ZYL_CHECK(status == Status::Ok, "UCA High Pass Detect shader failed");
  }
  if (status == Status::Ok) {
    DispatchCall fft = SpectralPass(m_fftCB0, m_fftCB1, 128, 1, 64, 1);
    fft.buffers = {ReadsBytes(m_highPass), WritesBytes(m_spectrum),
                   Reads(m_twiddles.GetPlane(), 1, kTwiddleFactors * sizeof(Complex32))};
    status = Dispatch(device, ShaderId::MosquitoFft, fft);
    ZYL_CHECK(status == Status::Ok, "UCA FFT Forward shader failed");
  }
  if (status == Status::Ok) {
    DispatchCall reduce = SpectralPass(m_reduceCB0, m_reduceCB1, 128, 1, 1, 128);
    reduce.buffers = {ReadsBytes(m_spectrum), Writes(m_profiles.Next(), 1, sizeof(SpectralProfile))};
    status = Dispatch(device, ShaderId::MosquitoReduceSpectrum, reduce);
    ZYL_CHECK(status == Status::Ok, "UCA Reduce Spectrum shader failed");
  }
  m_profiles.Advance(status == Status::Ok);

  SpectralProfile profile;
  if (m_frames > 0 && status == Status::Ok && m_profiles.ReadOlder(profile)) Analyse(profile);
  return status;
}

// Switching on needs the 15-frame means well inside their bounds, within 15 frames of a start or a scene change;
// staying on needs them inside wider bounds.
void MoravelUCAMosquitoNRFilter::Analyse(const SpectralProfile& profile) {
  SpectralProfile dipProfile = profile;
  const float ratio = ComputeHighFrequencyRatio(profile);
  const float dip = AnalyzeProfileDip(dipProfile);
  const uint32_t slot = (m_frames - 1) % kHistory;
  m_ratios[slot] = ratio;
  m_dips[slot] = dip;
  const uint32_t count = std::min(m_frames, kHistory);
  const float meanRatio = Mean(m_ratios, count), meanDip = Mean(m_dips, count);
  // A ratio more than 75% away from the mean, which already includes it, counts as a scene change.
  // After fourteen frames at 0.1, a ratio of 0.2 gives a mean of 0.107 and a deviation of 0.875,
  // which opens a new window for switching on.
  if (meanRatio != 0 && std::abs((static_cast<double>(ratio) - meanRatio) / static_cast<double>(meanRatio)) > 0.75)
    m_runStart = m_frames;
  if (!m_detected) {
    if (m_frames - m_runStart <= kHistory)
      m_detected = meanRatio > 0 && meanRatio < 0.15f && meanDip > 0 && meanDip < 1.0f;
  } else {
    m_detected = meanRatio > 0 && meanRatio < 0.2025f && meanDip > 0 && meanDip < 1.45f;
  }
}

Status MoravelUCAMosquitoNRFilter::ExecuteDetectors(Device& device, Surface& source, const RectF& rect, PointF position,
                                                    float strength, float secondValue, bool fixedStrength,
                                                    bool chromaFlag) {
  const FilterScope scope(device, FilterId::SpectralMosquitoNR);
  Status status = AllocateResources(device, source);
  const bool spectral = Tweak(device, "CarSpectralTest", HasMode(device, Capability::CompressionArtifacts));
  const bool pixelSwitch = Tweak(device, "CarMosquito", HasMode(device, Capability::MosquitoNR));

  const bool active = spectral && source.GetWidth() > kSpectralWindow && source.GetHeight() > kSpectralWindow;
  // Coming back from an idle spell opens a new switch-on window. Without this, more than kHistory
  // frames could have gone by, and Analyse would then wait for a scene change.
  if (active && !m_spectralActive) m_runStart = m_frames;
  m_spectralActive = active;
  if (!active) {
    m_detected = false;
  } else if (status == Status::Ok) {
    status = Detect(device, source, rect);
  }
  m_detected = Tweak(device, "UcaDetectionOverride", m_detected);

  if (m_detected || pixelSwitch) {
    if (status == Status::Ok) {
      // Without a spectral finding the caller's strength applies. With one, the pixel filter runs
      // at strength 1, for full HD on the low-resolution copy.
      if (!m_detected) {
        status = m_pixelFilter->ExecuteDetectors(device, source, rect, position, strength, secondValue, fixedStrength,
                                                 chromaFlag);
      } else if (IsFullHd(source.GetWidth(), source.GetHeight())) {
        status =
            device.GetBltSrv().CopySample(device, *m_lowSource->GetSample(), *source.GetSample(), {.filtered = true});
        if (status == Status::Ok)
          status = m_pixelFilter->ExecuteDetectors(device, *m_lowSource, rect, position, 1.0f, 1.0f, false, chromaFlag);
      } else {
        status = m_pixelFilter->ExecuteDetectors(device, source, rect, position, 1.0f, 1.0f, false, chromaFlag);
      }
    }
    ZYL_CHECK(status == Status::Ok, "Mosquito NR detection stage failed");
  }
  ++m_frames;
  return status;
}

// What the remover changed in the low-resolution frame, around mid-grey, brought up to full size: by a gain, it says
// where and how much the full-size pass smooths.
Status MoravelUCAMosquitoNRFilter::RemoveAtLowResolution(Device& device, Surface& lumaOut, Surface& lumaIn,
                                                         const RectF& rect, PointF position) {
  const Plane &low = *m_lowSource->GetPlane(), &filtered = *m_lowFiltered->GetPlane();
  const RectF whole = RectF::Of({low.GetWidthInFormat(PlaneFormat::R8), low.GetHeight()});
  // Compares m_lowSource, filled by the detector stage, with m_lowFiltered, filled by the pixel
  // remover, so both must have run for this frame.
  ZYL_TRY(Draw(device, ShaderId::UcaMosquitoPrefilter,
               {.textures = {Nearest(low), Nearest(filtered)},
                .targets = {*m_lowCombined->GetPlane()},
                .source = whole,
                .dest = whole,
                .constants = {{0, 1.0f, 1.0f, 1.0f, 0}},
                .jobTags = {job_tag::kUcaMosquito}}));
  ZYL_TRY(device.GetBltSrv().CopySample(device, *m_correction->GetSample(), *m_lowCombined->GetSample(),
                                        {.filtered = true}));

  const Plane &from = *lumaIn.GetPlane(), &correction = *m_correction->GetPlane(), &to = *lumaOut.GetPlane();
  const float gain = Tweak(device, "UcaCorrectionGain", 2.2f);
  const RectF dest = {position.x, position.y, position.x + rect.Width(), position.y + rect.Height()};
  // The luma is drawn as Rgba8, four pixels to an element, so InView restates both rectangles in
  // that view.
  return Draw(device, ShaderId::UcaMosquitoBlend,
              {.textures = {Nearest(from, PlaneFormat::Rgba8), Nearest(correction, PlaneFormat::Rgba8)},
               .targets = {{to, PlaneFormat::Rgba8}},
               .source = InView(from, PlaneFormat::Rgba8, rect),
               .dest = InView(to, PlaneFormat::Rgba8, dest),
               .constants = {{0, gain, gain, gain, 0}},
               .jobTags = {job_tag::kUcaMosquito}});
}

Status MoravelUCAMosquitoNRFilter::ExecuteRemovers(Device& device, Surface& lumaOut, Surface& chromaOut,
                                                   Surface& lumaIn, Surface& chromaIn, const RectF& rect,
                                                   PointF position, bool chromaFlag) {
  // The surfaces follow the detectors' source: the stage before may hand over a picture of another size.
  Status status = m_width != 0 ? Status::Ok : AllocateResources(device, lumaIn);
  const FilterScope scope(device, FilterId::SpectralMosquitoNR);
  const bool lowRes = m_detected && IsFullHd(m_width, m_height);
  const bool pixelSwitch = Tweak(device, "CarMosquito", HasMode(device, Capability::MosquitoNR));
  BltSrv& blt = device.GetBltSrv();

  if (status == Status::Ok && !m_detected && !pixelSwitch) {
    status = blt.BltPlaneFull(device, *lumaOut.GetPlane(), *lumaIn.GetPlane());
    if (status == Status::Ok && chromaFlag && &chromaIn != &chromaOut) {
      // A surface without chroma leaves the luma's copy standing.
      Plane* pTo = chromaOut.GetPlane(1);
      Plane* pFrom = chromaIn.GetPlane(1);
      if (ZYL_CHECK(pTo && pFrom, "Chroma destination and source planes are not valid"))
        status = blt.BltPlaneFull(device, *pTo, *pFrom);
    }
  } else if (status == Status::Ok && lowRes) {
    // Scaled as the copy into the low-resolution frame scales it.
    const float sx = static_cast<float>(m_lowWidth) / static_cast<float>(m_width);
    const float sy = static_cast<float>(m_lowHeight) / static_cast<float>(m_height);
    // From 1920 x 1080 to 720 x 480 the factors are 0.375 across and 0.444 down, so each axis
    // needs its own.
    const RectF lowRect = rect.Scaled(sx, sy);
    const PointF lowPosition = {position.x * sx, position.y * sy};
    status = m_pixelFilter->ExecuteRemovers(device, *m_lowFiltered, *m_lowFiltered, *m_lowSource, *m_lowSource, lowRect,
                                            lowPosition, chromaFlag);
    if (status == Status::Ok) status = RemoveAtLowResolution(device, lumaOut, lumaIn, rect, position);
  } else if (status == Status::Ok) {
    status = m_pixelFilter->ExecuteRemovers(device, lumaOut, chromaOut, lumaIn, chromaIn, rect, position, chromaFlag);
  }

  if (m_detected && status == Status::Ok && Tweak(device, "UcaDetectionMarker", false)) {
    // A 32 x 32 square of level 224 with a 24 x 24 square of level 32 inside, which leaves a frame
    // four pixels wide.
    Plane& plane = *lumaOut.GetPlane();
    status = blt.FillPlaneRect(device, plane, kMarkerOuter, 224);
    if (status == Status::Ok) status = blt.FillPlaneRect(device, plane, kMarkerInner, 32);
  }
  ZYL_CHECK(status == Status::Ok, "UCA - removing mosquito noise failed");
  return status;
}

void MoravelUCAMosquitoNRFilter::ReleaseResources(Device& device) {
  ReleaseAll(device, m_lowSource, m_lowFiltered, m_lowCombined, m_correction, m_highPassCB0, m_highPassCB1, m_fftCB0,
             m_fftCB1, m_reduceCB0, m_reduceCB1, m_twiddles, m_highPass, m_spectrum, m_profiles, m_pixelFilter);
  // With the size at 0, the next AllocateResources sees a change and restarts the frame count, and
  // ExecuteRemovers knows that it has to allocate first.
  m_width = m_height = 0;
}

}  // namespace zyl
