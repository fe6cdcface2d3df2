// The kernels of image stabilisation's border fill: one frame warped by its affine transform, the border that the warp
// uncovers filled from the frame's own trusted area. Positions and sizes count pixels of the plane; the transform
// measures from the picture's centre in picture widths. A work item writes one pixel.
#pragma once

#include "shaders/kernels/kernel_interface.h"

namespace zyl {

// clang-format off
// `rect` is what is written; `inner` is the rectangle less the borders, the area of the frame that is trusted; the
// items start at column `left`.
ZYL_KERNEL_ARGUMENTS(WarpFuseArguments,
    (ReadImage, input), (WriteImage, output), (Float4, matrix), (Float2, translation), (Float2, size),
    (ReadImage, filterTable), (Float4, rect), (Float4, inner), (float, left));
// clang-format on

inline constexpr KernelInterface kWarpFuseKernels[] = {
    {KernelId::WarpFuseY, kArgumentsOf<WarpFuseArguments>},
    {KernelId::WarpFuseUv, kArgumentsOf<WarpFuseArguments>},
};

}  // namespace zyl
