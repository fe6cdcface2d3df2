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

// The info buffer is the eighth argument here but the fourth in FullSearchArguments, where this
// list has the reverse field, so arguments bound for one search do not fit the other. The field
// from the top brings its own width, height and pitch, which lets its size differ from that of the
// field being searched; the other vector fields have only the last triple to go by and so must
// share one layout. The group of 4 x 16 items and the 2304 local bytes are those of the plain
// search.
ZYL_KERNEL_ARGUMENTS(FullSearchWithHistoryArguments,
    (ReadImage, firstImageY), (ReadImage, secondImageY),
    (GlobalBuffer<int16_t>, inOutMotionVectors), (GlobalBuffer<int16_t>, inOutMotionVectorsRev),
    (GlobalBuffer<int16_t>, inMotionVectorsFromTop), (GlobalBuffer<int16_t>, inOutMotionVectorsHist),
    (GlobalBuffer<int16_t>, inOutMotionVectorsHistRev), (GlobalBuffer<uint16_t>, inOutMotionVectorsAddInfo),
    (uint32_t, vectorsFieldFromTopWidth), (uint32_t, vectorsFieldFromTopHeight), (uint32_t, vectorsFieldFromTopPitch),
    (uint32_t, vectorsFieldWidth), (uint32_t, vectorsFieldHeight), (uint32_t, vectorsFieldPitch),
    (uint32_t, isForward), (GlobalBuffer<uint32_t>, pSceneChangeBuffer));

// Two kernels take this list, MedianFilter3x3 and FrcVer2MedianFilter3x3, so a change here has to
// hold for both binaries. One width, height and pitch describe the input and the output alike. The
// result needs buffers of its own: a filter over neighbours that wrote in place would read vectors
// it had already replaced.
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

// The next picture comes before the previous one in each pair, while FrcMergeOcclusionArguments
// has the previous one first. Both are of type ReadImage, so the types do not reveal a swap. The
// output goes to plain buffers, hence an offset and a stride for each plane, all in 32-bit
// elements: at four pixels to an element, a luma row of 1920 pixels is 480 wide. The offsets are
// unsigned and the strides signed.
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

// Both pitches are in bytes although the buffers hold 32-bit elements, so a pitch of 2048 steps
// 512 elements from row to row. Each buffer is followed by its own pitch, with the width and
// height between the two pairs.
ZYL_KERNEL_ARGUMENTS(FrcStaticMaskArguments,
    (ReadImage, pNext), (ReadImage, pPrev), (GlobalBuffer<uint32_t>, pStaticMaskHist), (uint32_t, pitchInBytes),
    (int32_t, width), (int32_t, height), (GlobalBuffer<uint32_t>, pStaticMaskGain), (uint32_t, pitchGainInBytes));

// Here the previous picture comes first, the reverse of FrcStaticMaskArguments and
// FrcInterpolateArguments. The strides count 32-bit elements, so a mask pitch kept in bytes for
// the static mask pass must be divided by four before it can serve here: 2048 becomes 512. Source
// and destination have separate strides, but the only size given is the destination's.
ZYL_KERNEL_ARGUMENTS(FrcMergeOcclusionArguments,
    (ReadImage, pPrev), (ReadImage, pNext), (ReadImage, pForwardV), (ReadImage, pBackwardV),
    (GlobalBuffer<int32_t>, pStaticMaskSrc), (GlobalBuffer<int32_t>, pStaticMaskDst),
    (int32_t, widthOccDst), (int32_t, heightOccDst), (int32_t, strideStaticMaskIn), (int32_t, strideStaticMaskOut),
    (float, staticPixelSize), (float, interpolationCoeff), (int32_t, blockSize), (GlobalBuffer<int32_t>, pFallbackGain));

// Shared by FrcQzBlurSeparate and FrcVer2BlurSeparate, which also declare the same group and local
// memory. The input buffer comes before the output buffer, but the output pitch comes before the
// input pitch; both are int32_t, so an exchange shows up only when the pitches differ. Only the
// output can start at an offset.
ZYL_KERNEL_ARGUMENTS(FrcBlurArguments,
    (GlobalBuffer<uint32_t>, pInput), (GlobalBuffer<uint32_t>, pOutput), (uint32_t, outputOffset),
    (int32_t, widthInt), (int32_t, height), (int32_t, outputPitchInt), (int32_t, inputPitchInt), (float, scaler));

// The seven pitches follow the order of the first seven buffers, from pForward to pBackwardInfo,
// so a vector buffer added to that run needs its pitch added at the matching place. The buffers
// from pFallbackOutput on have no pitch of their own. The last three come after the scalar
// settings, so buffers and numbers cannot be bound as two separate runs.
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
// The global-model estimator. Its search starts from the global motion model of the level and the previous frame's
// field; the coefficients are four floats (see GlobalMotionModel in motion_vectors.h).
ZYL_KERNEL_ARGUMENTS(GlobalModelSearchArguments,
    (ReadImage, firstImageY), (ReadImage, secondImageY),
    (GlobalBuffer<int16_t>, inOutMotionVectors), (GlobalBuffer<float>, globalCoeffs),
    (GlobalBuffer<int16_t>, inOutMotionVectorsHist), (GlobalBuffer<uint16_t>, inOutMotionVectorsAddInfo),
    (uint32_t, vectorsFieldWidth), (uint32_t, vectorsFieldHeight), (uint32_t, vectorsFieldPitch),
    (uint32_t, isForward), (GlobalBuffer<uint32_t>, pSceneChangeBuffer), (uint32_t, isHalfPelOutput),
    (uint32_t, useInitialPredictor));

// The types and order of VectorsScaleArguments with the gain added at the end. It still is a
// description of its own: TakesArguments compares the address of the description and not its
// contents, so a kernel listed with one is refused for the other. The triple ending in 16 measures
// the field of 16 x 16 blocks and the other the field of 8 x 8 blocks; an image of 1920 x 1088 has
// 120 x 68 of the former and 240 x 136 of the latter.
ZYL_KERNEL_ARGUMENTS(VectorsScaleWithGainArguments,
    (ReadImage, firstImage), (ReadImage, secondImage),
    (GlobalBuffer<int16_t>, pInMotionVectors), (GlobalBuffer<uint16_t>, pInVectorsAddInfo),
    (GlobalBuffer<int16_t>, pOutMotionVectors), (GlobalBuffer<uint16_t>, pOutVectorsAddInfo),
    (uint32_t, vectorsFieldWidth), (uint32_t, vectorsFieldHeight), (uint32_t, vectorsFieldPitch),
    (uint32_t, vectorsFieldWidth16), (uint32_t, vectorsFieldHeight16), (uint32_t, vectorsFieldPitch16),
    (uint32_t, inputVectorsGain));

// The kernel has neither a LocalMemory argument nor local bytes in the table below, so its sums
// are built up in the global buffers. The two vector limits and the histogram pitch come back in
// SearchGlobalModelArguments; both passes must be given the same values, or a cell would stand for
// one vector when written and another when read.
ZYL_KERNEL_ARGUMENTS(Build2DHistogramArguments,
    (GlobalBuffer<int16_t>, pInMotionVectors), (GlobalBuffer<uint32_t>, pHistogram),
    (GlobalBuffer<uint32_t>, pSumWeightsGlobalBuf), (uint32_t, maxHorzVector), (uint32_t, maxVertVector),
    (uint32_t, histogramPitch), (uint32_t, vectorsFieldWidth), (uint32_t, vectorsFieldHeight),
    (uint32_t, vectorsFieldPitch));

// Four of the five buffers hold uint32_t, so the element type gives no warning if the histogram,
// the complete buffer, the zero buffer and the weight sum are mixed up; only pTrCoeffs differs.
// The weight sum is the fifth argument here but the third in Build2DHistogramArguments. The pitch
// counts elements: 256 of them are 1024 bytes.
ZYL_KERNEL_ARGUMENTS(SearchGlobalModelArguments,
    (GlobalBuffer<uint32_t>, pHistogram), (GlobalBuffer<uint32_t>, pCompleteBuffer),
    (GlobalBuffer<uint32_t>, pZeroBuffer), (GlobalBuffer<float>, pTrCoeffs), (GlobalBuffer<uint32_t>, pSumWeight),
    (uint32_t, histogramWidth), (uint32_t, histogramHeight), (uint32_t, histogramPitch),
    (uint32_t, maxHorzVector), (uint32_t, maxVertVector));

// No image, vector field or size is passed: the kernel has only the coefficients, the scene-change
// buffer and the level to work with, and its group is a single item.
ZYL_KERNEL_ARGUMENTS(GlobalModelLastLevelArguments,
    (GlobalBuffer<float>, globalCoeffs), (GlobalBuffer<uint32_t>, pSceneChangeBuffer), (uint32_t, level));

// The second converter's passes. Vector images hold one packed vector to an element.
ZYL_KERNEL_ARGUMENTS(FrcStaticGainArguments,
    (ReadImage, pPrev), (ReadImage, pNext), (ReadImage, pPrevNorm), (ReadImage, pNextNorm),
    (ReadImage, pForwardV), (ReadImage, pBackwardV),
    (GlobalBuffer<uint32_t>, pStaticMaskHistory), (uint32_t, pitchInBytes), (int32_t, width), (int32_t, height),
    (GlobalBuffer<uint32_t>, pStaticMaskGain), (uint32_t, pitchGainInBytes), (int32_t, blockSize),
    (float, downscaleRatio));

// The outputs are images, so the offsets and strides that FrcInterpolateArguments needs for its
// buffers fall away. The kernel runs in groups of 256 x 1 items and a launch is made of whole
// groups: at one item to an element, a row of 480 elements takes 512 items, and the width tells
// which 32 lie outside the picture.
ZYL_KERNEL_ARGUMENTS(FrcBlendArguments,
    (ReadImage, pNextBuffer), (ReadImage, pPrevBuffer), (ReadImage, pNextBufferUV), (ReadImage, pPrevBufferUV),
    (WriteImage, pOutput), (WriteImage, pOutputUV), (int32_t, widthOutInInt), (int32_t, heightOut),
    (float, interpolationCoefficient));

// These nine images are also the first nine arguments of FrcInterpolateArguments, in the same
// order. The list ends without a comma because the lists that use it put one after it; a second
// comma would leave an empty entry.
#define ZYL_FRC_VER2_INTERPOLATE_HEAD                                                                            \
    (ReadImage, pNext), (ReadImage, pPrev), (ReadImage, pNextUV), (ReadImage, pPrevUV),                        \
    (ReadImage, pMotionVectorForward), (ReadImage, pMotionVectorBack),                                         \
    (ReadImage, pMotionVectorNext), (ReadImage, pMotionVectorPrev), (ReadImage, pStaticGainMask)
// Differs from the end of FrcInterpolateArguments in three ways: the outputs are write images, one
// x and y offset replaces the offsets and strides of the planes, and there is no
// useBlockOcclusion. An edit here changes the lists of both interpolation kernels below, so both
// binaries must follow it.
#define ZYL_FRC_VER2_INTERPOLATE_TAIL                                                                            \
    (ReadImage, pNextBuffer), (ReadImage, pPrevBuffer), (WriteImage, pOutput), (WriteImage, pOutputUV),       \
    (uint32_t, widthOutInInt), (int32_t, heightOut), (uint32_t, offsetX), (uint32_t, offsetY),                \
    (float, interpolationCoefficient), (float, motionFieldWidthCoef), (float, motionFieldHeightCoef),         \
    (uint32_t, useHistory), (uint32_t, useStatic), (uint32_t, drawDebugSquare), (GlobalBuffer<uint32_t>, fallbackScd)
// Head and tail directly joined make 24 arguments, with pNextBuffer at index 9 counted from 0.
ZYL_KERNEL_ARGUMENTS(FrcInterpolate4x4Arguments, ZYL_FRC_VER2_INTERPOLATE_HEAD, ZYL_FRC_VER2_INTERPOLATE_TAIL);
// The mask comes between head and tail, which moves each argument of the tail one place on:
// pNextBuffer is at index 10 and there are 25 in all. Code that binds by index therefore cannot
// share the tail's positions between the two kernels, though their group size and local memory are
// equal.
ZYL_KERNEL_ARGUMENTS(FrcInterpolateSeparateArguments,
    ZYL_FRC_VER2_INTERPOLATE_HEAD, (ReadImage, pDifficultMask), ZYL_FRC_VER2_INTERPOLATE_TAIL);
#undef ZYL_FRC_VER2_INTERPOLATE_HEAD
#undef ZYL_FRC_VER2_INTERPOLATE_TAIL

// Vectors and their information come as images, so the seven pitches of FrcFallbackArguments are
// gone. The shift is unsigned here and signed there. The mask is written by this kernel and read
// under the same name by FrcInterpolateSeparateArguments, so where one image serves both, this
// pass has to finish before the interpolation starts.
ZYL_KERNEL_ARGUMENTS(FrcVer2FallbackArguments,
    (ReadImage, pForward), (ReadImage, pBackward), (WriteImage, pForwardOut), (WriteImage, pBackwardOut),
    (uint32_t, shiftParameter), (uint32_t, makeFallbackAnalysis),
    (ReadImage, pForwardPrev), (ReadImage, pBackwardPrev), (ReadImage, pForwardPrevPrev),
    (ReadImage, pForwardInfo), (ReadImage, pBackwardInfo), (WriteImage, pDifficultMask),
    (uint32_t, makeBlockAnalysis), (int32_t, width), (int32_t, height), (int32_t, longVectorThresh),
    (int32_t, bigOcclusionThresh), (int32_t, timeCoef), (int32_t, fallbackStrength),
    (GlobalBuffer<int32_t>, pFallbackStatistics), (GlobalBuffer<int32_t>, pFallbackAnalysisAcc),
    (GlobalBuffer<float>, pSceneChangeValue), (GlobalBuffer<int32_t>, pOutFallbackRes));

// The first five arguments match FrcVer2FallbackArguments, but the mask follows at index 5 instead
// of 11, so only those five can be bound by common code. The group is 16 x 16 as well, but this
// kernel declares no local memory where the other declares 2048 bytes.
ZYL_KERNEL_ARGUMENTS(FrcVer2ShiftVectorsArguments,
    (ReadImage, pForward), (ReadImage, pBackward), (WriteImage, pForwardOut), (WriteImage, pBackwardOut),
    (uint32_t, shiftParameter), (WriteImage, pDifficultMask), (uint32_t, makeBlockAnalysis),
    (int32_t, width), (int32_t, height),
    (GlobalBuffer<int32_t>, pFallbackStatistics), (GlobalBuffer<int32_t>, pOutFallbackRes));

// The output comes first here, ahead of the image it is made from, unlike in the converter's
// passes above.
ZYL_KERNEL_ARGUMENTS(ScdHistogramArguments,
    (GlobalBuffer<uint32_t>, pOutHist), (ReadImage, frame), (uint32_t, divX), (uint32_t, divY), (uint32_t, wSize));

// Current histograms are uint32_t and previous ones float, so the two buffers cannot simply trade
// places from one frame to the next: the bits of the count 1 read as a float are about 1.4e-45. No
// size is passed, so the caller and the kernel have to agree on the buffers' sizes beforehand.
ZYL_KERNEL_ARGUMENTS(ScdDivergenceArguments,
    (GlobalBuffer<uint32_t>, pInOutCurrentHists), (GlobalBuffer<float>, pInOutPreviousHistograms),
    (GlobalBuffer<uint32_t>, pOutSceneChangeValues), (GlobalBuffer<uint32_t>, pOutSceneChangeValuesPrev),
    (GlobalBuffer<float>, pValueHistoryAndCounter));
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
    {KernelId::FrcVer2FullSearch16x16AdvWithHistory, kArgumentsOf<GlobalModelSearchArguments>, {4, 16, 1}, 2644},
    {KernelId::FrcVer2MedianFilter3x3, kArgumentsOf<MedianFilterArguments>, {16, 4, 1}, 648},
    {KernelId::FrcVer2VectorsScale16to8Adv, kArgumentsOf<VectorsScaleWithGainArguments>, {8, 8, 4}, 7168},
    {KernelId::SearchGlobalMotionModelSimple, kArgumentsOf<SearchGlobalModelArguments>, {16, 16, 1}, 1028},
    {KernelId::GlobalModelCoeffsLastLevel, kArgumentsOf<GlobalModelLastLevelArguments>, {1, 1, 1}, 0},
    {KernelId::Build2DHistogram, kArgumentsOf<Build2DHistogramArguments>, {16, 8, 1}, 0},
    {KernelId::FrcVer2BlurSeparate, kArgumentsOf<FrcBlurArguments>, {64, 4, 1}, 3072},
    {KernelId::FrcVer2CalculateStaticGain, kArgumentsOf<FrcStaticGainArguments>, {8, 8, 1}, 1024},
    {KernelId::FrcVer2Fallback, kArgumentsOf<FrcVer2FallbackArguments>, {16, 16, 1}, 2048},
    {KernelId::FrcVer2ShiftVectors, kArgumentsOf<FrcVer2ShiftVectorsArguments>, {16, 16, 1}, 0},
    {KernelId::FrcVer2Blend, kArgumentsOf<FrcBlendArguments>, {256, 1, 1}, 0},
    {KernelId::FrcVer2McInterpolate4x4, kArgumentsOf<FrcInterpolate4x4Arguments>, {8, 8, 1}, 1408},
    {KernelId::FrcVer2McInterpolateSeparate, kArgumentsOf<FrcInterpolateSeparateArguments>, {8, 8, 1}, 1408},
    {KernelId::ScdDivergence, kArgumentsOf<ScdDivergenceArguments>, {256, 1, 1}, 4112},
    {KernelId::ScdHistogram, kArgumentsOf<ScdHistogramArguments>, {32, 8, 1}, 10240},
};

}  // namespace zyl
