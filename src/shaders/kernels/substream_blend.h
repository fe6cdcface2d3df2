// The kernels that lay an AYUV sub-stream over video. A work item writes one texel.
#pragma once

#include "shaders/kernels/kernel_interface.h"

namespace zyl {

// clang-format off
// In place and unscaled. The destination counts the plane's texels, the source the sub-stream's pixels.
ZYL_KERNEL_ARGUMENTS(BlendPlaneArguments,
    (ReadImage, video), (WriteImage, output), (ReadImage, substream),
    (int32_t, destX), (int32_t, destY), (int32_t, sourceX), (int32_t, sourceY));

// The same for pairs of pixels, but everything counts pixels.
ZYL_KERNEL_ARGUMENTS(BlendYuy2Arguments,
    (ReadImage, video), (WriteImage, output), (ReadImage, substream), (int32_t, width),
    (int32_t, destX), (int32_t, destY), (int32_t, sourceX), (int32_t, sourceY));

// Scales NV12 video and a sub-stream into a region of an RGB picture. A layer's source is what the whole region would
// show of it, and its destination is the part that does. The video's sizes end with its source rectangle.
ZYL_KERNEL_ARGUMENTS(BlendAndCscArguments,
    (FilteredImage, luma), (FilteredImage, chroma), (WriteImage, output), (ReadImage, substream), (float, gamma),
    (float, redY), (float, redU), (float, redV), (float, redOffset),
    (float, greenY), (float, greenU), (float, greenV), (float, greenOffset),
    (float, blueY), (float, blueU), (float, blueV), (float, blueOffset),
    (int32_t, videoSourceX), (int32_t, videoSourceY), (int32_t, videoSourceWidth), (int32_t, videoSourceHeight),
    (int32_t, videoDestX), (int32_t, videoDestY), (int32_t, videoDestWidth), (int32_t, videoDestHeight),
    (int32_t, subSourceX), (int32_t, subSourceY), (int32_t, subSourceWidth), (int32_t, subSourceHeight),
    (int32_t, subDestX), (int32_t, subDestY), (int32_t, subDestWidth), (int32_t, subDestHeight),
    (int32_t, regionX), (int32_t, regionY), (float, backgroundY), (float, backgroundV), (float, backgroundU),
    (uint32_t, outputWidth), (uint32_t, outputHeight), (uint32_t, lumaWidth), (uint32_t, lumaHeight),
    (uint32_t, chromaWidth), (uint32_t, chromaHeight), (int32_t, regionWidth), (int32_t, regionHeight));
// clang-format on

inline constexpr KernelInterface kSubstreamBlendKernels[] = {
    {KernelId::SubstreamBlendNv12Y, kArgumentsOf<BlendPlaneArguments>},
    {KernelId::SubstreamBlendNv12Uv, kArgumentsOf<BlendPlaneArguments>},
    {KernelId::SubstreamBlendYuy2, kArgumentsOf<BlendYuy2Arguments>},
    {KernelId::SubstreamBlendNv12AndCsc, kArgumentsOf<BlendAndCscArguments>},
};

}  // namespace zyl
