#include "vp/filters/blit/copy_shader.h"

#include "gpu/launch.h"
#include "zyl/bits.h"

namespace zyl {

Status PelvarCopyShader::Copy(Device& device, PlaneView dst, PlaneView src, const BltRects& rects, uint32_t rotation) {
  const BltRects inViews{InElements(dst.plane, dst.format, rects.dst), InElements(src.plane, src.format, rects.src)};
  return CopySwizzled(device, dst, src, inViews, kSwizzleXyzw, rotation);
}

Status PelvarCopyShader::CopySwizzled(Device& device, PlaneView dst, PlaneView src, const BltRects& rects,
                                      Swizzle swizzle, uint32_t rotation) {
  const bool exact = rects.IsUnscaled() && rotation % 180 == 0;
  const Texture texture =
      Filtered(exact ? TextureFilter::Nearest : TextureFilter::Bilinear, src.plane, src.format, swizzle);
  return Draw(device, ShaderId::Copy,
              {.textures = {texture.Limited(0, LimitIn(src.plane, rects.src.right, rects.src.bottom).height)},
               .targets = {{dst.plane, dst.format}},
               .source = exact ? rects.src : PixelCentres(rects.src, rects.dst, rotation),
               .dest = rects.dst,
               .rotation = rotation});
}

Status PelvarCopyShader::Halve(Device& device, const Plane& dst, const Plane& src, const BltRects& rects) {
  return Draw(device, ShaderId::Copy,
              {.textures = {Bilinear(src).Limited(0, LimitIn(src, rects.src.right, rects.src.bottom).height)},
               .targets = {dst},
               .source = PixelCentres(rects.src, rects.dst),
               .dest = rects.dst});
}

Status PelvarCopyShader::CopyFourTap(Device& device, const Plane& dst, const Plane& src, const BltRects& rects) {
  const PlaneFormat format = dst.GetFormat();
  const bool exact = rects.IsUnscaled();
  const Texture fourTap =
      Filtered(TextureFilter::FourTap, src, format).Addressed(AddressMode::ClampToBorder, BorderColor{});
  return Draw(device, ShaderId::Copy,
              {.textures = {exact ? Nearest(src, format) : fourTap},
               .targets = {dst},
               .source = exact ? rects.src : PixelCentres(rects.src, rects.dst),
               .dest = rects.dst,
               .jobTags = {job_tag::kBicubicScaling}});
}

Status PelvarBltShader44::Run(Device& device, const Plane& dst, const Plane& top, const Plane& bottom,
                              const BltRects& rects) {
  const bool inWords = CoversWholeWords(dst, rects.dst) && CoversWholeWords(top, rects.src);
  const PlaneFormat view = inWords ? PlaneFormat::Rgba8 : PlaneFormat::None;
  return Draw(device, ShaderId::WeaveFields,
              {.textures = {Nearest(top, view), Nearest(bottom, view)},
               .targets = {{dst, view}},
               .source = InElements(top, view, rects.src).Scaled(1, 0.5f),
               .dest = InElements(dst, view, rects.dst)});
}

Status PelvarBltShader45::Run(Device& device, const Plane& dst, const RectF& rect, uint32_t color) {
  const auto channel = [color](unsigned k) { return static_cast<float>(Bits(color, 8 * k, 8)) / 255; };
  return Draw(device, ShaderId::Fill,
              {.targets = {dst}, .dest = rect, .constants = {{0, channel(0), channel(1), channel(2), channel(3)}}});
}

}  // namespace zyl
