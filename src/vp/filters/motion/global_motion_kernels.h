// The launches of the global-model motion estimator's kernels, each over a whole field from its first block. Each
// answers `Ok` only when every surface could be bound and the launch was recorded.
#pragma once

#include <cstdint>

#include "core/surface/surface.h"

namespace zyl {

struct MoravelMotionEstimationVer2Kernel {
  // Matches the 16 x 16 blocks of the first image in the second, in place in `pVectors`, from the global model, the
  // vector that the field holds (unless `useInitialPredictor` is 0) and the history field's.
  static Status FullSearchAdvWithHistory(Device& device, Surface* pFirstImage, Surface* pSecondImage, Surface* pVectors,
                                         Surface* pGlobalCoeffs, Surface* pVectorsHist, Surface* pAddInfo,
                                         uint32_t isForward, Surface* pSceneChange, uint32_t isHalfPelOutput,
                                         uint32_t useInitialPredictor);
  static Status MedianFilter(Device& device, Surface* pInVectors, Surface* pInAddInfo, Surface* pOutVectors,
                             Surface* pOutAddInfo);
  // A field of 16 x 16 blocks over the images into the field of 8 x 8 blocks over them; the incoming vectors times the
  // gain count half pixels of the images.
  static Status VectorsScaleAdv(Device& device, Surface* pFirstImage, Surface* pSecondImage, Surface* pInVectors,
                                Surface* pInAddInfo, Surface* pOutVectors, Surface* pOutAddInfo,
                                uint32_t inputVectorsGain);
  // Counts the vectors within ±maxHorzVector, ±maxVertVector into rows of `histogramPitch` bins.
  static Status Build2DHistogram(Device& device, Surface* pVectors, Surface* pHistogram, Surface* pSumWeight,
                                 uint32_t maxHorzVector, uint32_t maxVertVector, uint32_t histogramPitch);
  static Status SearchGlobalMotionModelSimple(Device& device, Surface* pHistogram, Surface* pSumWeight,
                                              Surface* pGlobalCoeffs, Surface* pMaxGroups, Surface* pNumGroups,
                                              uint32_t maxHorzVector, uint32_t maxVertVector, uint32_t histogramPitch);
  // The model that starts the coarsest of `level` searched levels.
  static Status GlobalModelCoeffsLastLevel(Device& device, Surface* pGlobalCoeffs, Surface* pSceneChange,
                                           uint32_t level);
  // Zeroes every byte of plane 0.
  static Status ClearBuffer(Device& device, Surface* pSurface);
};

}  // namespace zyl
