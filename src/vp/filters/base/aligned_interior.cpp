/*
 * Shrinks a rectangle to edges on multiples of 4, and copies what lies between the two rectangles
 * in up to four strips that do not overlap.
 */
#include "vp/filters/base/aligned_interior.h"

#include <cmath>

#include "core/blt/blt_srv.h"
#include "core/device.h"

namespace zyl {

AlignedInterior AlignedInterior::Of(const RectF& rect) {
  // Left and top round up and right and bottom down, so 2 to 30 becomes 4 to 28.
  const auto up = [](float value) { return static_cast<float>((static_cast<int32_t>(std::trunc(value)) + 3) & ~3); };
  const auto down = [](float value) { return static_cast<float>(static_cast<int32_t>(std::trunc(value)) & ~3); };
  return {rect, {up(rect.left), up(rect.top), down(rect.right), down(rect.bottom)}};
}

Status CopyBorderStrips(Device& device, Plane& to, Plane& from, const AlignedInterior& area, PointF origin) {
  const RectF& o = area.outer;
  const auto copy = [&](const RectF& strip) {
    if (strip.Width() <= 0 || strip.Height() <= 0) return Status::Ok;
    const PointF at = {origin.x + strip.left - o.left, origin.y + strip.top - o.top};
    return device.GetBltSrv().BltPlane(device, to, from, {at.x, at.y, at.x + strip.Width(), at.y + strip.Height()},
                                       strip);
  };
  if (area.IsEmpty()) return copy(o);

  const RectF& i = area.inner;
  ZYL_TRY(copy({o.left, o.top, i.left, o.bottom}));
  ZYL_TRY(copy({i.right, o.top, o.right, o.bottom}));
  // The side strips run the full height and have taken the corners, so this one and the next span
  // only the interior's width.
  ZYL_TRY(copy({i.left, o.top, i.right, i.top}));
  return copy({i.left, i.bottom, i.right, o.bottom});
}

}  // namespace zyl
