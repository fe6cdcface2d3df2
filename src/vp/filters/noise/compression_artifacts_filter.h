// The compression-artefact stage of the pipeline: deblocking, then mosquito-noise removal, then false-contour removal,
// each where it is wanted, chained through one intermediate surface. The detectors run on the source first; the
// removers then route luma and chroma, which may lie in different surfaces, through the stages.
#pragma once

#include <array>

#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/noise/deblocking_filter.h"
#include "vp/filters/noise/false_contour_filter.h"
#include "vp/filters/noise/spectral_mosquito_filter.h"
#include "vp/filters/noise_filters.h"

namespace zyl {

class MoravelCompressionArtifactsFilter final : public CompressionArtifactsFilter {
 public:
  enum StageIndex : uint32_t { kDeblocking, kMosquito, kFalseContour, kStages };

  ~MoravelCompressionArtifactsFilter() override;

  Status ExecuteDetectors(Device& device, Surface& src, const RectF& srcRect, PointF dstOrigin,
                          Detectors wanted) override;
  Status ExecuteRemovers(Device& device, Surface& lumaDst, Surface& chromaDst, Surface& lumaSrc, Surface& chromaSrc,
                         const RectF& srcRect, PointF dstOrigin) override;
  void ReleaseResources(Device& device) override;

  // Used, instead of a surface of its own, by the next remover call when its size and format fit.
  void SetIntermediateSurface(Surface* pSurface) { m_pLentIntermediate = pSurface; }

 private:
  struct Pair {
    Surface* pIn = nullptr;
    Surface* pOut = nullptr;
  };
  struct Stage {
    Pair luma, chroma;
    bool lumaFlag = false, chromaFlag = false;
  };

  Status BuildCarPipeline();
  Status SetupStageSurfaces(Device& device, Surface& input, Surface& output, bool isLumaPair);
  Status RunStages(Device& device, const RectF& rect, PointF position);

  LazyFilter<MoravelDeblockingFilter> m_deblocking;
  LazyFilter<MoravelUCAMosquitoNRFilter> m_mosquito;
  LazyFilter<MoravelFalseContourFilter> m_falseContour;
  std::array<Stage, kStages> m_stages{};
  WorkSurface m_intermediate;
  Surface* m_pLentIntermediate = nullptr;
  bool m_ready = false;
};

}  // namespace zyl
