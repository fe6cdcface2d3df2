// The draws that scale with four taps from a table of weights, which has a texel of four floats for each phase.
#pragma once

#include "vp/filters/blit/yuv_to_rgb_shader.h"

namespace zyl::BicubicShader {

// A plane of one component, and a plane of four.
Status RunPass41(Device& device, const Plane& dst, const Plane& src, const Plane& table, const BltRects& rects);
Status RunPass47(Device& device, const Plane& dst, const Plane& src, const Plane& table, const BltRects& rects);
// The plane of chroma pairs that goes with a bicubic luma plane. It is bilinear.
Status RunChromaPass(Device& device, const Plane& dst, const Plane& src, const BltRects& rects);
// Two planes of YUV to RGB.
Status RunKernel(Device& device, const RgbConversion& job, const Plane& luma, const Plane& chroma, const Plane& table);

}  // namespace zyl::BicubicShader
