// The kernel launches of the compute blit. Each runs one item for every pixel of the destination rectangle.
#pragma once

#include "core/blt/color_conversion.h"
#include "core/surface/surface.h"
#include "vp/filters/blit/plane_rects.h"

namespace zyl {

// The source is flipped first, then turned clockwise.
struct Orientation {
  uint32_t rotation = 0;  // degrees
  uint32_t flip = 0;
};

// Bilinear. Both planes are seen in `view`, in whose elements the rectangles count; `None` is each plane's own format.
Status RunCopyKernel(Device& device, const Plane& dst, const Plane& src, const BltRects& rects, Orientation orientation,
                     PlaneFormat view = PlaneFormat::None);

// The rectangles count pixels, and the rows of `field`.
Status RunYuy2ToNv12Kernel(Device& device, const Plane& luma, const Plane& chroma, const Plane& packed,
                           const BltRects& rects, SampleIndex field);

namespace MoravelKolmBltHelper {

struct Job {
  const Surface& dst;
  const Surface& src;
  BltRects rects;
  const CscMatrix& matrix;
  float gamma = 1;
  Orientation orientation{};
};

// NV12 or P010, and YUY2, to 32-bit RGB.
Status Execute(Device& device, const Job& job);
Status ExecuteYuy2(Device& device, const Job& job);

}  // namespace MoravelKolmBltHelper

namespace MoravelKolmScalingKernel {

// NV12 to YUY2.
Status Execute(Device& device, const Surface& dst, const Surface& src, const BltRects& rects);

}  // namespace MoravelKolmScalingKernel

namespace MoravelKolmRgbToNv12Kernel {

struct Job {
  const Surface& dst;  // NV12 or P010
  const Surface& src;
  BltRects rects;
  const CscMatrix& toYuv;
  uint32_t alpha = 0xFF;
  Orientation orientation{};

  // A floating-point source or a P010 destination goes through linear light, and on by the transfer of `toYuv`.
  TransferFunction sourceTransfer = TransferFunction::Gamma22;
  Matrix3x3 primaries = kIdentity3x3;
  float linearPeak = 125;  // the value of 10,000 nits
};

// `NotSupported` for a source that the way through linear light does not take.
Status Execute(Device& device, const Job& job);

}  // namespace MoravelKolmRgbToNv12Kernel
}  // namespace zyl
