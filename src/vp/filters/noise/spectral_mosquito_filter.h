// The mosquito-noise stage of the compression-artefact filter. It tells from the spectrum of a window of the luma
// whether the video was compressed hard enough to ring, one frame late and with hysteresis, and then runs the pixel
// mosquito-noise filter at full strength; otherwise only when asked for, at the caller's strength. A detected full-HD
// frame is filtered at low resolution and the correction brought back up.
#pragma once

#include <array>

#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/readback_pair.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/noise/mosquito_nr_filter.h"

namespace zyl {

using SpectralProfile = std::array<float, 256>;

class MoravelUCAMosquitoNRFilter final : public VpFilter {
 public:
  static constexpr uint32_t kHistory = 15;
  static constexpr uint32_t kConstantBytes = 16384;

  ~MoravelUCAMosquitoNRFilter() override;

  Status ExecuteDetectors(Device& device, Surface& source, const RectF& rect, PointF position, float strength,
                          float secondValue, bool fixedStrength, bool chromaFlag);
  Status ExecuteRemovers(Device& device, Surface& lumaOut, Surface& chromaOut, Surface& lumaIn, Surface& chromaIn,
                         const RectF& rect, PointF position, bool chromaFlag);
  void ReleaseResources(Device& device) override;

  // A centred circular moving average over 2 radius + 1 entries.
  static void SmoothCircular(const SpectralProfile& in, SpectralProfile& out, int radius);
  // The energy above the cut-off bin over the energy from bin 1 to it; 0 without any.
  float ComputeHighFrequencyRatio(const SpectralProfile& profile) const;
  // How deep and how placed the fall of the smoothed log profile is, as 1 / its score; rewrites the profile.
  float AnalyzeProfileDip(SpectralProfile& profile);

  bool IsDetected() const { return m_detected; }

 private:
  static bool IsFullHd(uint32_t width, uint32_t height);

  Status AllocateResources(Device& device, const Surface& source);
  Status AllocateConstantBuffers(Device& device);
  Status AllocateSurfaces(Device& device, const Surface& source);
  Status Detect(Device& device, const Surface& source, const RectF& rect);
  void Analyse(const SpectralProfile& profile);
  Status RemoveAtLowResolution(Device& device, Surface& lumaOut, Surface& lumaIn, const RectF& rect, PointF position);

  uint32_t m_frames = 0;
  uint32_t m_width = 0, m_height = 0;  // of the source the surfaces were made for
  uint32_t m_cutOff = 64;
  uint32_t m_lowWidth = 0, m_lowHeight = 0;
  WorkSurface m_lowSource, m_lowFiltered, m_lowCombined, m_correction;
  ConstantBuffer m_highPassCB0{kConstantBytes}, m_highPassCB1{kConstantBytes}, m_fftCB0{kConstantBytes},
      m_fftCB1{kConstantBytes}, m_reduceCB0{kConstantBytes}, m_reduceCB1{kConstantBytes};
  ConstantBuffer m_twiddles{kTwiddleFactors * sizeof(Complex32)};
  WorkSurface m_highPass, m_spectrum;
  ReadbackPair m_profiles;
  SpectralProfile m_smoothA{}, m_smoothB{};
  bool m_detected = false;
  bool m_spectralActive = false;
  float m_previousDip = 0;
  LazyFilter<MoravelMosquitoNRFilter> m_pixelFilter;
  std::array<float, kHistory> m_ratios{}, m_dips{};
  uint32_t m_runStart = 0;
};

}  // namespace zyl
