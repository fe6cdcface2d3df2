// The kernel that measures fields for pull-down detection.
#pragma once

#include "shaders/kernels/kernel_interface.h"

namespace zyl {

// What the kernel adds its findings to.
struct CadenceSums {
  uint32_t differencePeak;
  uint32_t differenceCount;
  uint32_t waveSum;
};

// The images are the luma of the frames that hold three consecutive fields, four samples to an element. The first and
// the third field are compared for a repeat, the second and the third for combing. `bottomField` is the first's parity.
// clang-format off
ZYL_KERNEL_ARGUMENTS(CalcDiffAndWaveArguments,
    (ReadImage, first), (ReadImage, second), (ReadImage, third), (uint32_t, width), (uint32_t, fieldHeight),
    (uint32_t, bottomField), (GlobalBuffer<uint32_t>, sums));
// clang-format on

inline constexpr KernelInterface kCadenceKernels[] = {
    {KernelId::CalcDiffAndWave, kArgumentsOf<CalcDiffAndWaveArguments>},
};

}  // namespace zyl
