// Where the rectangles of a blit lie in the planes, and in the views through which a draw sees them.
#pragma once

#include "core/geometry.h"
#include "core/surface/formats.h"

namespace zyl {

class Plane;

struct BltRects {
  RectF dst;
  RectF src;

  bool IsUnscaled() const { return dst.HasSizeOf(src); }
};

// From the coordinates of the sample. A subsampled axis is halved exactly, also where the picture's size is odd.
RectF InPlane(const Plane& plane, const RectF& rect);
// The same, grown to whole elements and cut to the plane.
RectF ElementsCovering(const Plane& plane, const RectF& rect);
// Both rectangles. Where the destination is grown to whole elements, the source grows with it.
BltRects InPlanes(const Plane& dst, const Plane& src, const BltRects& rects);

// From the plane's own elements to those of a view. Unlike InView, this keeps every sample in its place when the
// plane's width is no multiple of the view's element.
RectF InElements(const Plane& plane, PlaneFormat view, const RectF& rect);
// Whether a view of four bytes an element can show just this rectangle of the plane.
bool CoversWholeWords(const Plane& plane, const RectF& rect);

// Cuts a size, such as the bottom right corner of a source rectangle, to whole elements inside the plane.
Size LimitIn(const Plane& plane, float width, float height);

// One halving of `from` on its way down to `to`, at the origin: along each side that is more than `most` times as
// long. A bilinear copy that halves takes the mean of each 2 x 2 block, so a shrink done by halves does not alias.
RectF HalfStep(const RectF& from, const RectF& to, float most = 2);
// The whole size that holds a rectangle at the origin.
Size SizeHolding(const RectF& rect);

}  // namespace zyl
