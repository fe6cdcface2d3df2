// The kernels that make a frame of one field. Each image is a whole frame: line y of the field of parity p is its row
// y * lineStep + (interleaved ? p : 0). A work item passes one line on and makes the missing line of the same number.
//
// `rect` is the left and top of the work in texels and field lines, then its width in texels and its height in frame
// rows; `destX` and `destY` say where its corner goes. A history has the lines of one field, and a byte for each of a
// line's bytes.
#pragma once

#include "shaders/kernels/kernel_interface.h"

namespace zyl {

// clang-format off
ZYL_KERNEL_ARGUMENTS(BobDeintArguments,
    (ReadImage, current), (WriteImage, output), (Int4, rect),
    (uint32_t, bottomField), (uint32_t, interleaved), (uint32_t, lineStep), (int32_t, destX), (int32_t, destY));

ZYL_KERNEL_ARGUMENTS(AdaptiveDeintArguments,
    (ReadImage, previous), (ReadImage, current), (WriteImage, output), (Int4, rect), (int32_t, destX), (int32_t, destY),
    (uint32_t, bottomField), (uint32_t, interleaved), (uint32_t, lineStep));

// The histories are those that the last field left, the field before it left, and this one leaves.
ZYL_KERNEL_ARGUMENTS(MotionDeintArguments,
    (ReadImage, previous), (ReadImage, current), (ReadImage, next),
    (ReadImage, lastHistory), (ReadImage, olderHistory), (WriteImage, newHistory), (WriteImage, output), (Int4, rect),
    (uint32_t, bottomField), (uint32_t, interleaved), (uint32_t, lineStep), (int32_t, destX), (int32_t, destY));

// The fields are always luma; the histories may be those of the chroma.
ZYL_KERNEL_ARGUMENTS(MotionMapArguments,
    (ReadImage, previous), (ReadImage, current), (ReadImage, next),
    (ReadImage, lastHistory), (ReadImage, olderHistory), (WriteImage, newHistory), (Int4, rect),
    (uint32_t, bottomField), (uint32_t, interleaved), (uint32_t, lineStep));
// clang-format on

// A work item of the directional kernel makes this many samples, however many texels hold them.
inline constexpr int kDirectionalSamplesPerItem = 4;

inline constexpr KernelInterface kDeinterlaceKernels[] = {
    {KernelId::BobDeint, kArgumentsOf<BobDeintArguments>},
    {KernelId::Ma1Deint, kArgumentsOf<AdaptiveDeintArguments>},
    {KernelId::Ma2Deint, kArgumentsOf<MotionDeintArguments>},
    {KernelId::Ma2UvDeint, kArgumentsOf<MotionDeintArguments>},
    {KernelId::Caf7YDeint, kArgumentsOf<MotionDeintArguments>},
    {KernelId::UpdateMotionMap, kArgumentsOf<MotionMapArguments>},
};

}  // namespace zyl
