// The kernels that adjust brightness, contrast, hue and saturation while they scale. Positions and sizes count texels,
// the hue is in degrees, and a work item writes one texel.
#pragma once

#include "shaders/kernels/kernel_interface.h"

namespace zyl {

// clang-format off
ZYL_KERNEL_ARGUMENTS(ProcAmpYArguments,
    (FilteredImage, source), (WriteImage, dest), (float, brightness), (float, contrast),
    (int32_t, destX), (int32_t, destY), (int32_t, sourceX), (int32_t, sourceY),
    (int32_t, destWidth), (int32_t, destHeight), (int32_t, sourceWidth), (int32_t, sourceHeight),
    (uint32_t, planeWidth), (uint32_t, planeHeight), (uint32_t, reserved));

ZYL_KERNEL_ARGUMENTS(ProcAmpUvArguments,
    (FilteredImage, source), (WriteImage, dest), (float, hue), (float, contrast), (float, saturation),
    (int32_t, destX), (int32_t, destY), (int32_t, sourceX), (int32_t, sourceY),
    (int32_t, destWidth), (int32_t, destHeight), (int32_t, sourceWidth), (int32_t, sourceHeight),
    (uint32_t, planeWidth), (uint32_t, planeHeight), (uint32_t, reserved));

ZYL_KERNEL_ARGUMENTS(ProcAmpYuy2Arguments,
    (FilteredImage, source), (WriteImage, dest),
    (float, hue), (float, contrast), (float, saturation), (float, brightness),
    (int32_t, destX), (int32_t, destY), (int32_t, sourceX), (int32_t, sourceY),
    (int32_t, destWidth), (int32_t, destHeight), (int32_t, sourceWidth), (int32_t, sourceHeight),
    (uint32_t, isUyvy), (uint32_t, planeWidth), (uint32_t, planeHeight), (uint32_t, reserved));
// clang-format on

inline constexpr KernelInterface kProcAmpKernels[] = {
    {KernelId::ProcAmpY, kArgumentsOf<ProcAmpYArguments>},
    {KernelId::ProcAmpUv, kArgumentsOf<ProcAmpUvArguments>},
    {KernelId::ProcAmpYuy2, kArgumentsOf<ProcAmpYuy2Arguments>},
};

}  // namespace zyl
