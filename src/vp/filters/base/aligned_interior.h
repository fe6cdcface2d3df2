// Filters that work on whole words of a plane take the part of a rectangle whose edges lie on multiples of 4, and copy
// the strips around it unchanged.
#pragma once

#include "core/geometry.h"
#include "runtime/status.h"

namespace zyl {

class Device;
class Plane;

struct AlignedInterior {
  // `rect` in the plane's own elements.
  static AlignedInterior Of(const RectF& rect);

  // Without a whole aligned column or row there is nothing to filter, and the rectangle is copied whole.
  bool IsEmpty() const { return inner.right <= inner.left || inner.bottom <= inner.top; }

  RectF outer;
  RectF inner;
};

// Copies the strips of `area.outer` outside `area.inner`, or all of it when the interior is empty, from `from` to
// `to`, where the rectangle's top left lands at `origin`.
Status CopyBorderStrips(Device& device, Plane& to, Plane& from, const AlignedInterior& area, PointF origin);

}  // namespace zyl
