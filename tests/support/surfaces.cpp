/*
 * Copies pictures into driver surfaces and back, row by row. ForEachRow holds the lock and pairs
 * up the rows, and its two callers differ only in the direction of the copy. The picture's format
 * sets the row sizes, so the surface must hold its planes in a matching layout.
 */
#include "support/surfaces.h"

#include <cstring>
#include <stdexcept>

#include "core/surface/surface_srv.h"
#include "vp/filters/base/work_surface.h"

namespace zyl::test {
namespace {

// Calls `copy(surfaceRow, pictureRow, bytes)` for every row of every plane.
template <typename Copy>
void ForEachRow(Device& device, Surface& surface, const sim::PictureView& picture, Copy copy) {
  const SurfaceLock lock(device, surface);
  if (!lock) throw std::runtime_error("The surface cannot be locked.");

  const std::vector<sim::PlaneSize> sizes = PlaneSizes(picture.format, picture.width, picture.height);
  for (uint32_t index = 0; index < sizes.size(); ++index) {
    const Plane* frame = surface.GetPlane(index);
    for (uint32_t y = 0; y < sizes[index].rows; ++y) {
      // A surface without a frame plane keeps its rows in two fields: row 5 of the picture is row
      // 2 of the bottom field.
      const Plane* field = surface.GetPlane(index, y % 2 ? SampleIndex::BottomField : SampleIndex::TopField);
      // Only the picture's own bytes are copied, so padding at the end of a row stays untouched.
      copy(frame ? frame->GetRow(y) : field->GetRow(y / 2), picture.planes[index].Row(y), sizes[index].rowBytes);
    }
  }
}

}  // namespace

SurfacePtr ToSurface(Device& device, const sim::Picture& picture, SurfaceFormatId format) {
  SurfacePtr surface =
      MakeSurface(device, picture.Width(), picture.Height(), format, {.pool = MemoryPool::PreferVisible});
  // The layout is settled before the first row is written.
  if (!surface || ChangeNv12Layout(device, *surface, format) != Status::Ok)
    throw std::runtime_error("The surface cannot be made.");
  ForEachRow(device, *surface, picture.View(),
             [](uint8_t* to, const uint8_t* from, size_t bytes) { std::memcpy(to, from, bytes); });
  return surface;
}

sim::Picture FromSurface(Device& device, Surface& surface, sim::Format format) {
  sim::Picture picture(format, surface.GetWidth(), surface.GetHeight());
  // The surface's row comes first here too, so the lambda's parameters are the other way round
  // than in ToSurface.
  ForEachRow(device, surface, picture.View(),
             [](const uint8_t* from, uint8_t* to, size_t bytes) { std::memcpy(to, from, bytes); });
  return picture;
}

}  // namespace zyl::test
