// The launches of the full-search motion estimator's kernels, one pyramid level at a time. A region is in pixels of
// the level; without one the whole field is done. Each answers `Ok` only when every surface could be bound and the
// launch was recorded.
#pragma once

#include <optional>

#include "core/geometry.h"
#include "core/surface/surface.h"

namespace zyl {

struct MoravelMotionEstimationVectorsSearchShader {
  static Status Execute(Device& device, const std::optional<RectF>& region, Surface* pFirstImage, Surface* pSecondImage,
                        Surface* pVectors, Surface* pAddInfo);
};

struct MoravelMotionEstimationVectorsSearchAdvancedShader {
  struct Fields {
    Surface* pVectors = nullptr;
    Surface* pVectorsRev = nullptr;
    Surface* pVectorsFromTop = nullptr;
    Surface* pVectorsHist = nullptr;
    Surface* pVectorsHistRev = nullptr;
    Surface* pAddInfo = nullptr;
  };
  static Status Execute(Device& device, const std::optional<RectF>& region, Surface* pFirstImage, Surface* pSecondImage,
                        const Fields& fields, bool isForward, Surface* pSceneChange);
};

struct MoravelMotionEstimationVectorsFiltrationShader {
  static Status Execute(Device& device, Surface* pInVectors, Surface* pInAddInfo, Surface* pOutVectors,
                        Surface* pOutAddInfo);
};

// From a field of 16 x 16 blocks to the field of 8 x 8 blocks over the same image.
struct VectorsScaleFields {
  Surface* pInVectors = nullptr;
  Surface* pInAddInfo = nullptr;
  Surface* pOutVectors = nullptr;
  Surface* pOutAddInfo = nullptr;
};

struct MoravelMotionEstimationVectorsScaleShader {
  static Status Execute(Device& device, const std::optional<RectF>& region, Surface* pFirstImage, Surface* pSecondImage,
                        const VectorsScaleFields& fields);
};

struct MoravelMotionEstimationVectorsScaleAdvancedShader {
  static Status Execute(Device& device, const std::optional<RectF>& region, Surface* pFirstImage, Surface* pSecondImage,
                        const VectorsScaleFields& fields);
};

}  // namespace zyl
