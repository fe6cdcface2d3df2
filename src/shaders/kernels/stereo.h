// The kernels that make one picture of two views. A work item writes one pixel.
#pragma once

#include "shaders/kernels/kernel_interface.h"

namespace zyl {

// clang-format off
ZYL_KERNEL_ARGUMENTS(AnaglyphArguments,
    (ReadImage, left), (ReadImage, right), (WriteImage, output),
    (int32_t, leftX), (int32_t, leftY), (int32_t, rightX), (int32_t, rightY), (int32_t, outputX), (int32_t, outputY));

// The views take turns: a column or a row further on is its number of turns later, and one more if its skew is not 0.
ZYL_KERNEL_ARGUMENTS(ComposeViewsArguments,
    (ReadImage, left), (ReadImage, right), (WriteImage, output),
    (uint32_t, columnTurns), (uint32_t, rowSkew), (uint32_t, rowTurns), (uint32_t, columnSkew),
    (int32_t, leftX), (int32_t, leftY), (int32_t, rightX), (int32_t, rightY), (int32_t, outputX), (int32_t, outputY));
// clang-format on

inline constexpr KernelInterface kStereoKernels[] = {
    {KernelId::Anaglyph, kArgumentsOf<AnaglyphArguments>},
    {KernelId::ComposeViews, kArgumentsOf<ComposeViewsArguments>},
};

}  // namespace zyl
