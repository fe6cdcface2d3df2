/*
 * Makes one picture of a stereo pair with a single draw that samples both views. The two filters
 * differ in their shader, in the constants and in which view goes first. DrawViews does the rest,
 * and fails before drawing if the sizes differ or a plane is missing.
 */
#include "vp/filters/stereo/oldivar_stereo_filters.h"

#include <algorithm>

#include "core/performance.h"
#include "vp/filters/blit/video_textures.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using Layout = ComposeViewsFilter::Layout;

struct LayoutRow {
  Layout layout;
  ShaderConstant weights;
};

// Layouts are bits, and the first row whose bit is set holds.
constexpr LayoutRow kLayouts[] = {
    {Layout::Checkerboard, {0, 0.7f, 0.7f, 0.3f, 0.3f}},
    {Layout::Rows, {0, 1, 1, 0.3f, 1}},
    {Layout::Columns, {0, 1, 1, 1, 0.3f}},
};

struct View {
  const Surface& surface;
  PointF origin;
};

Status DrawViews(Device& device, ShaderId id, const Surface& dst, const RectF& dstRect, const View& first,
                 const View& second, const ShaderConstants& constants = {}) {
  if (first.surface.GetSize() != second.surface.GetSize()) return Status::Fail;
  if (!dst.GetPlane() || !first.surface.GetPlane() || !second.surface.GetPlane()) return Status::Fail;

  // The views are read one to one, since the source has the size of the destination. The second
  // view is found by an offset in fractions of the extent: origins at 100 and 164 in a view 1280
  // wide give 64 / 1280 = 0.05.
  const RectF extent = first.surface.GetPlane()->GetRect();
  return Draw(device, id,
              {.textures = {Nearest(first.surface), Nearest(second.surface)},
               .targets = {*dst.GetPlane()},
               .source = RectF{0, 0, dstRect.Width(), dstRect.Height()}.Moved(first.origin.x, first.origin.y),
               .dest = dstRect,
               .constants = constants,
               .vertexConstants = {ExtraRow((second.origin.x - first.origin.x) / extent.right,
                                            (second.origin.y - first.origin.y) / extent.bottom)}});
}

}  // namespace

Status OldivarAnaglyphFilter::Execute(Device& device, Surface& dst, const StereoPair& views, const RectF& dstRect) {
  const FilterScope scope(device, FilterId::Anaglyph);
  return DrawViews(device, ShaderId::Anaglyph, dst, dstRect, {views.left, views.leftOrigin},
                   {views.right, views.rightOrigin});
}

Status OldivarComposeViewsFilter::Execute(Device& device, Surface& dst, const StereoPair& views, const RectF& dstRect,
                                          Layout layout) {
  const FilterScope scope(device, FilterId::ComposeViews);
  // A layout with several bits takes the first row that matches: 6, for Rows and Columns, is drawn
  // as Rows. A layout without a known bit fails.
  const auto row = std::ranges::find_if(
      kLayouts, [layout](const LayoutRow& candidate) { return ToUnderlying(candidate.layout) & ToUnderlying(layout); });
  if (row == std::end(kLayouts)) return Status::Fail;
  // The right view goes first here, the reverse of the anaglyph.
  return DrawViews(device, ShaderId::ComposeViews, dst, dstRect, {views.right, views.rightOrigin},
                   {views.left, views.leftOrigin}, {row->weights});
}

}  // namespace zyl
