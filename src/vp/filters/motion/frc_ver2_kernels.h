// The launches of the second frame-rate converter's kernels. They keep no state, and answer `Ok` only when every
// surface could be bound and the launch was recorded. Vector rings hold one packed vector to an 8 x 8 block.
#pragma once

#include <array>
#include <cstdint>

#include "core/surface/surface.h"

namespace zyl {

// Extents and offsets in pixels, dimension by dimension, into work items of `step` pixels each, rounded up to whole
// groups: `global` and `offset` are rewritten. Answers the number of groups in the third dimension.
uint64_t CalculateGlobalWorkSize(std::array<uint64_t, 3>& global, const std::array<uint64_t, 3>& local,
                                 std::array<uint64_t, 3>& offset, const std::array<uint64_t, 3>& step);

struct MoravelFRCVer2Kernel {
  static Status BlurSeparate(Device& device, Surface* pInput, Surface* pOutput);
  // The stillness of the older blurred pair, with the vectors between them; the history keeps the pair before.
  static Status CalculateStaticGain(Device& device, Surface* pPrev, Surface* pNext, Surface* pForwardVectors,
                                    Surface* pBackwardVectors, Surface* pStaticMaskHistory, Surface* pStaticMaskGain,
                                    float downscaleRatio, uint32_t blockSize);
  static Status Blend(Device& device, Surface* pPrev, Surface* pNext, Surface* pDestination,
                      float interpolationCoefficient);

  struct InterpolationJob {
    Surface* pPrev = nullptr;
    Surface* pNext = nullptr;
    Surface* pDestination = nullptr;
    Surface* pStaticGain = nullptr;
    Surface* pVectorsNext = nullptr;  // the pair after
    Surface* pForward = nullptr;
    Surface* pBackward = nullptr;
    Surface* pVectorsPrev = nullptr;  // the pair before
    Surface* pFallbackScd = nullptr;
    Surface* pDifficultMask = nullptr;
    uint32_t blockSize = 8;
    bool useHistory = false;
    bool useStatic = false;
    bool separate = false;
    float interpolationCoefficient = 0;
    bool drawDebugSquare = false;
  };
  static Status MCInterpolate(Device& device, const InterpolationJob& job);

  struct FallbackJob {
    Surface* pForward = nullptr;  // the estimator's finest fields and their side information
    Surface* pBackward = nullptr;
    Surface* pForwardInfo = nullptr;
    Surface* pBackwardInfo = nullptr;
    Surface* pForwardOut = nullptr;  // the newest ring entries
    Surface* pBackwardOut = nullptr;
    Surface* pForwardPrev = nullptr;
    Surface* pBackwardPrev = nullptr;
    Surface* pForwardPrevPrev = nullptr;
    Surface* pFallbackStatistics = nullptr;
    Surface* pFallbackAnalysisAcc = nullptr;
    Surface* pSceneChangeValue = nullptr;
    Surface* pOutFallbackResult = nullptr;
    Surface* pDifficultMask = nullptr;
    uint32_t shiftParameter = 0;
    int32_t timeCoef = 0;
    int32_t fallbackStrength = 0;
    int32_t longVectorThresh = 0;
    int32_t bigOcclusionThresh = 0;
    bool makeBlockAnalysis = false;
  };
  static Status Fallback(Device& device, const FallbackJob& job);
  static Status ShiftVectors(Device& device, Surface* pForward, Surface* pBackward, Surface* pForwardOut,
                             Surface* pBackwardOut, Surface* pFallbackStatistics, Surface* pOutFallbackResult,
                             Surface* pDifficultMask, uint32_t shiftParameter, bool makeBlockAnalysis);

  // Luma histograms of wSize x wSize regions of the frame.
  static Status SceneChangeHistogram(Device& device, Surface* pFrame, Surface* pHistogram, uint32_t wSize);
  static Status SceneChangeDivergence(Device& device, Surface* pPreviousHistograms, Surface* pCurrentHistograms,
                                      Surface* pSceneChangeValues, Surface* pSceneChangeValuesPrev,
                                      Surface* pValueHistory, uint32_t groupSize, uint32_t rows, uint32_t gridSize);
};

}  // namespace zyl
