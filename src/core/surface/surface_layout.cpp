/*
 * Computes the offset, pitch and size of each plane of a surface from what the host reports about
 * its allocation. The first plane is built from the host's values, chroma planes are derived from
 * it, and the fields of an interlaced picture are derived from the finished frame. For tiled
 * pictures the same steps run first, and the tiling manager's numbers then replace part of the
 * result. The functions keep no state, so results depend on the arguments and the format helpers.
 */
#include "core/surface/surface_layout.h"

namespace zyl {
namespace {

constexpr uint32_t OrElse(uint32_t value, uint32_t fallback) { return value ? value : fallback; }

void SetElements(PlaneLayout& plane, PlaneFormat format, uint32_t bytePitch) {
  plane.format = format;
  plane.bytesPerPixel = GetFmtPelSize(format);
  // The host's pitch is in bytes, the plane's in elements: 2048 bytes of a two-byte format become
  // 1024. A format of size 0 gets pitch 0 instead of a division by zero.
  plane.pitch = plane.bytesPerPixel ? bytePitch / plane.bytesPerPixel : 0;
}

// Widened before the multiplication, so that offsets built from it are computed in 64 bits.
uint64_t RowBytes(const PlaneLayout& plane) { return uint64_t{plane.pitch} * plane.bytesPerPixel; }

PlaneLayout BuildYPlane(Size size, PlaneFormat format, const HostLayout& host) {
  PlaneLayout plane{.width = size.width,
                    .height = size.height,
                    .actualHeight = OrElse(host.paddedHeight, size.height),
                    .tileMode = host.tileMode,
                    .swizzleMode = host.swizzleMode,
                    .tileInfo = host.tileInfo,
                    .tileIndex = host.tileIndex,
                    .pipeBankSwizzle = host.pipeBankSwizzle,
                    .allocation = host.allocation,
                    .gpuBase = host.gpuBase};
  // Without a first plane format, the element size and pitch keep their defaults.
  if (format != PlaneFormat::None) SetElements(plane, format, host.pitch);
  return plane;
}

// A 4:2:0 chroma plane directly below the last visible row of `luma`.
PlaneLayout BuildChromaPlane(const PlaneLayout& luma, PlaneFormat format, uint32_t bytePitch) {
  PlaneLayout plane = luma;
  plane.width /= 2;
  plane.height /= 2;
  plane.actualHeight /= 2;
  // Counts visible rows, not padded ones: at 2048 bytes per row and 1080 rows the chroma starts at
  // 2211840. This must precede SetElements only for `plane`; the row size is read from the
  // untouched `luma`.
  plane.offset += RowBytes(luma) * luma.height;
  SetElements(plane, format, bytePitch);
  return plane;
}

PlaneLayout BuildInterleavedChromaPlane(const PlaneLayout& luma, PlaneFormat format, const HostLayout& host) {
  PlaneLayout plane = BuildChromaPlane(luma, format, OrElse(host.chromaPitch, host.pitch));
  plane.actualHeight = OrElse(host.chromaPaddedHeight, plane.actualHeight);
  plane.tileInfo = host.chromaTileInfo;
  // A chroma offset from the host replaces the computed one; 0 means that the host gave none.
  if (host.chromaOffset) plane.offset = host.chromaOffset;
  return plane;
}

SampleLayout LayOutFrame(Size size, SurfaceFormatId format, const HostLayout& host) {
  PlaneLayout first = BuildYPlane(size, GetFirstPlaneFormat(format), host);
  switch (format) {
    case SurfaceFormatId::Invalid: return {};
    case SurfaceFormatId::Nv12: return {first, BuildInterleavedChromaPlane(first, PlaneFormat::Rg8, host)};
    case SurfaceFormatId::P010: return {first, BuildInterleavedChromaPlane(first, PlaneFormat::Rg16, host)};
    case SurfaceFormatId::Yv12: {
      // V comes before U, each with half the luma pitch. With 2048 bytes by 1080 rows of luma, V
      // takes 1024 * 540 = 552960 bytes, so U starts at 2211840 + 552960 = 2764800.
      const PlaneLayout v = BuildChromaPlane(first, PlaneFormat::R8, host.pitch / 2);
      PlaneLayout u = v;
      u.offset += RowBytes(v) * v.height;
      return {first, v, u};
    }
    case SurfaceFormatId::Yuy2:
    // One element of these packed formats covers two pixels, so the width in elements is half the
    // width in pixels.
    case SurfaceFormatId::Uyvy: first.width /= 2; return {first};
    default: return {first};
  }
}

// Every second row of the frame, from `firstRow` on.
SampleLayout DeriveField(SampleLayout planes, uint32_t firstRow) {
  for (PlaneLayout& plane : planes) {
    // Must come before the pitch is doubled, because RowBytes reads it. For rows of 2048 bytes,
    // the second field starts 2048 bytes in and then steps 4096 bytes per row.
    plane.offset += firstRow * RowBytes(plane);
    plane.height /= 2;
    plane.actualHeight /= 2;
    plane.pitch *= 2;
  }
  return planes;
}

// Replaces the geometry and tile modes taken from the host. The visible size, element format,
// allocation and GPU base stay as they were.
void ApplyTiling(PlaneLayout& plane, const SurfaceTilingInfo& surface, const PlaneTiling& tiling, uint64_t offset) {
  plane.bytesPerPixel = tiling.bitsPerPixel / 8;
  plane.pitch = tiling.pitch;
  plane.actualHeight = tiling.height;
  plane.offset = offset;
  plane.tileMode = surface.tileMode;
  plane.swizzleMode = surface.secondaryTileMode;
  plane.tileInfo = tiling.tilingWord;
}

}  // namespace

SurfaceLayout LayOutPlanes(Size size, SurfaceFormatId format, const HostLayout& host) {
  const SampleLayout frame = LayOutFrame(size, format, host);
  const bool hasFields = IsYuvFormat(format) && format != SurfaceFormatId::Ayuv8888;
  // The two field samples stay empty, and Surface::InstallPlanes then removes any planes they had.
  if (!hasFields) return {{frame}};
  return {{frame, DeriveField(frame, 0), DeriveField(frame, 1)}};
}

SampleLayout LayOutTiledFrame(Size size, TiledPlaneFormats formats, const HostLayout& host) {
  const PlaneLayout luma = BuildYPlane(size, formats.luma, host);
  PlaneLayout chroma = BuildInterleavedChromaPlane(luma, formats.chroma, host);
  // Tiled chroma follows the padded luma rows, whatever offset was derived before: with 2048 bytes
  // per row and 1080 rows padded to 1088, it starts at 2228224.
  chroma.offset = RowBytes(luma) * luma.actualHeight;
  return {luma, chroma};
}

SampleLayout LayOutTiledSample(Size size, TiledPlaneFormats formats, const HostLayout& host,
                               const SurfaceTilingInfo& tiling, uint64_t offset) {
  SampleLayout planes = LayOutTiledFrame(size, formats, host);
  ApplyTiling(planes[0], tiling, tiling.luma, offset);
  ApplyTiling(planes[1], tiling, tiling.chroma, offset + tiling.chromaOffset);
  return planes;
}

void AddThirdPlane(SampleLayout& frame, const SurfaceTilingInfo& tiling) {
  // Copies the last plane, so the frame must already end with its chroma plane. The pitch is set
  // anew because a frame laid out from the host's values may carry a different one.
  PlaneLayout plane = frame.back();
  plane.pitch = tiling.chroma.pitch;
  plane.offset = tiling.chromaEnd;
  frame.push_back(plane);
}

}  // namespace zyl
