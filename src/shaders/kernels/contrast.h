// The kernel of dynamic contrast: a 256-bin luma histogram becomes a table of 256 levels, equalised within the low and
// high levels with the count of each bin clipped, and smoothed from frame to frame in its state.
#pragma once

#include "shaders/kernels/kernel_interface.h"

namespace zyl {

// `histogram` holds counts, `lut` and `state` one float a level; `statistics` receives the clipped pixels and the
// frames smoothed so far. `firstRun` takes the new table at once.
// clang-format off
ZYL_KERNEL_ARGUMENTS(GenerateDcLutArguments,
    (ReadImage, histogram), (WriteImage, lut), (WriteImage, state), (WriteImage, statistics), (uint32_t, pixelCount),
    (uint32_t, clipCount), (int32_t, lowLevel), (int32_t, highLevel), (uint32_t, firstRun));
// clang-format on

inline constexpr KernelInterface kContrastKernels[] = {
    {KernelId::GenerateDcLut, kArgumentsOf<GenerateDcLutArguments>, {256, 1, 1}},
};

}  // namespace zyl
