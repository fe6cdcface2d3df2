/*
 * Carries pictures into driver surfaces and back, and paints the pictures that filter tests
 * compare. Upload() puts a picture in a surface and records the surface with its format in
 * m_surfaces; Read() looks that format up to turn the surface into a picture again, and Blit()
 * joins the two around one copy by the blit service. The free functions work on pictures alone,
 * without a device.
 */
#include "support/filter_rig.h"

#include <cmath>

#include "support/surfaces.h"

namespace zyl::test {
namespace {

// Direct3D 11 makes neither YV12 nor UYVY, so these are laid out in the memory of an NV12 or YUY2 surface.
SurfacePtr ToBorrowedSurface(Device& device, const Picture& picture, SurfaceFormatId layout) {
  // Each borrowed layout needs as much memory as its host format: YV12 and NV12 take 12 bits a
  // pixel, UYVY and YUY2 take 16.
  const bool planar = layout == SurfaceFormatId::Yv12;
  SurfacePtr surface =
      ToSurface(device, Picture(planar ? Format::Nv12 : Format::Yuy2, picture.Width(), picture.Height()),
                planar ? SurfaceFormatId::Nv12 : SurfaceFormatId::Yuy2);
  // The planes still describe the old layout, so they are dropped, and Build() makes them anew
  // once the surface has its new description.
  surface->DestroyPlanes();
  surface->Redescribe(surface->GetSize(), layout);
  EXPECT_EQ(surface->Build(device), Status::Ok);

  const SurfaceLock lock(device, *surface);
  sim::PictureView view{picture.GetFormat(), picture.Width(), picture.Height()};
  // The view points into the locked memory, so the stretch below writes the surface itself. Source
  // and target bounds are equal, which leaves the size alone and only rearranges the samples.
  for (uint32_t i = 0; const Plane* plane = surface->GetPlane(i); ++i)
    view.planes[i] = {plane->GetCpuAddress(), plane->GetBytePitch()};
  StretchPixels(view, view.Bounds(), picture.View(), view.Bounds());
  return surface;
}

}  // namespace

Surface& FilterRig::Upload(const Picture& picture) {
  using enum SurfaceFormatId;
  static const std::map<Format, SurfaceFormatId> kLayouts = {
      {Format::Nv12, Nv12}, {Format::P010, P010},     {Format::Yv12, Yv12},     {Format::Yuy2, Yuy2},
      {Format::Uyvy, Uyvy}, {Format::Ayuv, Ayuv8888}, {Format::Xrgb, Xrgb8888}, {Format::Argb, Argb8888}};
  // A format without an entry, such as R8, throws std::out_of_range; use the overload that takes a
  // layout.
  return Upload(picture, kLayouts.at(picture.GetFormat()));
}

Surface& FilterRig::Upload(const Picture& picture, SurfaceFormatId layout) {
  const bool borrowed = IsAnyOf(layout, SurfaceFormatId::Yv12, SurfaceFormatId::Uyvy);
  SurfacePtr owner = borrowed ? ToBorrowedSurface(device(), picture, layout) : ToSurface(device(), picture, layout);
  // Taken before `owner` is moved from. The surface itself stays where it is, so its address can
  // serve as the key.
  Surface& surface = *owner;
  m_surfaces[&surface] = {std::move(owner), picture.GetFormat()};
  return surface;
}

// Throws std::out_of_range for a surface that did not come from Upload() or Blank().
Picture FilterRig::Read(Surface& surface) { return FromSurface(device(), surface, m_surfaces.at(&surface).format); }

Picture FilterRig::Backdrop(Format format, uint32_t width, uint32_t height) {
  return Picture::Solid(format, width, height, {33, 77, 199, 255});
}

Picture FilterRig::Blit(const Picture& picture, Format format, Size size, const BltParams& params) {
  Surface& dst = Blank(format, size.width, size.height);
  // A failed copy is reported but does not end the test: the picture returned is then whatever
  // `dst` holds, which starts as the backdrop.
  EXPECT_EQ(blt().Copy(device(), dst, Upload(picture), params), Status::Ok);
  return Read(dst);
}

std::vector<ChipId> PixelShaderChips() {
  std::vector<ChipId> chips = OnePerGeneration();
  // Drops both entries of family 143 and leaves four chips.
  std::erase_if(chips, [](const ChipId& chip) { return chip.family >= 143; });
  return chips;
}

Picture Waves(Format format, uint32_t width, uint32_t height) {
  const bool sharesRows = format == Format::Nv12 || format == Format::P010 || format == Format::Yv12;
  return Picture::Paint(format, width, height, [=](float x, float y) -> Pixel {
    // Level at all four edges, where a scaler can only repeat its last sample.
    const auto wave = [](float halfPeriods, float position) { return std::cos(halfPeriods * 3.1415927f * position); };
    // Pixel centers as a fraction of the size, which makes the waves independent of it: two pixels
    // lie at 0.25 and 0.75.
    const float across = (x + 0.5f) / static_cast<float>(width);
    const float down = (y + 0.5f) / static_cast<float>(height);
    // Where two rows share a chroma sample, it lies midway between them. With a height of 4, row 0
    // gives 0.25, halfway between the row centers 0.125 and 0.375.
    const float chromaDown = sharesRows ? (y + 1) / static_cast<float>(height) : down;
    // The first channel stays within 48 to 208 and the other two within 105 to 151, so nothing is
    // clipped in limited-range video.
    return {128 + 45 * wave(4, across) + 35 * wave(3, down), 120 + 15 * wave(1, across), 136 + 15 * wave(1, chromaDown),
            255};
  });
}

// `picture` is a copy, so the caller's own is not painted over.
Picture Pasted(Picture picture, const Picture& patch, uint32_t left, uint32_t top) {
  for (uint32_t y = 0; y < patch.Height(); ++y)
    for (uint32_t x = 0; x < patch.Width(); ++x) picture.Set(left + x, top + y, patch.Get(x, y));
  return picture;
}

Picture LumaOf(const Picture& picture) {
  return Picture::Paint(Format::R8, picture.Width(), picture.Height(),
                        [&](uint32_t x, uint32_t y) { return picture.Get(x, y); });
}

Picture Turned(const Picture& picture, uint32_t degrees) {
  if (degrees == 0) return picture;
  // One clockwise quarter: the bottom left pixel moves to the top left. In a picture 4 wide and 2
  // high, (0, 0) of the result comes from (0, 1). Larger angles repeat this, and since `degrees`
  // is unsigned, it must reach zero exactly.
  const auto quarter = [&](uint32_t x, uint32_t y) { return picture.Get(y, picture.Height() - 1 - x); };
  return Turned(Picture::Paint(picture.GetFormat(), picture.Height(), picture.Width(), quarter), degrees - 90);
}

}  // namespace zyl::test
