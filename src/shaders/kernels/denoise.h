// The kernels of the recursive noise reducer. `rect` ends with the source's width in bytes and its lines, and a work
// item filters one texel of four samples. The source's weight is `slope` * change + `offset`, and at least `least`.
#pragma once

#include "shaders/kernels/kernel_interface.h"

namespace zyl {

// clang-format off
// Line y of the source is row firstLine + y * lineStep of its image; the other images have only those lines.
ZYL_KERNEL_ARGUMENTS(FieldDenoiseArguments,
    (ReadImage, reference), (ReadImage, source), (WriteImage, output), (Int4, rect),
    (float, slope), (float, offset), (float, least), (int32_t, firstLine), (int32_t, lineStep));

// Leaves the result as the next reference too.
ZYL_KERNEL_ARGUMENTS(DenoiseArguments,
    (ReadImage, reference), (ReadImage, source), (WriteImage, nextReference), (WriteImage, output), (Int4, rect),
    (float, slope), (float, offset), (float, least));
// clang-format on

inline constexpr KernelInterface kDenoiseKernels[] = {
    {KernelId::FieldDenoise, kArgumentsOf<FieldDenoiseArguments>},
    {KernelId::Denoise, kArgumentsOf<DenoiseArguments>},
};

}  // namespace zyl
