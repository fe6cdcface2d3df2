// The kernels that scale: polyphase, edge-directed, and by halves for a pyramid.
#pragma once

#include "shaders/kernels/kernel_interface.h"
#include "shaders/scaler_constants.h"

namespace zyl {

// The phases of the scalers' coefficient tables. The fine ones serve the 4 x 4 scalers.
inline constexpr int kCoarsePhases = 32;
inline constexpr int kFinePhases = 128;

// clang-format off
// Areas are {left, top, width, height}. An item makes `rowsPerThread` pixels of one column.
ZYL_KERNEL_ARGUMENTS(PolyphaseLumaArguments,
    (ReadImage, source), (GlobalBuffer<float>, horizontal), (GlobalBuffer<float>, vertical),
    (Int4, sourceArea), (Int4, destArea), (Float2, ratio), (int32_t, taps), (int32_t, rowsPerThread), (float, rowSpan),
    (LocalMemory, rows), (WriteImage, dest), (uint32_t, flip), (int32_t, destWidth), (int32_t, destHeight));

// A siting is where a chroma sample lies between its two luma samples: 0 on the first, 0.5 halfway.
ZYL_KERNEL_ARGUMENTS(PolyphaseChromaArguments,
    (ReadImage, source), (GlobalBuffer<float>, horizontal), (GlobalBuffer<float>, vertical),
    (Int4, sourceArea), (Int4, destArea), (Float2, ratio), (int32_t, taps), (int32_t, rowsPerThread), (float, rowSpan),
    (LocalMemory, rows), (WriteImage, dest), (Float2, destSiting), (Float2, sourceSiting),
    (uint32_t, flip), (int32_t, destWidth), (int32_t, destHeight));

ZYL_KERNEL_ARGUMENTS(P010PolyphaseArguments,
    (ReadImage, luma), (FilteredImage, chroma), (WriteImage, dest),
    (GlobalBuffer<float>, coefficients), (GlobalBuffer<float>, matrix),
    (Int4, sourceArea), (Int4, destArea), (Float2, ratio), (LocalMemory, rows), (int32_t, rowsPerThread), (float, rowSpan),
    (float, valueScale), (int32_t, widthFits), (int32_t, heightFits), (int32_t, destWidth), (int32_t, destHeight),
    (uint32_t, flip), (Float2, chromaOffset));

// Rectangles are {left, top, right, bottom}. An item doubles four texels of one row downwards; both kernels write the
// result transposed. An edge must be `minContrast` levels high and `minAdvantage` times smoother along its direction.
ZYL_KERNEL_ARGUMENTS(DirectionalVerticalArguments,
    (ReadImage, source), (Int4, sourceRect), (Int4, doubledRect), (float, minContrast), (float, minAdvantage),
    (WriteImage, transposed));

// With `demo` the left half of the picture follows no edges.
ZYL_KERNEL_ARGUMENTS(DirectionalHorizontalArguments,
    (ReadImage, transposed), (FilteredImage, chroma), (GlobalBuffer<float>, matrix),
    (Int4, sourceRect), (Int4, doubledRect), (float, inverseGamma), (float, minContrast), (float, minAdvantage),
    (float, reserved), (int32_t, destShift), (WriteImage, dest), (float, demo));

// Four pixels to a word on both sides.
ZYL_KERNEL_ARGUMENTS(PyramidScaleArguments,
    (ReadImage, source), (GlobalBuffer<uint32_t>, dest), (uint32_t, destPitch));
// clang-format on

inline constexpr KernelInterface kScalingKernels[] = {
    {KernelId::PolyphaseFilterY, kArgumentsOf<PolyphaseLumaArguments>},
    {KernelId::PolyphaseFilterUv, kArgumentsOf<PolyphaseChromaArguments>},
    {KernelId::P010PolyphaseCsc44, kArgumentsOf<P010PolyphaseArguments>},
    {KernelId::DirVertScale, kArgumentsOf<DirectionalVerticalArguments>},
    {KernelId::DirHorzScaleCsc, kArgumentsOf<DirectionalHorizontalArguments>},
    {KernelId::PyramidScale, kArgumentsOf<PyramidScaleArguments>},
};

}  // namespace zyl
