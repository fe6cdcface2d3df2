/*
 * Launches the compute kernels of the motion-compensated converter. Each Call method looks up the
 * planes of its surfaces, returns false if one is missing, fills the kernel's argument block with
 * views, sizes and pitches, and reports whether the launch succeeded. Nothing is kept between
 * calls, so the caller is responsible for their order. The merge and the interpolation can be
 * limited to a region, which SpanOf turns into aligned limits. Widths are mostly counted in 32-bit
 * words, each holding four 8-bit pixels or one motion vector.
 */
#include "vp/filters/motion/frc_mci_shaders.h"

#include <algorithm>
#include <cmath>

#include "compute/kernel_launch.h"
#include "shaders/kernels/motion.h"
#include "vp/filters/motion/kernel_planes.h"

namespace zyl {
namespace {

using enum PlaneFormat;
using namespace kernel_planes;

// The kernels read rows of whole words.
void CheckWordPitches(const Plane& first, const Plane& second) {
  // Several launches divide a pitch by 4 to count in words. A pitch of 1922 bytes would become 480
  // words, or 1920 bytes, and each further row would slip by 2 bytes. Nothing is returned, so
  // callers do not branch on the outcome.
  ZYL_CHECK(first.GetPitchInFormat(R8) % 4 == 0 && second.GetPitchInFormat(R8) % 4 == 0);
}

// The global size has to be a whole number of groups, so both directions are rounded up: 480 items
// in groups of 64 become 512. Items past the edge are the result, which is why the launches also
// pass the true limits as arguments. Widening to 64 bits first keeps the rounding from
// overflowing.
WorkSize Work(uint32_t width, uint32_t height, WorkSize::Extent local, WorkSize::Extent offset = {}) {
  return {.dimensions = 3,
          .global = {AlignUp(uint64_t{width}, local[0]), AlignUp(uint64_t{height}, local[1]), 1},
          .local = local,
          .offset = offset};
}

}  // namespace

MoravelFrcMciShaders::Span MoravelFrcMciShaders::SpanOf(const std::optional<RectF>& region, uint32_t width,
                                                        uint32_t height, uint32_t xDivisor) {
  // Without a region the whole plane is used, with no alignment applied.
  if (!region) return {0, 0, width, height};
  // Drops the fraction and turns a negative edge into 0, since it could not be held as an unsigned
  // number.
  const auto edge = [](float value) { return static_cast<uint32_t>(std::max(0, static_cast<int32_t>(value))); };
  // Only x is divided, for planes narrower than the picture. With a divisor of 2 and a width of
  // 960, left 10 becomes 5 and then 8, and right 1911 becomes 955 and then 956. Starts and ends
  // are rounded up alike, so two regions that share an edge meet with no gap or overlap. The ends
  // are clipped to the plane; the starts are dealt with below.
  const Span span{AlignUp(edge(region->left) / xDivisor, 4u), AlignUp(edge(region->top), 2u),
                  std::min(width, AlignUp(edge(region->right) / xDivisor, 4u)),
                  std::min(height, AlignUp(edge(region->bottom), 2u))};
  // A region beyond the plane has its start past the clipped end: left 2000 at a width of 1920
  // gives x0 = 2000 and x1 = 1920. Pulling the start back to 1920 makes the span empty and keeps
  // x1 - x0 from wrapping in the callers.
  return {std::min(span.x0, span.x1), std::min(span.y0, span.y1), span.x1, span.y1};
}

bool MoravelFrcMciShaders::CallAdaptiveBlur(Device& device, Surface* pInput, Surface* pOutput) {
  const Plane* pIn = PlaneOf(pInput);
  const Plane* pOut = PlaneOf(pOutput);
  if (!AllPresent({pIn, pOut})) return false;
  CheckWordPitches(*pIn, *pOut);
  // A part word at the end of a row counts as a whole one: 958 bytes give 240 words.
  const uint32_t words = (BytesWide(*pIn) + 3) / 4;
  // There is one work item per word. The size comes from the input alone, so the output must be at
  // least as large; its pitch may differ and is passed separately.
  return LaunchKernel<FrcBlurArguments>(device, KernelId::FrcQzBlurSeparate,
                                        {.pInput = Whole(pInput),
                                         .pOutput = Whole(pOutput),
                                         .outputOffset = 0,
                                         .widthInt = Signed(words),
                                         .height = Signed(pIn->GetHeight()),
                                         .outputPitchInt = Signed(pOut->GetPitchInFormat(R8) / 4),
                                         .inputPitchInt = Signed(pIn->GetPitchInFormat(R8) / 4),
                                         .scaler = 1.0f},
                                        Work(words, pIn->GetHeight(), {64, 4, 1})) == Status::Ok;
}

bool MoravelFrcMciShaders::CallCalcStaticMask(Device& device, Surface* pPrevious, Surface* pNext,
                                              Surface* pStaticMaskGain, Surface* pStaticMaskHistory) {
  const Plane* pPrev = PlaneOf(pPrevious);
  const Plane* pGain = PlaneOf(pStaticMaskGain);
  const Plane* pHistory = PlaneOf(pStaticMaskHistory);
  if (!AllPresent({pPrev, PlaneOf(pNext), pGain, pHistory})) return false;
  CheckWordPitches(*pHistory, *pGain);
  // Across, the items come in sixteens.
  const uint32_t words = (BytesWide(*pPrev) + 3) / 4;
  // For 242 words, groups of 8 alone would give 248 items across, while rounding to sixteens first
  // gives 256. The width argument stays at 242. The two pictures are viewed as words, but the
  // history and the gain go in whole, with their pitches in bytes.
  return LaunchKernel<FrcStaticMaskArguments>(device, KernelId::FrcQzCalcStaticMask,
                                              {.pNext = Seen(pNext, kR32Uint),
                                               .pPrev = Seen(pPrevious, kR32Uint),
                                               .pStaticMaskHist = Whole(pStaticMaskHistory),
                                               .pitchInBytes = pHistory->GetPitchInFormat(R8),
                                               .width = Signed(words),
                                               .height = Signed(pPrev->GetHeight()),
                                               .pStaticMaskGain = Whole(pStaticMaskGain),
                                               .pitchGainInBytes = pGain->GetPitchInFormat(R8)},
                                              Work(AlignUp(words, 16u), pPrev->GetHeight(), {8, 8, 1})) == Status::Ok;
}

bool MoravelFrcMciShaders::CallShiftVectors(Device& device, Surface* pForwardIn, Surface* pBackwardIn,
                                            Surface* pForwardOut, Surface* pBackwardOut, int32_t normShift,
                                            float scale) {
  // The forward input sets the extent for all four fields, so the others must be no smaller. Each
  // field has its own pitch argument, because the surfaces come from different owners and may be
  // laid out differently.
  const Plane* pIn = PlaneOf(pForwardIn);
  if (!AllPresent({pIn, PlaneOf(pBackwardIn), PlaneOf(pForwardOut), PlaneOf(pBackwardOut)})) return false;
  // One item stands for one word, which is one vector: the merge and the interpolation view these
  // fields as two signed 16-bit parts.
  return LaunchKernel<FrcShiftVectorsArguments>(device, KernelId::FrcQzShiftVectors,
                                                {.pForwardIn = Whole(pForwardIn),
                                                 .pBackwardIn = Whole(pBackwardIn),
                                                 .pForwardOut = Whole(pForwardOut),
                                                 .pBackwardOut = Whole(pBackwardOut),
                                                 .width = Signed(Words(*pIn)),
                                                 .height = Signed(pIn->GetHeight()),
                                                 .picthForwardIn = Signed(PitchWords(*pIn)),
                                                 .picthBackwardIn = Signed(PitchWords(*PlaneOf(pBackwardIn))),
                                                 .picthForwardOut = Signed(PitchWords(*PlaneOf(pForwardOut))),
                                                 .picthBackwardOut = Signed(PitchWords(*PlaneOf(pBackwardOut))),
                                                 .constNormShift = normShift,
                                                 .scale = scale},
                                                Work(Words(*pIn), pIn->GetHeight(), {64, 4, 1})) == Status::Ok;
}

bool MoravelFrcMciShaders::CallFallback(Device& device, const FallbackJob& job) {
  const Plane* pForward = PlaneOf(job.pForward);
  // The divisor is tested along with the planes because the launch divides 100 by it.
  if (!AllPresent({pForward, PlaneOf(job.pBackward), PlaneOf(job.pForwardOut), PlaneOf(job.pBackwardOut),
                   PlaneOf(job.pForwardPrevious), PlaneOf(job.pForwardInfo), PlaneOf(job.pBackwardInfo),
                   PlaneOf(job.pFallbackOutput), PlaneOf(job.pFallbackStatistics), PlaneOf(job.pFallbackAnalysis),
                   PlaneOf(job.pSceneChange), PlaneOf(job.pFallbackResult)}) ||
      !ZYL_CHECK(job.timeDivisor > 0)) {
    return false;
  }
  // Usable only after the test above, as it dereferences the plane without looking for null.
  const auto pitch = [](const Surface* pSurface) { return Signed(PitchWords(*PlaneOf(pSurface))); };
  // The time coefficient is a whole percentage: a divisor of 4 gives 100 / 4 = 25, and one above
  // 100 would give 0. The fallback's output, statistics, analysis and result go in without a
  // pitch; the converter allocates them as single rows.
  return LaunchKernel<FrcFallbackArguments>(device, KernelId::FrcQzFallback,
                                            {.pForward = Whole(job.pForward),
                                             .pBackward = Whole(job.pBackward),
                                             .pForwardOut = Whole(job.pForwardOut),
                                             .pBackwardOut = Whole(job.pBackwardOut),
                                             .pForwardPrev = Whole(job.pForwardPrevious),
                                             .pForwardInfo = Whole(job.pForwardInfo),
                                             .pBackwardInfo = Whole(job.pBackwardInfo),
                                             .pFallbackOutput = Whole(job.pFallbackOutput),
                                             .pFallbackStatistics = Whole(job.pFallbackStatistics),
                                             .width = Signed(Words(*pForward)),
                                             .height = Signed(pForward->GetHeight()),
                                             .picthForward = pitch(job.pForward),
                                             .picthBackward = pitch(job.pBackward),
                                             .picthForwardOut = pitch(job.pForwardOut),
                                             .picthBackwardOut = pitch(job.pBackwardOut),
                                             .picthForwardPrev = pitch(job.pForwardPrevious),
                                             .picthForwardInfo = pitch(job.pForwardInfo),
                                             .picthBackwardInfo = pitch(job.pBackwardInfo),
                                             .longVectorThresh = job.longVectorThreshold,
                                             .bigOcclusionThresh = job.bigOcclusionThreshold,
                                             .shiftParameter = job.shiftParameter,
                                             .unpackShift = job.unpackShift,
                                             .scale = job.scale,
                                             .timeCoef = 100 / job.timeDivisor,
                                             .fallbackStrength = job.fallbackStrength,
                                             .pFallbackAnalysisAcc = Whole(job.pFallbackAnalysis),
                                             .pSceneChangeValue = Whole(job.pSceneChange),
                                             .pOutFallbackRes = Whole(job.pFallbackResult)},
                                            Work(Words(*pForward), pForward->GetHeight(), {16, 16, 1})) == Status::Ok;
}

bool MoravelFrcMciShaders::CallMergeOcclusionMasks(Device& device, const MergeJob& job) {
  const Plane* pSource = PlaneOf(job.pStaticMaskSource);
  const Plane* pDestination = PlaneOf(job.pStaticMaskDestination);
  if (!AllPresent({PlaneOf(job.pPrevious), PlaneOf(job.pNext), PlaneOf(job.pForwardVectors),
                   PlaneOf(job.pBackwardVectors), pSource, pDestination, PlaneOf(job.pFallbackGain)})) {
    return false;
  }
  // The mask has half the picture's width; the region's rows are taken as they are.
  const Span span = SpanOf(job.region, BytesWide(*pSource), pSource->GetHeight(), 2);
  // Having nothing to merge counts as success, and the destination then keeps what it held.
  if (span.IsEmpty()) return true;
  // Items are counted in mask pixels, but the width limit is in words: a span that ends at 960
  // gives 240. Both limits are absolute ends and not lengths, because the offset makes the item
  // numbers start at the region's corner.
  return LaunchKernel<FrcMergeOcclusionArguments>(
             device, KernelId::FrcQzMergeOcclusionMasks,
             {.pPrev = Seen(job.pPrevious, kR8Unorm),
              .pNext = Seen(job.pNext, kR8Unorm),
              .pForwardV = Seen(job.pForwardVectors, kRg16Snorm),
              .pBackwardV = Seen(job.pBackwardVectors, kRg16Snorm),
              .pStaticMaskSrc = Whole(job.pStaticMaskSource),
              .pStaticMaskDst = Whole(job.pStaticMaskDestination),
              .widthOccDst = Signed(span.x1 / 4),
              .heightOccDst = Signed(span.y1),
              .strideStaticMaskIn = Signed(PitchWords(*pSource)),
              .strideStaticMaskOut = Signed(PitchWords(*pDestination)),
              .staticPixelSize = static_cast<float>(job.staticPixelSize),
              .interpolationCoeff = job.interpolationCoeff,
              .blockSize = job.blockSize,
              .pFallbackGain = Whole(job.pFallbackGain)},
             Work(span.x1 - span.x0, span.y1 - span.y0, {64, 4, 1}, {span.x0, span.y0, 1})) == Status::Ok;
}

bool MoravelFrcMciShaders::CallMCInterpolate(Device& device, const InterpolationJob& job) {
  const Plane* pOutLuma = PlaneOf(job.pDestination);
  const Plane* pOutChroma = PlaneOf(job.pDestination, 1);
  const Plane* pPrev = PlaneOf(job.pPrevious);
  const Plane* pForward = PlaneOf(job.pForward);
  // Both frames and the destination need their second plane as well, since luma and chroma are
  // made in the same launch. A block size of 0 is refused because the coefficients below divide by
  // it.
  if (!AllPresent({pPrev, PlaneOf(job.pPrevious, 1), PlaneOf(job.pNext), PlaneOf(job.pNext, 1), pForward,
                   PlaneOf(job.pBackward), PlaneOf(job.pVectorsPrevious), PlaneOf(job.pVectorsNext),
                   PlaneOf(job.pStaticGainMask), pOutLuma, pOutChroma, PlaneOf(job.pFallbackScd)}) ||
      job.blockSize == 0) {
    return false;
  }
  CheckWordPitches(*pOutLuma, *pOutChroma);
  // The span is in luma pixels. Its start on an even row keeps it in line with the chroma plane,
  // which in NV12 has one row for every two of luma.
  const Span span = SpanOf(job.region, BytesWide(*pOutLuma), pOutLuma->GetHeight(), 1);
  if (span.IsEmpty()) return true;
  // The blocks can reach past the picture, and this is the share of the field that the picture
  // covers, by which a place in the picture is scaled to one in the field. With blocks of 8, 1080
  // rows under 136 block rows give 1080 / 1088 = 0.9926, while 1920 columns under 240 blocks give
  // exactly 1.
  const auto coefficient = [&](uint32_t pixels, uint32_t blocks) {
    return static_cast<float>(pixels) / static_cast<float>(blocks * job.blockSize);
  };
  // One item stands for four output pixels across, so the offset is x0 / 4: a region starting at
  // 12 begins with item 3. The division is exact because SpanOf puts the start on a multiple of 4.
  // The luma of both frames goes in twice, once as normalized pixels and once as words.
  return LaunchKernel<FrcInterpolateArguments>(
             device, KernelId::FrcQzMcInterpolateLinear,
             {.pNext = Seen(job.pNext, kR8Unorm),
              .pPrev = Seen(job.pPrevious, kR8Unorm),
              .pNextUV = Seen(job.pNext, kRg8Unorm, 1),
              .pPrevUV = Seen(job.pPrevious, kRg8Unorm, 1),
              .pMotionVectorForward = Seen(job.pForward, kRg16Snorm),
              .pMotionVectorBack = Seen(job.pBackward, kRg16Snorm),
              .pMotionVectorNext = Seen(job.pVectorsNext, kRg16Snorm),
              .pMotionVectorPrev = Seen(job.pVectorsPrevious, kRg16Snorm),
              .pStaticGainMask = Seen(job.pStaticGainMask, kR8Unorm),
              .pNextBuffer = Seen(job.pNext, kR32Uint),
              .pPrevBuffer = Seen(job.pPrevious, kR32Uint),
              .pOutput = Whole(job.pDestination),
              .pOutputUV = Whole(job.pDestination, 1),
              .widthOutInInt = span.x1 / 4,
              .heightOut = Signed(span.y1),
              .offsetOutYInInt = 0,
              .offsetOutUVInInt = 0,
              .strideOutYInInt = Signed(pOutLuma->GetPitchInFormat(R8) / 4),
              .strideOutUVInInt = Signed(pOutChroma->GetPitchInFormat(R8) / 4),
              .interpolationCoefficient = job.interpolationCoefficient,
              .motionFieldWidthCoef = coefficient(BytesWide(*pPrev), Words(*pForward)),
              .motionFieldHeightCoef = coefficient(pPrev->GetHeight(), pForward->GetHeight()),
              .useHistory = job.useHistory ? 1u : 0u,
              .useStatic = job.useStatic ? 1u : 0u,
              .useBlockOcclusion = job.useBlockOcclusion ? 1u : 0u,
              .drawDebugSquare = job.drawDebugSquare ? 1u : 0u,
              .fallbackScd = Whole(job.pFallbackScd)},
             Work(DivideRoundUp(span.x1 - span.x0, 4u), span.y1 - span.y0, {8, 8, 1}, {span.x0 / 4, span.y0, 1})) ==
         Status::Ok;
}

}  // namespace zyl
