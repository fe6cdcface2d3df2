/*
 * One map, made from the four settings on each call, becomes shader constants that weight a
 * sample, add an offset and mix in the other chroma component. Two-plane pictures take a luma draw
 * and a chroma draw, which may scale and move the picture. Packed pictures take a single draw in
 * place, with a blit before or after it if the rectangles differ. The draws all end in Amplify,
 * which chooses the view, the filter and the coordinates.
 */
#include "vp/filters/color/pelvar_proc_amp_filter.h"

#include <optional>

#include "core/blt/blt_srv.h"
#include "core/blt/csc_matrix.h"
#include "core/device.h"
#include "core/performance.h"
#include "gpu/launch.h"
#include "vp/filters/blit/video_textures.h"

namespace zyl {
namespace {

// The three rows are a sample's own weight, its offset, and the weight of the other chroma component. A scaled draw
// filters from `scaledSource`, by default with each sample on its pixel's centre.
Status Amplify(Device& device, ShaderId id, const Plane& dst, const Plane& src, const BltRects& rects,
               const ShaderConstants& rows, std::optional<RectF> scaledSource = {}) {
  const bool exact = rects.IsUnscaled();
  // Unscaled draws on whole words handle four bytes for each pixel drawn, which is why the
  // constants come in fours. A scaled draw cannot do so, as filtering words would blend a sample
  // with one a word away instead of its neighbour.
  const bool inWords = exact && CoversWholeWords(dst, rects.dst) && CoversWholeWords(src, rects.src);
  const PlaneFormat view = inWords ? PlaneFormat::Rgba8 : PlaneFormat::None;
  const Texture texture = exact ? Nearest(src, view) : Bilinear(src, view);
  return Draw(
      device, id,
      {.textures = {texture, id == ShaderId::ProcAmpChroma ? texture : Texture{}},
       .targets = {{dst, view}},
       .source = exact ? InElements(src, view, rects.src) : scaledSource.value_or(PixelCentres(rects.src, rects.dst)),
       .dest = InElements(dst, view, rects.dst),
       .constants = rows});
}

Status AmplifyPacked(Device& device, const ProcAmpMap& map, Surface& dst, Surface& src, const RectF& rect) {
  // The component order follows the surface given here, which may be ExecutePacked's temporary in
  // the destination's format. Anything but YUY2 is taken as UYVY.
  const auto run =
      src.GetFormat() == SurfaceFormatId::Yuy2 ? PelvarProcAmpShader38::Run : PelvarProcAmpShader38::RunSwapped;
  return run(device, map, *dst.GetPlane(), *src.GetPlane(), ElementsCovering(*dst.GetPlane(), rect));
}

Status AmplifyTwoPlanes(Device& device, const ProcAmpMap& map, Surface& dst, Surface& src, const BltRects& rects) {
  // Execute checks only the first planes, so a destination without chroma is turned away here,
  // before the luma is drawn.
  if (!dst.GetPlane(1)) return Status::Fail;
  ZYL_TRY(PelvarProcAmpShader36::Run(device, map, *dst.GetPlane(0), *src.GetPlane(0), rects));
  const Plane& to = *dst.GetPlane(1);
  const Plane& from = *src.GetPlane(1);
  return PelvarProcAmpShader37::Run(device, map, to, from, InPlanes(to, from, rects), src.Traits().chromaSiting,
                                    dst.Traits().chromaSiting);
}

float AreaOf(const RectF& rect) { return rect.Width() * rect.Height(); }

}  // namespace

Status PelvarProcAmpShader36::Run(Device& device, const ProcAmpMap& map, const Plane& dst, const Plane& luma,
                                  const BltRects& rects) {
  return Amplify(device, ShaderId::ProcAmpLuma, dst, luma, rects,
                 {Uniform(0, map.gain), Uniform(1, map.lumaOffset), Uniform(2, 0)});
}

Status PelvarProcAmpShader37::Run(Device& device, const ProcAmpMap& map, const Plane& dst, const Plane& chroma,
                                  const BltRects& rects, ChromaSiting from, ChromaSiting to) {
  // The chroma is rotated and scaled: U becomes cosine * U + sine * V, and V becomes cosine * V -
  // sine * U, each with its offset. The values repeat because a word holds two pairs of U and V.
  return Amplify(device, ShaderId::ProcAmpChroma, dst, chroma, rects,
                 {Uniform(0, map.cosine),
                  {1, map.uOffset, map.vOffset, map.uOffset, map.vOffset},
                  {2, map.sine, -map.sine, map.sine, -map.sine}},
                 ChromaCentres(rects, from, to));
}

Status PelvarProcAmpShader38::Run(Device& device, const ProcAmpMap& map, const Plane& dst, const Plane& yuy2,
                                  const RectF& rect) {
  // A word holds Y, U, Y, V, and the rows follow that order. The third row is zero for luma, which
  // takes nothing from another component.
  return Amplify(device, ShaderId::ProcAmpPacked, dst, yuy2, {rect, rect},
                 {{0, map.gain, map.cosine, map.gain, map.cosine},
                  {1, map.lumaOffset, map.uOffset, map.lumaOffset, map.vOffset},
                  {2, 0, map.sine, 0, -map.sine}});
}

Status PelvarProcAmpShader38::RunSwapped(Device& device, const ProcAmpMap& map, const Plane& dst, const Plane& uyvy,
                                         const RectF& rect) {
  // The same map with luma and chroma changing places, for words of U, Y, V, Y.
  return Amplify(device, ShaderId::ProcAmpPacked, dst, uyvy, {rect, rect},
                 {{0, map.cosine, map.gain, map.cosine, map.gain},
                  {1, map.uOffset, map.lumaOffset, map.vOffset, map.lumaOffset},
                  {2, map.sine, 0, -map.sine, 0}});
}

Status PelvarProcAmpFilter::Execute(Device& device, const ProcAmp& procAmp, Surface& dst, Surface& src,
                                    const RectF& dstRect, const RectF& srcRect) {
  using enum SurfaceFormatId;
  const FilterScope scope(device, FilterId::ProcAmp);
  if (!dst.GetPlane() || !src.GetPlane()) return Status::Fail;

  const ProcAmpMap map(procAmp.brightness, procAmp.contrast, procAmp.hue, procAmp.saturation);
  if (IsAnyOf(src.GetFormat(), Nv12Tiled, Nv12)) return AmplifyTwoPlanes(device, map, dst, src, {dstRect, srcRect});
  if (IsAnyOf(src.GetFormat(), Yuy2, Uyvy)) return ExecutePacked(device, map, dst, src, {dstRect, srcRect});
  return Status::Fail;
}

// The packed program neither scales nor moves. A blit does, and the program runs on the smaller side of it.
Status PelvarProcAmpFilter::ExecutePacked(Device& device, const ProcAmpMap& map, Surface& dst, Surface& src,
                                          const BltRects& rects) {
  if (rects.dst == rects.src) return AmplifyPacked(device, map, dst, src, rects.dst);

  // When the picture shrinks, the blit goes first and the temporary stands in for the destination;
  // otherwise the program goes first and it stands in for the source. From 1920 x 1080 to 1280 x
  // 720 the program covers 921600 pixels instead of 2073600.
  const bool shrinks = AreaOf(rects.src) > AreaOf(rects.dst);
  Surface* temporary = m_temporary.EnsureLike(device, shrinks ? dst : src);
  if (!temporary) return Status::Fail;
  if (shrinks) {
    ZYL_TRY(device.GetBltSrv().Blt(device, *temporary, src, rects.dst, rects.src));
    return AmplifyPacked(device, map, dst, *temporary, rects.dst);
  }

  // The blit's filter reaches one element beyond its rectangle.
  const RectF reach{rects.src.left - 2, rects.src.top - 1, rects.src.right + 2, rects.src.bottom + 1};
  // The reach is two columns but only one row, as a packed element is two pixels wide. Without it
  // the blit would filter old contents of the temporary into the picture's edges.
  ZYL_TRY(AmplifyPacked(device, map, *temporary, src, reach));
  return device.GetBltSrv().Blt(device, dst, *temporary, rects.dst, rects.src);
}

}  // namespace zyl
