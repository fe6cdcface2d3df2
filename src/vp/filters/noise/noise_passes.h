// What the compute passes of the noise and artefact filters have in common: their launch, their byte maps and where a
// rectangle lands in an output plane.
#pragma once

#include "gpu/launch.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/work_surface.h"

namespace zyl {

inline uint32_t CeilDiv(uint32_t value, uint32_t divisor) { return (value + divisor - 1) / divisor; }

inline DispatchCall ComputePass(const ConstantBuffer& grid, const ConstantBuffer& constants, uint32_t groupsX,
                                uint32_t groupsY, uint32_t threadsX, uint32_t threadsY, uint32_t jobTag) {
  return {.constants = {grid.GetPlane(), constants.GetPlane()},
          .groups = {groupsX, groupsY},
          .threads = {threadsX, threadsY},
          .jobTags = {jobTag}};
}

// A one-row work surface as a run of bytes.
inline Buffer ReadsBytes(const WorkSurface& map) {
  return Reads(*map, 1, map->GetPlane()->GetWidthInFormat(PlaneFormat::R8));
}
inline Buffer WritesBytes(const WorkSurface& map) {
  return Writes(*map, 1, map->GetPlane()->GetWidthInFormat(PlaneFormat::R8));
}

// Where the rectangle lands in the output plane, in the output plane's own elements.
inline PointF PositionIn(const Plane& plane, const Surface& surface, PointF position) {
  return {position.x * static_cast<float>(plane.GetWidth()) / static_cast<float>(surface.GetWidth()),
          position.y * static_cast<float>(plane.GetHeight()) / static_cast<float>(surface.GetHeight())};
}

}  // namespace zyl
