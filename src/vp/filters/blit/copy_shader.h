// The draws that copy, stretch, weave and fill single planes. Rectangles count the planes' own elements.
#pragma once

#include <cstdint>

#include "core/surface/plane_views.h"
#include "runtime/status.h"
#include "vp/filters/blit/plane_rects.h"

namespace zyl {

class Device;

// A plane with the format to see it in; `None` is its own.
struct PlaneView {
  const Plane& plane;
  PlaneFormat format = PlaneFormat::None;
};

namespace PelvarCopyShader {

// Exact between rectangles of one size, bilinear between others.
Status Copy(Device& device, PlaneView dst, PlaneView src, const BltRects& rects, uint32_t rotation = 0);
// The same with a choice of channels. Its rectangles count the elements of the views.
Status CopySwizzled(Device& device, PlaneView dst, PlaneView src, const BltRects& rects, Swizzle swizzle,
                    uint32_t rotation = 0);
// Halves along one axis or both. Each bilinear sample falls where a destination pixel's centre lies in the source, in
// the middle of the block under it, and so takes the block's mean.
Status Halve(Device& device, const Plane& dst, const Plane& src, const BltRects& rects);
// Stretches by whichever kernel the sampler holds.
Status CopyFourTap(Device& device, const Plane& dst, const Plane& src, const BltRects& rects);

}  // namespace PelvarCopyShader

namespace PelvarBltShader44 {
// Weaves two fields. Both rectangles count frame lines.
Status Run(Device& device, const Plane& dst, const Plane& top, const Plane& bottom, const BltRects& rects);
}  // namespace PelvarBltShader44

namespace PelvarBltShader45 {
// Fills. Each byte of `color` is a channel, from the lowest on.
Status Run(Device& device, const Plane& dst, const RectF& rect, uint32_t color);
}  // namespace PelvarBltShader45

}  // namespace zyl
