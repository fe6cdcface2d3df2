/*
 * Draws a logo into the top right corner of a demo target. The first draw reads a bitmap file and
 * paints it into one surface for each supported format; later draws pick the surface that matches
 * the target and blit it. Releasing the surfaces makes the next draw load them again, unless a
 * failed load has switched the logo off.
 */
#include "core/video/demo_logo.h"

#include <algorithm>
#include <cstdio>

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/surface/bitmap.h"
#include "core/surface/surface_srv.h"
#include "runtime/memory.h"
#include "runtime/utility.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr char kFileName[] = "lumetrae.dat";

// Empty when the file is missing or shorter than its header says.
HeapArray<uint8_t> ReadLogoFile() {
  const platform::File file = Utility::OpenFile(kFileName, Utility::kFileRead, true);
  if (!file) return {};
  std::array<uint8_t, Bitmap::kHeaderSize> header{};
  if (std::fread(header.data(), header.size(), 1, file.get()) != 1) return {};

  // A header without a usable size counts as 0, which fails at the read below, since fread returns
  // 0 for a size of zero. An ftell error gives -1 and so counts as too short.
  const uint32_t size = Bitmap::GetDeclaredSize(header).value_or(0);
  if (std::fseek(file.get(), 0, SEEK_END) != 0 || int64_t{std::ftell(file.get())} < size) return {};
  std::rewind(file.get());
  HeapArray<uint8_t> bytes(size);
  if (!bytes || std::fread(bytes.data(), size, 1, file.get()) != 1) return {};
  return bytes;
}

struct Yuv {
  uint8_t y, u, v;
};

// BT.601, full range.
Yuv GetYuv(const Bitmap& logo, uint32_t x, uint32_t y) {
  const uint32_t pixel = logo.GetArgb(x, y);
  // The cast drops the fraction after clamping. Pure red gives about 76.2, 84.5 and 255, stored as
  // 76, 84 and 255.
  const auto mix = [pixel](double red, double green, double blue, double offset) {
    const double value = red * Bits(pixel, 16, 8) + green * Bits(pixel, 8, 8) + blue * Bits(pixel, 0, 8) + offset;
    return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
  };
  return {mix(0.299, 0.587, 0.114, 0), mix(-0.16873589, -0.3312641, 0.5, 127.5),
          mix(0.5, -0.41868758, -0.08131241, 127.5)};
}

// Coordinates count elements of the plane, not pixels of the logo, so where an element covers
// several pixels, elementAt does the scaling. LoadImages holds the surface's lock while this
// writes.
template <typename Element, typename Function>
void Paint(const Plane& plane, Function elementAt) {
  for (uint32_t y = 0; y < plane.GetHeight(); ++y) {
    for (uint32_t x = 0; x < plane.GetWidth(); ++x) plane.GetRow<Element>(y)[x] = elementAt(x, y);
  }
}

void PaintArgb(const Surface& surface, const Bitmap& logo) {
  Paint<uint32_t>(*surface.GetPlane(), [&](uint32_t x, uint32_t y) { return Bits(logo.GetArgb(x, y), 0, 24); });
}

void PaintNv12(const Surface& surface, const Bitmap& logo) {
  Paint<uint8_t>(*surface.GetPlane(0), [&](uint32_t x, uint32_t y) { return GetYuv(logo, x, y).y; });
  // One U and V pair serves a block of two by two pixels and is taken from its top left one:
  // element (3, 5) reads logo pixel (6, 10).
  Paint<std::array<uint8_t, 2>>(*surface.GetPlane(1), [&](uint32_t x, uint32_t y) {
    const Yuv pixel = GetYuv(logo, 2 * x, 2 * y);
    return std::array{pixel.u, pixel.v};
  });
}

void PaintYuy2(const Surface& surface, const Bitmap& logo) {
  // Each element holds two pixels as Y, U, Y, V, with the chroma of the first.
  Paint<std::array<uint8_t, 4>>(*surface.GetPlane(), [&](uint32_t x, uint32_t y) {
    const Yuv first = GetYuv(logo, 2 * x, y);
    return std::array{first.y, first.u, GetYuv(logo, 2 * x + 1, y).y, first.v};
  });
}

void PaintAyuv(const Surface& surface, const Bitmap& logo) {
  Paint<std::array<uint8_t, 4>>(*surface.GetPlane(), [&](uint32_t x, uint32_t y) {
    const Yuv pixel = GetYuv(logo, x, y);
    return std::array<uint8_t, 4>{pixel.v, pixel.u, pixel.y, 0xFF};
  });
}

struct LogoFormat {
  SurfaceFormatId format;
  void (*paint)(const Surface&, const Bitmap&);
};

// DemoLogo::m_logos is indexed by position in this table, so the two must keep the same length.
constexpr LogoFormat kLogoFormats[] = {
    {SurfaceFormatId::Argb8888, PaintArgb},
    {SurfaceFormatId::Nv12, PaintNv12},
    {SurfaceFormatId::Yuy2, PaintYuy2},
    {SurfaceFormatId::Ayuv8888, PaintAyuv},
};

std::optional<size_t> FindLogoFor(SurfaceFormatId target) {
  if (target == SurfaceFormatId::Xrgb8888) target = SurfaceFormatId::Argb8888;
  for (size_t i = 0; i < std::size(kLogoFormats); ++i) {
    if (kLogoFormats[i].format == target) return i;
  }
  return std::nullopt;
}

}  // namespace

void DemoLogo::DrawLogo(Device& device, Surface& target, const RectF& targetRect) {
  constexpr float kNarrowTarget = 640;
  const std::optional<size_t> index = FindLogoFor(target.GetFormat());
  if (!index || !m_enabled) return;
  // All formats are loaded together on first need. On failure, Release drops the surfaces made so
  // far, among them one that may not have been painted.
  if (!m_logos[*index] && LoadImages(device) != Status::Ok) {
    m_enabled = false;
    Release();
    return;
  }

  Surface& logo = *m_logos[*index];
  const RectF whole = logo.GetRect();
  // Below 640 the logo takes a quarter of the target's width and keeps its shape: a logo of 200 by
  // 50 on a target 480 wide becomes 120 by 30.
  const float width = targetRect.Width() < kNarrowTarget ? targetRect.Width() / 4 : whole.Width();
  const float height = whole.Height() * width / whole.Width();
  const RectF corner = {targetRect.right - width, targetRect.top, targetRect.right, targetRect.top + height};
  // The demo does without a logo that cannot be drawn.
  static_cast<void>(device.GetBltSrv().Blt(device, target, logo, corner, whole));
}

Status DemoLogo::LoadImages(Device& device) {
  const HeapArray<uint8_t> file = ReadLogoFile();
  const std::optional<Bitmap> bitmap = Bitmap::Parse(file);
  if (!bitmap || bitmap->HasAlpha()) return Status::Fail;

  const Size size = bitmap->GetSize();
  for (size_t i = 0; i < m_logos.size(); ++i) {
    m_logos[i] = MakeSurface(device, size.width, size.height, kLogoFormats[i].format,
                             {.pool = MemoryPool::PreferVisible, .usage = SurfaceUsage::Dynamic});
    if (!m_logos[i]) return Status::Fail;
    // Lives for one pass of the loop, so each surface is unlocked again before DrawLogo blits from
    // it.
    const SurfaceLock lock(device, *m_logos[i]);
    if (!lock) return Status::Fail;
    kLogoFormats[i].paint(*m_logos[i], *bitmap);
  }
  return Status::Ok;
}

}  // namespace zyl
