/*
 * Turns surfaces and a few numbers into kernel launches for blurring, static gain, blending,
 * interpolation, vector fallback and scene-change measures. Each launching method resolves its
 * surfaces to planes, answers Fail if one it needs is missing, fills the kernel's argument struct
 * and hands it to LaunchKernel with a work size. Surfaces are bound either through Seen, in a
 * chosen format and plane, or through Whole. Work sizes come from Stepped, which turns pixels into
 * work items and rounds up to groups, or from Direct, whose callers have done that already. No
 * state passes between the methods, so any order among the launches is the caller's to keep.
 */
#include "vp/filters/motion/frc_ver2_kernels.h"

#include <algorithm>

#include "compute/kernel_launch.h"
#include "shaders/kernels/motion.h"
#include "vp/filters/motion/kernel_planes.h"

namespace zyl {
namespace {

using namespace kernel_planes;

// Pixels in, work items out.
WorkSize Stepped(WorkSize::Extent global, WorkSize::Extent local, WorkSize::Extent step) {
  // The offset is zero, so the call below only divides and rounds the extent, and its group count
  // is not used. `global` is this function's own copy and has to be rewritten before the return
  // reads it.
  WorkSize::Extent offset{};
  CalculateGlobalWorkSize(global, local, offset, step);
  return {.dimensions = 3, .global = global, .local = local, .offset = offset};
}

// Takes work items, not pixels, and rounds nothing: each extent of `global` must already be a
// multiple of the same extent of `local`. The callers see to that with AlignUp, a product with the
// group size, or a fitting constant.
WorkSize Direct(WorkSize::Extent global, WorkSize::Extent local) {
  return {.dimensions = 3, .global = global, .local = local};
}

}  // namespace

// Treats the three dimensions independently and in place, so a caller that still needs the pixel
// extents must keep its own copy.
uint64_t CalculateGlobalWorkSize(std::array<uint64_t, 3>& global, const std::array<uint64_t, 3>& local,
                                 std::array<uint64_t, 3>& offset, const std::array<uint64_t, 3>& step) {
  for (size_t d = 0; d < 3; ++d) {
    // A step or group size of 0 counts as 1, which keeps the divisions and the rounding below
    // defined.
    const uint64_t s = std::max<uint64_t>(step[d], 1), l = std::max<uint64_t>(local[d], 1);
    // The part of the offset that lies inside a step is added before rounding up, or the last
    // pixels could be lost. With offset 6, global 12 and step 4, pixels 6 to 17 are wanted: (12 +
    // 2 + 3) / 4 gives 4 items, and with the offset turned into 1 they span pixels 4 to 19.
    // Without the 2 there would be 3 items, ending at pixel 15.
    const uint64_t items = (global[d] + offset[d] % s + s - 1) / s;
    // Has to come after the item count, which needs the offset still in pixels.
    offset[d] /= s;
    // Whole groups can reach past the region: 4 items with a group size of 8 become 8. The
    // launches below therefore also pass the unrounded size to kernels that take a width and
    // height.
    global[d] = AlignUp(items, l);
  }
  // The third extent was just rounded to a multiple of this divisor, so the division is exact.
  return global[2] / std::max<uint64_t>(local[2], 1);
}

// The extent comes from the input plane alone; the output adds only its pitch. Width and both
// pitches reach the kernel in 4-byte words, the height in rows.
Status MoravelFRCVer2Kernel::BlurSeparate(Device& device, Surface* pInput, Surface* pOutput) {
  const Plane* pIn = PlaneOf(pInput);
  const Plane* pOut = PlaneOf(pOutput);
  if (!AllPresent({pIn, pOut})) return Status::Fail;
  // Rounds up so that a last partial word is still processed. A plane 1920 bytes wide has 480
  // words, which at 62 to a group need 8 groups, or 512 items across.
  const uint32_t words = (BytesWide(*pIn) + 3) / 4;
  // A group of 64 items covers 62 words: the outer two are its apron.
  return LaunchKernel<FrcBlurArguments>(
      device, KernelId::FrcVer2BlurSeparate,
      {.pInput = Whole(pInput),
       .pOutput = Whole(pOutput),
       .outputOffset = 0,
       .widthInt = Signed(words),
       .height = Signed(pIn->GetHeight()),
       .outputPitchInt = Signed(PitchBytes(*pOut) / 4),
       .inputPitchInt = Signed(PitchBytes(*pIn) / 4),
       .scaler = 1.0f},
      Direct({64 * DivideRoundUp(uint64_t{words}, uint64_t{62}), AlignUp(uint64_t{pIn->GetHeight()}, uint64_t{4}), 1},
             {64, 4, 1}));
}

// Binds both frames twice, as 32-bit words and as normalized bytes, so the kernel can read the
// same memory either way. The width, height and first pitch describe the history mask, while the
// work size follows the previous frame's plane: 1920 x 1080 bytes at one item per 4 x 1 give 480 x
// 1080 items, already whole 8 x 8 groups.
Status MoravelFRCVer2Kernel::CalculateStaticGain(Device& device, Surface* pPrev, Surface* pNext,
                                                 Surface* pForwardVectors, Surface* pBackwardVectors,
                                                 Surface* pStaticMaskHistory, Surface* pStaticMaskGain,
                                                 float downscaleRatio, uint32_t blockSize) {
  const Plane* pPrevPlane = PlaneOf(pPrev);
  const Plane* pHistory = PlaneOf(pStaticMaskHistory);
  // Only the pitch of the gain plane is passed on; the kernel gets no separate size for it.
  const Plane* pGain = PlaneOf(pStaticMaskGain);
  if (!AllPresent({pPrevPlane, PlaneOf(pNext), PlaneOf(pForwardVectors), PlaneOf(pBackwardVectors), pHistory, pGain}))
    return Status::Fail;
  return LaunchKernel<FrcStaticGainArguments>(
      device, KernelId::FrcVer2CalculateStaticGain,
      {.pPrev = Seen(pPrev, kR32Uint),
       .pNext = Seen(pNext, kR32Uint),
       .pPrevNorm = Seen(pPrev, kR8Unorm),
       .pNextNorm = Seen(pNext, kR8Unorm),
       .pForwardV = Seen(pForwardVectors, kRg16Snorm),
       .pBackwardV = Seen(pBackwardVectors, kRg16Snorm),
       .pStaticMaskHistory = Whole(pStaticMaskHistory),
       .pitchInBytes = PitchBytes(*pHistory),
       .width = Signed(BytesWide(*pHistory)),
       .height = Signed(pHistory->GetHeight()),
       .pStaticMaskGain = Whole(pStaticMaskGain),
       .pitchGainInBytes = PitchBytes(*pGain),
       .blockSize = Signed(blockSize),
       .downscaleRatio = downscaleRatio},
      Stepped({BytesWide(*pPrevPlane), pPrevPlane->GetHeight(), 1}, {8, 8, 1}, {4, 1, 1}));
}

// Mixes planes 0 and 1 of both frames in one launch, so each of the three surfaces must have both
// planes.
Status MoravelFRCVer2Kernel::Blend(Device& device, Surface* pPrev, Surface* pNext, Surface* pDestination,
                                   float interpolationCoefficient) {
  const Plane* pOut = PlaneOf(pDestination);
  if (!AllPresent(
          {PlaneOf(pPrev), PlaneOf(pPrev, 1), PlaneOf(pNext), PlaneOf(pNext, 1), pOut, PlaneOf(pDestination, 1)})) {
    return Status::Fail;
  }
  // One item stands for 4 bytes across and 2 rows. For a 1920 x 1080 output that is 480 x 540
  // items, and groups of 256 x 1 raise the width to 512. The kernel still receives the true 480
  // words as `widthOutInInt`, which tells the 32 surplus items apart.
  return LaunchKernel<FrcBlendArguments>(device, KernelId::FrcVer2Blend,
                                         {.pNextBuffer = Seen(pNext, kR32Uint),
                                          .pPrevBuffer = Seen(pPrev, kR32Uint),
                                          .pNextBufferUV = Seen(pNext, kR32Uint, 1),
                                          .pPrevBufferUV = Seen(pPrev, kR32Uint, 1),
                                          .pOutput = Seen(pDestination, kRgba8Unorm),
                                          .pOutputUV = Seen(pDestination, kRgba8Unorm, 1),
                                          .widthOutInInt = Signed((BytesWide(*pOut) + 3) / 4),
                                          .heightOut = Signed(pOut->GetHeight()),
                                          .interpolationCoefficient = interpolationCoefficient},
                                         Stepped({BytesWide(*pOut), pOut->GetHeight(), 1}, {256, 1, 1}, {4, 2, 1}));
}

// Launches one of two kernels that share nearly all their arguments; `job.separate` makes the
// choice and is also what makes the difficult mask compulsory.
Status MoravelFRCVer2Kernel::MCInterpolate(Device& device, const InterpolationJob& job) {
  const Plane* pOut = PlaneOf(job.pDestination);
  const Plane* pForward = PlaneOf(job.pForward);
  // The difficult mask may be absent when `separate` is false, since it is bound only on that
  // path. A block size of 0 is refused because it would end up as a divisor in `coefficient`.
  if (!AllPresent({PlaneOf(job.pPrev), PlaneOf(job.pPrev, 1), PlaneOf(job.pNext), PlaneOf(job.pNext, 1), pOut,
                   PlaneOf(job.pDestination, 1), PlaneOf(job.pStaticGain), PlaneOf(job.pVectorsNext), pForward,
                   PlaneOf(job.pBackward), PlaneOf(job.pVectorsPrev), PlaneOf(job.pFallbackScd)}) ||
      (job.separate && !PlaneOf(job.pDifficultMask)) || job.blockSize == 0) {
    return Status::Fail;
  }
  const uint32_t width = BytesWide(*pOut), height = pOut->GetHeight();
  // The share of the vector field's extent that the picture really fills. With blocks of 8 and 240
  // vectors across, a width of 1920 gives 1.0, while 1916 gives 1916 / 1920, about 0.998, because
  // the last block is only partly covered.
  const auto coefficient = [&](uint32_t pixels, uint32_t blocks) {
    return static_cast<float>(pixels) / static_cast<float>(blocks * job.blockSize);
  };
  // Both kernels run over this same size, one item for each 4 x 1 bytes of the output, in 8 x 8
  // groups.
  const WorkSize work = Stepped({width, height, 1}, {8, 8, 1}, {4, 1, 1});
  // Fills the fields the two argument structs have in common. It is a template over the struct, so
  // a field set here must exist under the same name in both; one that belongs to a single kernel
  // is set after the call, as the difficult mask is.
  const auto arguments = [&]<template <class> class Arguments>(Arguments<OnHost> a) {
    a.pNext = Seen(job.pNext, kR8Unorm);
    a.pPrev = Seen(job.pPrev, kR8Unorm);
    a.pNextUV = Seen(job.pNext, kRg8Unorm, 1);
    a.pPrevUV = Seen(job.pPrev, kRg8Unorm, 1);
    a.pMotionVectorForward = Seen(job.pForward, kR32Uint);
    a.pMotionVectorBack = Seen(job.pBackward, kR32Uint);
    a.pMotionVectorNext = Seen(job.pVectorsNext, kR32Uint);
    a.pMotionVectorPrev = Seen(job.pVectorsPrev, kR32Uint);
    a.pStaticGainMask = Seen(job.pStaticGain, kR8Unorm);
    a.pNextBuffer = Seen(job.pNext, kR32Uint);
    a.pPrevBuffer = Seen(job.pPrev, kR32Uint);
    a.pOutput = Seen(job.pDestination, kR32Uint);
    a.pOutputUV = Seen(job.pDestination, kR32Uint, 1);
    // Rounded up to whole 4-byte words, in line with the 32-bit output views and the step of 4 in
    // `work`.
    a.widthOutInInt = (width + 3) / 4;
    a.heightOut = Signed(height);
    a.offsetX = 0;
    a.offsetY = 0;
    a.interpolationCoefficient = job.interpolationCoefficient;
    a.motionFieldWidthCoef = coefficient(width, Words(*pForward));
    a.motionFieldHeightCoef = coefficient(height, pForward->GetHeight());
    a.useHistory = job.useHistory ? 1u : 0u;
    a.useStatic = job.useStatic ? 1u : 0u;
    a.drawDebugSquare = job.drawDebugSquare ? 1u : 0u;
    a.fallbackScd = Whole(job.pFallbackScd);
    return a;
  };
  if (!job.separate) {
    return LaunchKernel<FrcInterpolate4x4Arguments>(device, KernelId::FrcVer2McInterpolate4x4,
                                                    arguments(FrcInterpolate4x4Arguments<OnHost>{}), work);
  }
  // The mask is bound here as single bytes, whereas Fallback and ShiftVectors bind theirs as
  // 32-bit words.
  FrcInterpolateSeparateArguments<OnHost> separate = arguments(FrcInterpolateSeparateArguments<OnHost>{});
  separate.pDifficultMask = Seen(job.pDifficultMask, kR8Uint);
  return LaunchKernel<FrcInterpolateSeparateArguments>(device, KernelId::FrcVer2McInterpolateSeparate, separate, work);
}

// Reads the new fields with their side information and the earlier fields, and binds separate
// surfaces for the outgoing vectors. All fourteen surfaces are required, the difficult mask
// included, even when `makeBlockAnalysis` is false.
Status MoravelFRCVer2Kernel::Fallback(Device& device, const FallbackJob& job) {
  const Plane* pPrevious = PlaneOf(job.pForwardPrev);
  if (!AllPresent({PlaneOf(job.pForward), PlaneOf(job.pBackward), PlaneOf(job.pForwardInfo), PlaneOf(job.pBackwardInfo),
                   PlaneOf(job.pForwardOut), PlaneOf(job.pBackwardOut), pPrevious, PlaneOf(job.pBackwardPrev),
                   PlaneOf(job.pForwardPrevPrev), PlaneOf(job.pFallbackStatistics), PlaneOf(job.pFallbackAnalysisAcc),
                   PlaneOf(job.pSceneChangeValue), PlaneOf(job.pOutFallbackResult), PlaneOf(job.pDifficultMask)})) {
    return Status::Fail;
  }
  // The field's size is counted in vectors, taken from the previous forward field, and one item
  // handles one vector. A field of 240 x 135 is launched as 240 x 144 in 16 x 16 groups, while the
  // kernel is told 240 x 135.
  const uint32_t width = Words(*pPrevious), height = pPrevious->GetHeight();
  return LaunchKernel<FrcVer2FallbackArguments>(device, KernelId::FrcVer2Fallback,
                                                {.pForward = Seen(job.pForward, kR32Uint),
                                                 .pBackward = Seen(job.pBackward, kR32Uint),
                                                 .pForwardOut = Seen(job.pForwardOut, kR32Uint),
                                                 .pBackwardOut = Seen(job.pBackwardOut, kR32Uint),
                                                 .shiftParameter = job.shiftParameter,
                                                 .makeFallbackAnalysis = 1,
                                                 .pForwardPrev = Seen(job.pForwardPrev, kR32Uint),
                                                 .pBackwardPrev = Seen(job.pBackwardPrev, kR32Uint),
                                                 .pForwardPrevPrev = Seen(job.pForwardPrevPrev, kR32Uint),
                                                 .pForwardInfo = Seen(job.pForwardInfo, kR32Uint),
                                                 .pBackwardInfo = Seen(job.pBackwardInfo, kR32Uint),
                                                 .pDifficultMask = Seen(job.pDifficultMask, kR32Uint),
                                                 .makeBlockAnalysis = job.makeBlockAnalysis ? 1u : 0u,
                                                 .width = Signed(width),
                                                 .height = Signed(height),
                                                 .longVectorThresh = job.longVectorThresh,
                                                 .bigOcclusionThresh = job.bigOcclusionThresh,
                                                 .timeCoef = job.timeCoef,
                                                 .fallbackStrength = job.fallbackStrength,
                                                 .pFallbackStatistics = Whole(job.pFallbackStatistics),
                                                 .pFallbackAnalysisAcc = Whole(job.pFallbackAnalysisAcc),
                                                 .pSceneChangeValue = Whole(job.pSceneChangeValue),
                                                 .pOutFallbackRes = Whole(job.pOutFallbackResult)},
                                                Stepped({width, height, 1}, {16, 16, 1}, {1, 1, 1}));
}

// Takes a smaller set of arguments than Fallback: no side information, earlier fields, thresholds
// or scene-change value. Its size comes from the outgoing forward field instead of a previous one.
Status MoravelFRCVer2Kernel::ShiftVectors(Device& device, Surface* pForward, Surface* pBackward, Surface* pForwardOut,
                                          Surface* pBackwardOut, Surface* pFallbackStatistics,
                                          Surface* pOutFallbackResult, Surface* pDifficultMask, uint32_t shiftParameter,
                                          bool makeBlockAnalysis) {
  const Plane* pOut = PlaneOf(pForwardOut);
  if (!AllPresent({PlaneOf(pForward), PlaneOf(pBackward), pOut, PlaneOf(pBackwardOut), PlaneOf(pFallbackStatistics),
                   PlaneOf(pOutFallbackResult), PlaneOf(pDifficultMask)})) {
    return Status::Fail;
  }
  const uint32_t width = Words(*pOut), height = pOut->GetHeight();
  return LaunchKernel<FrcVer2ShiftVectorsArguments>(device, KernelId::FrcVer2ShiftVectors,
                                                    {.pForward = Seen(pForward, kR32Uint),
                                                     .pBackward = Seen(pBackward, kR32Uint),
                                                     .pForwardOut = Seen(pForwardOut, kR32Uint),
                                                     .pBackwardOut = Seen(pBackwardOut, kR32Uint),
                                                     .shiftParameter = shiftParameter,
                                                     .pDifficultMask = Seen(pDifficultMask, kR32Uint),
                                                     .makeBlockAnalysis = makeBlockAnalysis ? 1u : 0u,
                                                     .width = Signed(width),
                                                     .height = Signed(height),
                                                     .pFallbackStatistics = Whole(pFallbackStatistics),
                                                     .pOutFallbackRes = Whole(pOutFallbackResult)},
                                                    Stepped({width, height, 1}, {16, 16, 1}, {1, 1, 1}));
}

// Splits the plane into a grid of wSize by wSize regions, each divX texels by divY rows, and gives
// each region its own layer of work in the third dimension.
Status MoravelFRCVer2Kernel::SceneChangeHistogram(Device& device, Surface* pFrame, Surface* pHistogram,
                                                  uint32_t wSize) {
  const Plane* pLuma = PlaneOf(pFrame);
  if (!AllPresent({pLuma, PlaneOf(pHistogram)}) || wSize == 0) return Status::Fail;
  // The frame is viewed four bytes to a texel, hence the division by 4. At 1920 x 1080 with wSize
  // 8, a region is 480 / 8 = 60 texels by 135 rows, and the launch is 64 x 128 x 64 items. Both
  // divisions round down, so with wSize 7 the regions span 7 x 68 = 476 of the 480 texels. wSize
  // must not be 0, which the check above ensures.
  const uint32_t divX = BytesWide(*pLuma) / 4 / wSize, divY = pLuma->GetHeight() / wSize;
  return LaunchKernel<ScdHistogramArguments>(
      device, KernelId::ScdHistogram,
      {.pOutHist = Whole(pHistogram), .frame = Seen(pFrame, kRgba8Uint), .divX = divX, .divY = divY, .wSize = wSize},
      Direct({AlignUp(uint64_t{divX}, uint64_t{32}), 128, uint64_t{wSize} * wSize}, {32, 8, 1}));
}

// `groupSize`, `rows` and `gridSize` shape only the launch and are not passed as arguments, so
// they have to agree with what the kernel and the histograms expect.
Status MoravelFRCVer2Kernel::SceneChangeDivergence(Device& device, Surface* pPreviousHistograms,
                                                   Surface* pCurrentHistograms, Surface* pSceneChangeValues,
                                                   Surface* pSceneChangeValuesPrev, Surface* pValueHistory,
                                                   uint32_t groupSize, uint32_t rows, uint32_t gridSize) {
  if (!AllPresent({PlaneOf(pPreviousHistograms), PlaneOf(pCurrentHistograms), PlaneOf(pSceneChangeValues),
                   PlaneOf(pSceneChangeValuesPrev), PlaneOf(pValueHistory)})) {
    return Status::Fail;
  }
  // One group for each grid cell in each row: gridSize 8 and groupSize 32 give 64 x 32 = 2048
  // items across. The first factor is widened to 64 bits, so the product is not cut to 32.
  return LaunchKernel<ScdDivergenceArguments>(
      device, KernelId::ScdDivergence,
      {.pInOutCurrentHists = Whole(pCurrentHistograms),
       .pInOutPreviousHistograms = Whole(pPreviousHistograms),
       .pOutSceneChangeValues = Whole(pSceneChangeValues),
       .pOutSceneChangeValuesPrev = Whole(pSceneChangeValuesPrev),
       .pValueHistoryAndCounter = Whole(pValueHistory)},
      Direct({uint64_t{gridSize} * gridSize * groupSize, rows, 1}, {groupSize, 1, 1}));
}

}  // namespace zyl
