// The kernel of static gamma: YUV to RGB, each channel to a power, and back to NV12. Planes are read and written as
// bytes; an item covers four luma columns of two rows and the two chroma pairs between them.
#pragma once

#include "shaders/kernels/kernel_interface.h"

namespace zyl {

// clang-format off
ZYL_KERNEL_ARGUMENTS(GammaArguments,
    (ReadImage, inImageY), (ReadImage, inImageUV), (GlobalBuffer<float>, yuvToRgb), (GlobalBuffer<float>, rgbToYuv),
    (float, gamma), (WriteImage, outImageY), (WriteImage, outImageUV));
// clang-format on

inline constexpr KernelInterface kGammaKernels[] = {
    {KernelId::Gamma, kArgumentsOf<GammaArguments>, {8, 8, 1}},
};

}  // namespace zyl
