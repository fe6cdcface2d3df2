// The launches of the motion-compensated-interpolation converter's kernels. They keep no state, and answer true only
// when every surface could be bound and the launch was recorded. Regions are in pixels of the output.
#pragma once

#include <optional>

#include "core/geometry.h"
#include "core/surface/surface.h"

namespace zyl {

class MoravelFrcMciShaders {
 public:
  // A region's edges, truncated and rounded up to the kernels' steps (4 bytes across, 2 rows down), and limited to
  // the plane; an inverted region, or one beyond the plane, is empty. Without a region, the whole plane. `xDivisor`
  // takes the region's pixels to the plane's bytes of four.
  struct Span {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool IsEmpty() const { return x1 <= x0 || y1 <= y0; }
    bool operator==(const Span&) const = default;
  };
  static Span SpanOf(const std::optional<RectF>& region, uint32_t width, uint32_t height, uint32_t xDivisor);

  // The luma of a small picture into one of the same shape.
  static bool CallAdaptiveBlur(Device& device, Surface* pInput, Surface* pOutput);
  // The stillness of the newest pair of blurred frames; the history keeps the last pair's.
  static bool CallCalcStaticMask(Device& device, Surface* pPrevious, Surface* pNext, Surface* pStaticMaskGain,
                                 Surface* pStaticMaskHistory);
  // The estimator's fields, in counts of the field's scale, to interpolation vectors with `normShift`.
  static bool CallShiftVectors(Device& device, Surface* pForwardIn, Surface* pBackwardIn, Surface* pForwardOut,
                               Surface* pBackwardOut, int32_t normShift, float scale);

  struct FallbackJob {
    Surface* pForward = nullptr;
    Surface* pBackward = nullptr;
    Surface* pForwardOut = nullptr;
    Surface* pBackwardOut = nullptr;
    Surface* pForwardPrevious = nullptr;
    Surface* pForwardInfo = nullptr;
    Surface* pBackwardInfo = nullptr;
    Surface* pFallbackOutput = nullptr;
    Surface* pFallbackStatistics = nullptr;
    int32_t longVectorThreshold = 0;
    int32_t bigOcclusionThreshold = 0;
    int32_t shiftParameter = 0;
    int32_t unpackShift = 0;
    float scale = 0;
    int32_t timeDivisor = 1;  // more than 0
    int32_t fallbackStrength = 0;
    Surface* pFallbackAnalysis = nullptr;
    Surface* pSceneChange = nullptr;
    Surface* pFallbackResult = nullptr;
  };
  static bool CallFallback(Device& device, const FallbackJob& job);

  struct MergeJob {
    Surface* pPrevious = nullptr;  // the blurred frames
    Surface* pNext = nullptr;
    Surface* pForwardVectors = nullptr;
    Surface* pBackwardVectors = nullptr;
    Surface* pStaticMaskSource = nullptr;
    Surface* pStaticMaskDestination = nullptr;
    uint32_t staticPixelSize = 0;
    float interpolationCoeff = 0;
    int32_t blockSize = 0;
    Surface* pFallbackGain = nullptr;
    std::optional<RectF> region;
  };
  static bool CallMergeOcclusionMasks(Device& device, const MergeJob& job);

  struct InterpolationJob {
    Surface* pPrevious = nullptr;
    Surface* pNext = nullptr;
    Surface* pForward = nullptr;
    Surface* pBackward = nullptr;
    Surface* pVectorsPrevious = nullptr;
    Surface* pVectorsNext = nullptr;
    Surface* pStaticGainMask = nullptr;
    Surface* pDestination = nullptr;
    bool useHistory = true;
    bool useStatic = true;
    bool useBlockOcclusion = false;
    uint32_t blockSize = 0;
    float interpolationCoefficient = 0;
    bool drawDebugSquare = false;
    Surface* pFallbackScd = nullptr;
    std::optional<RectF> region;
  };
  static bool CallMCInterpolate(Device& device, const InterpolationJob& job);
};

}  // namespace zyl
