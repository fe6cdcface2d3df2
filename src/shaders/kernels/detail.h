// The kernels of detail enhancement. An image texel holds four luma pixels; `width` counts texels and `height` rows.
// The LoG image holds each pixel's high-pass response in units of kDetailResponseRange levels.
#pragma once

#include "shaders/kernels/kernel_interface.h"

namespace zyl {

// The levels of luma that the signed LoG image spans either way.
inline constexpr float kDetailResponseRange = 64;

// The enhancement's four parameters, as the filter works them out.
struct DetailParameters {
  float zeroCrossing;   // responses below this share of the full range are noise, and are left alone
  float edgeStrength;   // the share of the full range above which a local range counts as a strong edge
  float overshootGain;  // how far beyond the local range a pixel may be pushed, as a share of that range
  float gain;
};

// clang-format off
ZYL_KERNEL_ARGUMENTS(DetailLogAndRangeArguments,
    (ReadImage, source), (WriteImage, log), (WriteImage, maximum), (WriteImage, minimum),
    (uint32_t, width), (uint32_t, height));

// `weights` holds the 11 x 11 kernel, row by row.
ZYL_KERNEL_ARGUMENTS(DetailLogAndRange11x11Arguments,
    (ReadImage, source), (WriteImage, log), (WriteImage, maximum), (WriteImage, minimum),
    (ConstantArray<float>, weights), (uint32_t, width), (uint32_t, height));

ZYL_KERNEL_ARGUMENTS(DetailEnhancementArguments,
    (ReadImage, source), (ReadImage, log), (ReadImage, maximum), (ReadImage, minimum), (WriteImage, dest),
    (DetailParameters, parameters), (uint32_t, width), (uint32_t, height));
// clang-format on

inline constexpr KernelInterface kDetailKernels[] = {
    {KernelId::DeCalculateLogAndRange, kArgumentsOf<DetailLogAndRangeArguments>},
    {KernelId::DeCalculateLogAndRange11x11, kArgumentsOf<DetailLogAndRange11x11Arguments>},
    {KernelId::DeEnhancement, kArgumentsOf<DetailEnhancementArguments>},
    {KernelId::DeCalculateLogAndRange11x11Sd, kArgumentsOf<DetailLogAndRange11x11Arguments>},
};

}  // namespace zyl
