/*
 * Makes one picture of a stereo pair with a single kernel launch for each call. Both filters hand
 * their own arguments to Launch, which adds the surfaces and origins and sizes the grid. The
 * anaglyph has no arguments of its own to add, while interleaving is described by a pattern for
 * its layout.
 */
#include "vp/filters/stereo/kolm_stereo_filters.h"

#include <algorithm>

#include "compute/kernel_launch.h"
#include "core/performance.h"
#include "shaders/kernels/stereo.h"

namespace zyl {
namespace {

// Adds the arguments that both kernels share. An empty side of the rectangle stands for that of the whole plane.
template <template <class> class Arguments>
Status Launch(Device& device, KernelId id, Arguments<OnHost> a, const Surface& dst, const StereoPair& views,
              const RectF& dstRect) {
  if (views.left.GetSize() != views.right.GetSize() || !dst.GetPlane()) return Status::Fail;
  a.left = {views.left, kRgba8Uint};
  a.right = {views.right, kRgba8Uint};
  a.output = {dst, kRgba8Uint};
  a.leftX = Truncate(views.leftOrigin.x);
  a.leftY = Truncate(views.leftOrigin.y);
  a.rightX = Truncate(views.rightOrigin.x);
  a.rightY = Truncate(views.rightOrigin.y);
  a.outputX = Truncate(dstRect.left);
  a.outputY = Truncate(dstRect.top);

  // Sides of 0 and 0.6 both truncate to 0 and give the whole side of the plane. On a plane 1920
  // wide, 800 stays 800, 2500 is cut to 1920, and -5 gives 0 items.
  const auto itemsAlong = [](float side, int32_t limit) {
    return Truncate(side) == 0 ? limit : std::clamp(Truncate(side), 0, limit);
  };
  const Rect plane = Truncate(dst.GetPlane()->GetRect());
  return LaunchKernel<Arguments>(
      device, id, a, Items(itemsAlong(dstRect.Width(), plane.right), itemsAlong(dstRect.Height(), plane.bottom)));
}

}  // namespace

Status MoravelKOLMAnaglyphFilter::Execute(Device& device, Surface& dst, const StereoPair& views, const RectF& dstRect) {
  const FilterScope scope(device, FilterId::Anaglyph);
  return Launch<AnaglyphArguments>(device, KernelId::Anaglyph, {}, dst, views, dstRect);
}

Status MoravelKOLMComposeViewsFilter::Execute(Device& device, Surface& dst, const StereoPair& views,
                                              const RectF& dstRect, Layout layout) {
  const auto launch = [&](const ComposeViewsArguments<OnHost>& pattern) {
    return Launch<ComposeViewsArguments>(device, KernelId::ComposeViews, pattern, dst, views, dstRect);
  };
  // The whole value is compared, so Rows and Columns together, which make 6, match no case and
  // fail.
  switch (layout) {
    case Layout::Checkerboard: return launch({.columnTurns = 1, .rowTurns = 1});
    case Layout::Rows: return launch({.columnTurns = 2, .rowSkew = 2, .rowTurns = 2});
    case Layout::Columns: return launch({.columnTurns = 2, .rowTurns = 2, .columnSkew = 2});
  }
  return Status::Fail;
}

}  // namespace zyl
