// The kernels of the combined false-contour and mosquito-noise remover. They work on a quarter-resolution picture:
// each map cell and quarter pixel stands for a block of 4 x 4 luma pixels, and an image texel holds four pixels in a
// row, so a texel column is a quarter column. Maps hold one word per cell, `mapPitch` cells to a row.
#pragma once

#include "shaders/kernels/kernel_interface.h"

namespace zyl {

// Map cells count from 0 to this.
inline constexpr uint32_t kFcMapOne = 255;

// clang-format off
// `pQuater` holds the sum of each block's sixteen pixels. `sliderValue` is the false-contour strength, 0 to 100.
ZYL_KERNEL_ARGUMENTS(FcDetectArguments,
    (ReadImage, inputImage), (GlobalBuffer<uint32_t>, pFCMap), (GlobalBuffer<uint32_t>, pMNRMap),
    (GlobalBuffer<uint16_t>, pQuater), (uint32_t, mapPitch), (uint32_t, outputPitchY), (uint32_t, sliderValue));

// The alpha map carries each cell's mosquito-noise measure from frame to frame; the delta map is its share of the
// smoothing, by `pDiffCoef` at the mosquito-noise strength (0 to 100).
ZYL_KERNEL_ARGUMENTS(FcMapBlurArguments,
    (GlobalBuffer<uint32_t>, pInFCMap), (GlobalBuffer<uint32_t>, pInMNRMap), (GlobalBuffer<uint32_t>, pOutFCMap),
    (GlobalBuffer<uint32_t>, pAlphaMNRMap), (GlobalBuffer<float>, pDeltaMNRMap), (ConstantArray<float>, pDiffCoef),
    (uint32_t, mapWidth), (uint32_t, mapHeight), (uint32_t, mapPitch), (uint32_t, mnrSliderValue));

// `pOut` takes the smoothed quarter picture in levels, as f32.
ZYL_KERNEL_ARGUMENTS(FcBlpfArguments,
    (GlobalBuffer<uint16_t>, pIn), (GlobalBuffer<float>, pOut), (GlobalBuffer<uint32_t>, pMap),
    (uint32_t, width), (uint32_t, height), (uint32_t, stride), (uint32_t, mapStride), (uint32_t, stride0));

// `strength` is the false-contour strength from 0 to 1.
ZYL_KERNEL_ARGUMENTS(FcUpscaleAndMnrArguments,
    (ReadImage, inputImage), (ReadImage, inScaled), (WriteImage, outputImage), (ConstantArray<float>, pDitheringBuf),
    (GlobalBuffer<uint32_t>, pFCMap), (GlobalBuffer<uint32_t>, pAlphaMNRMap), (GlobalBuffer<float>, pDeltaMNRMap),
    (uint32_t, mapStride), (float, strength));
// clang-format on

inline constexpr KernelInterface kFalseContourKernels[] = {
    {KernelId::Detect, kArgumentsOf<FcDetectArguments>},
    {KernelId::MapBlur, kArgumentsOf<FcMapBlurArguments>},
    {KernelId::Blpf, kArgumentsOf<FcBlpfArguments>},
    {KernelId::UpscaleAndMnr, kArgumentsOf<FcUpscaleAndMnrArguments>},
};

}  // namespace zyl
