// How the launchers of the motion and frame-rate kernels see their surfaces: plane 0 unless they say otherwise, as a
// whole buffer or as an image of one format, and the geometry that the kernels take.
#pragma once

#include <algorithm>
#include <initializer_list>

#include "compute/kernel_launch.h"
#include "core/surface/surface.h"

namespace zyl::kernel_planes {

inline constexpr cl::ImageFormat kRg16Snorm = {cl::ChannelOrder::Rg, cl::ChannelType::SnormInt16};

inline const Plane* PlaneOf(const Surface* pSurface, uint32_t index = 0) {
  return pSurface ? pSurface->GetPlane(index) : nullptr;
}

inline bool AllPresent(std::initializer_list<const Plane*> planes) {
  return std::ranges::all_of(planes, [](const Plane* pPlane) { return pPlane != nullptr; });
}

inline bool SurfacesHavePlanes(std::initializer_list<const Surface*> surfaces) {
  return std::ranges::all_of(surfaces, [](const Surface* pSurface) { return PlaneOf(pSurface) != nullptr; });
}

// The surfaces must have the plane.
inline BufferArgument Whole(const Surface* pSurface, uint32_t plane = 0) { return {*PlaneOf(pSurface, plane)}; }
inline ImageArgument Seen(const Surface* pSurface, cl::ImageFormat format, uint32_t plane = 0) {
  return {*PlaneOf(pSurface, plane), format};
}

inline int32_t Signed(uint32_t value) { return static_cast<int32_t>(value); }
inline uint32_t BytesWide(const Plane& plane) { return plane.GetWidthInFormat(PlaneFormat::R8); }
inline uint32_t Words(const Plane& plane) { return plane.GetWidthInFormat(PlaneFormat::R32); }
inline uint32_t PitchWords(const Plane& plane) { return plane.GetPitchInFormat(PlaneFormat::R32); }
inline uint32_t PitchBytes(const Plane& plane) { return plane.GetPitchInFormat(PlaneFormat::R8); }

}  // namespace zyl::kernel_planes
