// The kernels of the compute blit: bilinear copies, and conversions between YUV layouts and to RGB.
#pragma once

#include "shaders/kernels/kernel_interface.h"

namespace zyl {

// Where the items of a blit, one for each pixel of its destination, read and write. Source positions count texels.
struct BlitMapping {
  constexpr Float2 SourceAt(Float2 inDest) const { return corner + across * inDest.x + down * inDest.y; }

  Int2 destOrigin;
  Float2 corner;  // of the source rectangle: the one that comes to lie at the top left
  Float2 across;  // the step to the next pixel of a destination row
  Float2 down;
  Float2 low;  // the source rectangle's edges
  Float2 high;
};

// The rows of a frame that a plane holds.
struct RowSelection {
  int32_t first = 0;
  int32_t step = 1;
};

// Ten bits in the top of sixteen stop short of 1.
inline constexpr float kP010ValueScale = 65535.0f / 65472.0f;

// clang-format off
ZYL_KERNEL_ARGUMENTS(CopyBlitArguments,
    (WriteImage, dest), (FilteredImage, source), (BlitMapping, mapping), (RowSelection, destRows), (RowSelection, sourceRows));

// A packed plane comes twice: as pixels for its luma, and as pairs of pixels for its chroma.
ZYL_KERNEL_ARGUMENTS(Yuy2ToNv12Arguments,
    (FilteredImage, pixels), (FilteredImage, pairs), (WriteImage, luma), (WriteImage, chroma), (BlitMapping, mapping));

ZYL_KERNEL_ARGUMENTS(Yuy2ToRgbArguments,
    (WriteImage, dest), (FilteredImage, pixels), (FilteredImage, pairs), (BlitMapping, mapping), (float, gamma),
    (Float4, red), (Float4, green), (Float4, blue));

ZYL_KERNEL_ARGUMENTS(TwoPlaneToRgbArguments,
    (WriteImage, dest), (FilteredImage, luma), (FilteredImage, chroma), (BlitMapping, mapping), (float, gamma),
    (Float4, red), (Float4, green), (Float4, blue), (float, valueScale), (Float2, chromaOffset));

// The rows give Y, U and V from R, G, B and 1.
ZYL_KERNEL_ARGUMENTS(RgbToNv12Arguments,
    (WriteImage, luma), (WriteImage, chroma), (FilteredImage, source), (BlitMapping, mapping), (float, alpha),
    (Float4, lumaRow), (Float4, blueRow), (Float4, redRow), (float, valueScale));

// The same by way of linear light, in which `red`, `green` and `blue` change the primaries.
ZYL_KERNEL_ARGUMENTS(HdrRgbToNv12Arguments,
    (WriteImage, luma), (WriteImage, chroma), (FilteredImage, source), (BlitMapping, mapping), (float, alpha),
    (Float4, lumaRow), (Float4, blueRow), (Float4, redRow), (float, valueScale),
    (Float4, red), (Float4, green), (Float4, blue), (uint32_t, sourceTransfer), (uint32_t, destTransfer),
    (float, linearPeak), (uint32_t, isP010));

// Source positions run from 0 to 1. They are those of the rectangle's first luma and first chroma sample.
ZYL_KERNEL_ARGUMENTS(Nv12ToYuy2Arguments,
    (FilteredImage, luma), (FilteredImage, chroma), (WriteImage, dest), (int32_t, destX), (int32_t, destY),
    (float, lumaX), (float, lumaY), (float, chromaX), (float, chromaY), (float, stepX), (float, stepY));
// clang-format on

inline constexpr KernelInterface kConversionKernels[] = {
    {KernelId::CopyBlit, kArgumentsOf<CopyBlitArguments>},
    {KernelId::Yuy2ToNv12, kArgumentsOf<Yuy2ToNv12Arguments>},
    {KernelId::Yuy2ToNv12Even, kArgumentsOf<Yuy2ToNv12Arguments>},
    {KernelId::Yuy2ToNv12Odd, kArgumentsOf<Yuy2ToNv12Arguments>},
    {KernelId::Yuy2ToRgb, kArgumentsOf<Yuy2ToRgbArguments>},
    {KernelId::Yuy2ToRgbGamma, kArgumentsOf<Yuy2ToRgbArguments>},
    {KernelId::Nv12ToRgb, kArgumentsOf<TwoPlaneToRgbArguments>},
    {KernelId::Nv12ToRgbGamma, kArgumentsOf<TwoPlaneToRgbArguments>},
    {KernelId::P010ToRgb, kArgumentsOf<TwoPlaneToRgbArguments>},
    {KernelId::P010ToRgbGamma, kArgumentsOf<TwoPlaneToRgbArguments>},
    {KernelId::PcomRgb1Nv12, kArgumentsOf<RgbToNv12Arguments>},
    {KernelId::PcomHdrRgb1Nv12, kArgumentsOf<HdrRgbToNv12Arguments>},
    {KernelId::Nv12ToYuy2, kArgumentsOf<Nv12ToYuy2Arguments>},
};

}  // namespace zyl
