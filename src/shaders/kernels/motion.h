// The kernels of the full-search motion estimator and of the motion-compensated frame-rate converter. Vector fields
// and their side information are laid out as motion_vectors.h says; luma images show four pixels to an element.
// Pitches and widths count 32-bit elements unless a name says bytes.
#pragma once

#include "shaders/kernels/kernel_interface.h"

namespace zyl {

// clang-format off

// A work group of 4 x 16 items to each 16 x 16 block; the field holds the search's prediction and takes its result.
ZYL_KERNEL_ARGUMENTS(FullSearchArguments,
    (ReadImage, firstImageY), (ReadImage, secondImageY),
    (GlobalBuffer<int16_t>, inOutMotionVectors), (GlobalBuffer<uint16_t>, inOutMotionVectorsAddInfo),
    (uint32_t, vectorsFieldWidth), (uint32_t, vectorsFieldHeight), (uint32_t, vectorsFieldPitch));

ZYL_KERNEL_ARGUMENTS(FullSearchWithHistoryArguments,
    (ReadImage, firstImageY), (ReadImage, secondImageY),
    (GlobalBuffer<int16_t>, inOutMotionVectors), (GlobalBuffer<int16_t>, inOutMotionVectorsRev),
    (GlobalBuffer<int16_t>, inMotionVectorsFromTop), (GlobalBuffer<int16_t>, inOutMotionVectorsHist),
    (GlobalBuffer<int16_t>, inOutMotionVectorsHistRev), (GlobalBuffer<uint16_t>, inOutMotionVectorsAddInfo),
    (uint32_t, vectorsFieldFromTopWidth), (uint32_t, vectorsFieldFromTopHeight), (uint32_t, vectorsFieldFromTopPitch),
    (uint32_t, vectorsFieldWidth), (uint32_t, vectorsFieldHeight), (uint32_t, vectorsFieldPitch),
    (uint32_t, isForward), (GlobalBuffer<uint32_t>, pSceneChangeBuffer));

ZYL_KERNEL_ARGUMENTS(MedianFilterArguments,
    (GlobalBuffer<int16_t>, inMotionVectors), (GlobalBuffer<uint16_t>, inVectorsAddInfo),
    (GlobalBuffer<int16_t>, outMotionVectors), (GlobalBuffer<uint16_t>, outVectorsAddInfo),
    (uint32_t, vectorsFieldWidth), (uint32_t, vectorsFieldHeight), (uint32_t, vectorsFieldPitch));

// From a field of 16 x 16 blocks to the field of 8 x 8 blocks over the same image, in half pixels of it.
ZYL_KERNEL_ARGUMENTS(VectorsScaleArguments,
    (ReadImage, firstImage), (ReadImage, secondImage),
    (GlobalBuffer<int16_t>, inMotionVectors), (GlobalBuffer<uint16_t>, inVectorsAddInfo),
    (GlobalBuffer<int16_t>, outMotionVectors), (GlobalBuffer<uint16_t>, outVectorsAddInfo),
    (uint32_t, vectorsFieldWidth), (uint32_t, vectorsFieldHeight), (uint32_t, vectorsFieldPitch),
    (uint32_t, vectorsFieldWidth16), (uint32_t, vectorsFieldHeight16), (uint32_t, vectorsFieldPitch16));

// The converter's passes.
ZYL_KERNEL_ARGUMENTS(FrcShiftVectorsArguments,
    (GlobalBuffer<int32_t>, pForwardIn), (GlobalBuffer<int32_t>, pBackwardIn),
    (GlobalBuffer<int32_t>, pForwardOut), (GlobalBuffer<int32_t>, pBackwardOut),
    (int32_t, width), (int32_t, height), (int32_t, picthForwardIn), (int32_t, picthBackwardIn),
    (int32_t, picthForwardOut), (int32_t, picthBackwardOut), (int32_t, constNormShift), (float, scale));

ZYL_KERNEL_ARGUMENTS(FrcInterpolateArguments,
    (ReadImage, pNext), (ReadImage, pPrev), (ReadImage, pNextUV), (ReadImage, pPrevUV),
    (ReadImage, pMotionVectorForward), (ReadImage, pMotionVectorBack),
    (ReadImage, pMotionVectorNext), (ReadImage, pMotionVectorPrev), (ReadImage, pStaticGainMask),
    (ReadImage, pNextBuffer), (ReadImage, pPrevBuffer),
    (GlobalBuffer<uint32_t>, pOutput), (GlobalBuffer<uint32_t>, pOutputUV),
    (uint32_t, widthOutInInt), (int32_t, heightOut), (uint32_t, offsetOutYInInt), (uint32_t, offsetOutUVInInt),
    (int32_t, strideOutYInInt), (int32_t, strideOutUVInInt), (float, interpolationCoefficient),
    (float, motionFieldWidthCoef), (float, motionFieldHeightCoef),
    (uint32_t, useHistory), (uint32_t, useStatic), (uint32_t, useBlockOcclusion), (uint32_t, drawDebugSquare),
    (GlobalBuffer<uint32_t>, fallbackScd));

ZYL_KERNEL_ARGUMENTS(FrcStaticMaskArguments,
    (ReadImage, pNext), (ReadImage, pPrev), (GlobalBuffer<uint32_t>, pStaticMaskHist), (uint32_t, pitchInBytes),
    (int32_t, width), (int32_t, height), (GlobalBuffer<uint32_t>, pStaticMaskGain), (uint32_t, pitchGainInBytes));

ZYL_KERNEL_ARGUMENTS(FrcMergeOcclusionArguments,
    (ReadImage, pPrev), (ReadImage, pNext), (ReadImage, pForwardV), (ReadImage, pBackwardV),
    (GlobalBuffer<int32_t>, pStaticMaskSrc), (GlobalBuffer<int32_t>, pStaticMaskDst),
    (int32_t, widthOccDst), (int32_t, heightOccDst), (int32_t, strideStaticMaskIn), (int32_t, strideStaticMaskOut),
    (float, staticPixelSize), (float, interpolationCoeff), (int32_t, blockSize), (GlobalBuffer<int32_t>, pFallbackGain));

ZYL_KERNEL_ARGUMENTS(FrcBlurArguments,
    (GlobalBuffer<uint32_t>, pInput), (GlobalBuffer<uint32_t>, pOutput), (uint32_t, outputOffset),
    (int32_t, widthInt), (int32_t, height), (int32_t, outputPitchInt), (int32_t, inputPitchInt), (float, scaler));

ZYL_KERNEL_ARGUMENTS(FrcFallbackArguments,
    (GlobalBuffer<int32_t>, pForward), (GlobalBuffer<int32_t>, pBackward),
    (GlobalBuffer<int32_t>, pForwardOut), (GlobalBuffer<int32_t>, pBackwardOut), (GlobalBuffer<int32_t>, pForwardPrev),
    (GlobalBuffer<int32_t>, pForwardInfo), (GlobalBuffer<int32_t>, pBackwardInfo),
    (GlobalBuffer<int32_t>, pFallbackOutput), (GlobalBuffer<int32_t>, pFallbackStatistics),
    (int32_t, width), (int32_t, height), (int32_t, picthForward), (int32_t, picthBackward),
    (int32_t, picthForwardOut), (int32_t, picthBackwardOut), (int32_t, picthForwardPrev),
    (int32_t, picthForwardInfo), (int32_t, picthBackwardInfo),
    (int32_t, longVectorThresh), (int32_t, bigOcclusionThresh), (int32_t, shiftParameter), (int32_t, unpackShift),
    (float, scale), (int32_t, timeCoef), (int32_t, fallbackStrength),
    (GlobalBuffer<int32_t>, pFallbackAnalysisAcc), (GlobalBuffer<float>, pSceneChangeValue),
    (GlobalBuffer<int32_t>, pOutFallbackRes));
// clang-format on

inline constexpr KernelInterface kMotionKernels[] = {
    {KernelId::FullSearch16x16, kArgumentsOf<FullSearchArguments>, {4, 16, 1}, 2304},
    {KernelId::FullSearch16x16AdvWithHistory, kArgumentsOf<FullSearchWithHistoryArguments>, {4, 16, 1}, 2304},
    {KernelId::MedianFilter3x3, kArgumentsOf<MedianFilterArguments>, {16, 4, 1}, 648},
    {KernelId::VectorsScale16to8, kArgumentsOf<VectorsScaleArguments>, {8, 8, 1}, 0},
    {KernelId::VectorsScale16to8Adv, kArgumentsOf<VectorsScaleArguments>, {8, 8, 4}, 7168},
    {KernelId::FrcQzShiftVectors, kArgumentsOf<FrcShiftVectorsArguments>, {64, 4, 1}, 0},
    {KernelId::FrcQzMcInterpolateLinear, kArgumentsOf<FrcInterpolateArguments>, {8, 8, 1}, 512},
    {KernelId::FrcQzCalcStaticMask, kArgumentsOf<FrcStaticMaskArguments>, {8, 8, 1}, 0},
    {KernelId::FrcQzMergeOcclusionMasks, kArgumentsOf<FrcMergeOcclusionArguments>, {64, 4, 1}, 1280},
    {KernelId::FrcQzBlurSeparate, kArgumentsOf<FrcBlurArguments>, {64, 4, 1}, 3072},
    {KernelId::FrcQzFallback, kArgumentsOf<FrcFallbackArguments>, {16, 16, 1}, 1024},
};

}  // namespace zyl
