// The scaling filter that the pipeline and the blit service call. It tries the compute scalers where the scaling mode
// asks for one, and otherwise hands a bicubic blit to the blit service.
#pragma once

#include "core/blt/blt_filters.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/scaling/bicubic_table.h"
#include "vp/filters/scaling/content_adaptive_scaling_filter.h"
#include "vp/filters/scaling/directional_scaling_filter.h"

namespace zyl {

class MoravelScalingFilter : public BltScaler {
 public:
  Status NV12toNV12(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                    uint32_t scalingMode, uint32_t flip) override;
  Status YUVtoRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                    const CscMatrix& matrix, uint32_t scalingMode, uint32_t flip) override;
  Status RGB32toRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect) override;
  // With the coefficients of the blit before, whatever its ratio was.
  Status NV12toXRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                      const CscMatrix& matrix);

  void ReleaseResources(Device& device) override;

 private:
  MoravelContentAdaptiveScalingFilter* GetContentAdaptiveFilter();
  Status TryTwoPlaneScalers(Device& device, const ScalerJob& job, uint32_t scalingMode);
  Status TryRgbScalers(Device& device, const ScalerJob& job, const CscMatrix& matrix, uint32_t scalingMode);
  // The job's source, shrunk by halves to at most twice the destination's size where the mode's taps need it.
  Status HalveSource(Device& device, const ScalerJob& job, ScalingMode mode, Surface*& pSource, RectF& rect);
  // Halves the source along each side that is more than `most` times the destination's, until none is.
  Status ShrinkByHalves(Device& device, const ScalerJob& job, Surface*& pSource, RectF& rect, float most = 2);
  Status Halve(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect);

  bool UsesLanczos(const Device& device);
  Status UpdateFilterCoeffs(Device& device, const ScalerJob& job);
  Status ScaleByHalvesAndBicubic(Device& device, const ScalerJob& job, const CscMatrix* pMatrix = nullptr);
  // The largest shrink that the bicubic blit is left with.
  float MostForBicubicBlt(const Device& device);
  Status BicubicBlt(Device& device, const ScalerJob& job, const CscMatrix* pMatrix = nullptr);

  BicubicTable m_coefficients;
  std::optional<bool> m_adaptiveCoeffs;  // Lanczos for the ratio in place of the fixed cubic; the platform's at first
  float m_sharpness = 0;
  LazyFilter<MoravelContentAdaptiveScalingFilter> m_contentAdaptiveFilter;
  LazyFilter<MoravelDirectionalScalingFilter> m_directionalFilter;
  WorkSurface m_halves[2];  // what the halving blits draw into, in turn
};

}  // namespace zyl
