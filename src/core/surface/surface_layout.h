// Where the planes of each format lie in an allocation.
#pragma once

#include <array>

#include "core/surface/surface.h"
#include "core/tiling_manager.h"
#include "runtime/fixed_list.h"

namespace zyl {

using SampleLayout = FixedList<PlaneLayout, Sample::kMaxPlanes>;

struct SurfaceLayout {
  std::array<SampleLayout, 3> samples;  // by `SampleIndex`
};

// The element formats in which the decode engine writes tiled pictures.
struct TiledPlaneFormats {
  PlaneFormat luma = PlaneFormat::R8;
  PlaneFormat chroma = PlaneFormat::Rg8;
};

// Every format but the two tiled ones.
SurfaceLayout LayOutPlanes(Size size, SurfaceFormatId format, const HostLayout& host);

// A tiled NV12 frame as the host allocated it.
SampleLayout LayOutTiledFrame(Size size, TiledPlaneFormats formats, const HostLayout& host);
// A tiled NV12 frame or field as the tiling manager describes it, `offset` bytes into the allocation.
SampleLayout LayOutTiledSample(Size size, TiledPlaneFormats formats, const HostLayout& host,
                               const SurfaceTilingInfo& tiling, uint64_t offset = 0);
// The decode engine's second copy of the chroma plane.
void AddThirdPlane(SampleLayout& frame, const SurfaceTilingInfo& tiling);

}  // namespace zyl
