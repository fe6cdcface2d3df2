// The kernels behind the compute runtime's copy and fill commands. Buffer offsets, sizes and pitches count words.
#pragma once

#include "shaders/kernels/kernel_interface.h"

namespace zyl {

// clang-format off
ZYL_KERNEL_ARGUMENTS(CopyImageArguments,
    (ReadImage, source), (WriteImage, dest), (Int2, sourceOrigin), (Int2, destOrigin), (Uint2, region));

ZYL_KERNEL_ARGUMENTS(CopyBufferArguments,
    (GlobalBuffer<uint32_t>, source), (GlobalBuffer<uint32_t>, dest),
    (uint32_t, sourceOffset), (uint32_t, destOffset), (uint32_t, size));

ZYL_KERNEL_ARGUMENTS(CopyBufferRectArguments,
    (GlobalBuffer<uint32_t>, source), (GlobalBuffer<uint32_t>, dest), (Uint2, sourceOrigin), (Uint2, destOrigin),
    (Uint2, region), (uint32_t, sourcePitch), (uint32_t, destPitch));

// In both, `realGlobalSize` is the rectangle before it was rounded up to groups; the flat side packs its rows.
ZYL_KERNEL_ARGUMENTS(CopyRectToBufferArguments,
    (GlobalBuffer<uint32_t>, source), (GlobalBuffer<uint32_t>, dest), (uint32_t, destOffset), (Uint2, sourceOrigin),
    (uint32_t, sourcePitch), (Uint2, realGlobalSize));
ZYL_KERNEL_ARGUMENTS(CopyBufferToRectArguments,
    (GlobalBuffer<uint32_t>, source), (GlobalBuffer<uint32_t>, dest), (uint32_t, sourceOffset), (Uint2, destOrigin),
    (uint32_t, destPitch), (Uint2, realGlobalSize));

// The rectangle starts at the launch's global offset.
ZYL_KERNEL_ARGUMENTS(FillImageFloatArguments, (WriteImage, dest), (Uint2, end), (Float4, color));
ZYL_KERNEL_ARGUMENTS(FillImageIntArguments, (WriteImage, dest), (Uint2, end), (Int4, color));
ZYL_KERNEL_ARGUMENTS(FillImageUintArguments, (WriteImage, dest), (Uint2, end), (Uint4, color));

// These count elements of their buffers. A work item writes the pattern once.
ZYL_KERNEL_ARGUMENTS(FillBufferUcharArguments,
    (GlobalBuffer<uint8_t>, dest), (ConstantArray<uint8_t>, pattern),
    (uint32_t, offset), (uint32_t, patternSize), (uint32_t, size));
ZYL_KERNEL_ARGUMENTS(FillBufferUintArguments,
    (GlobalBuffer<uint32_t>, dest), (ConstantArray<uint32_t>, pattern),
    (uint32_t, offset), (uint32_t, patternSize), (uint32_t, size));
// clang-format on

inline constexpr KernelInterface kUtilityKernels[] = {
    {KernelId::CopyImage, kArgumentsOf<CopyImageArguments>},
    {KernelId::CopyBuffer, kArgumentsOf<CopyBufferArguments>},
    {KernelId::CopyBufferRect, kArgumentsOf<CopyBufferRectArguments>},
    {KernelId::CopyBufferRectToBuffer, kArgumentsOf<CopyRectToBufferArguments>},
    {KernelId::CopyBufferToBufferRect, kArgumentsOf<CopyBufferToRectArguments>},
    {KernelId::FillImageFloat, kArgumentsOf<FillImageFloatArguments>},
    {KernelId::FillImageInt, kArgumentsOf<FillImageIntArguments>},
    {KernelId::FillImageUint, kArgumentsOf<FillImageUintArguments>},
    {KernelId::FillBufferUchar, kArgumentsOf<FillBufferUcharArguments>},
    {KernelId::FillBufferUint, kArgumentsOf<FillBufferUintArguments>},
};

}  // namespace zyl
