#include "vp/filters/blit/plane_rects.h"

#include <algorithm>
#include <cmath>

#include "core/surface/surface.h"

namespace zyl {
namespace {

RectF GrownToIntegers(const RectF& rect) {
  return {std::floor(rect.left), std::floor(rect.top), std::ceil(rect.right), std::ceil(rect.bottom)};
}

}  // namespace

RectF InPlane(const Plane& plane, const RectF& rect) {
  const Sample& sample = plane.GetSample();
  return rect.Scaled(plane.GetWidth() < sample.GetWidth() ? 0.5f : 1,
                     plane.GetHeight() < sample.GetHeight() ? 0.5f : 1);
}

RectF ElementsCovering(const Plane& plane, const RectF& rect) {
  return GrownToIntegers(InPlane(plane, rect)).Intersection(plane.GetRect());
}

BltRects InPlanes(const Plane& dst, const Plane& src, const BltRects& rects) {
  const RectF to = InPlane(dst, rects.dst);
  const RectF from = InPlane(src, rects.src);
  if (to == rects.dst || to.IsEmpty()) return {to, from};

  const RectF grown = GrownToIntegers(to);
  const float x = from.Width() / to.Width();
  const float y = from.Height() / to.Height();
  return {grown,
          {from.left + (grown.left - to.left) * x, from.top + (grown.top - to.top) * y,
           from.right + (grown.right - to.right) * x, from.bottom + (grown.bottom - to.bottom) * y}};
}

RectF InElements(const Plane& plane, PlaneFormat view, const RectF& rect) {
  if (view == PlaneFormat::None) return rect;
  return rect.Scaled(static_cast<float>(GetFmtPelSize(plane.GetFormat())) / static_cast<float>(GetFmtPelSize(view)), 1);
}

bool CoversWholeWords(const Plane& plane, const RectF& rect) {
  const RectF words = InElements(plane, PlaneFormat::Rgba8, rect);
  return words.left == std::floor(words.left) && words.right == std::floor(words.right);
}

Size LimitIn(const Plane& plane, float width, float height) {
  const auto limit = [](float value, uint32_t extent) {
    return std::min(static_cast<uint32_t>(std::max(Truncate(value), 1)), extent);
  };
  return {limit(width, plane.GetWidth()), limit(height, plane.GetHeight())};
}

RectF HalfStep(const RectF& from, const RectF& to, float most) {
  return {0, 0, from.Width() / (from.Width() > most * to.Width() ? 2 : 1),
          from.Height() / (from.Height() > most * to.Height() ? 2 : 1)};
}

Size SizeHolding(const RectF& rect) {
  return {static_cast<uint32_t>(std::ceil(rect.right)), static_cast<uint32_t>(std::ceil(rect.bottom))};
}

}  // namespace zyl
