// What a recursive filter remembers: a surface, and whether it holds a picture yet.
#pragma once

#include "vp/filters/base/work_surface.h"

namespace zyl {

class PictureHistory {
 public:
  // A surface that had to be made anew holds no picture.
  Status Ensure(Device& device, Size size, SurfaceFormatId format) {
    if (!m_surface.Fits(size, format)) Reset();
    return ToStatus(m_surface.Ensure(device, size, format) != nullptr);
  }

  // Takes the status of the copy that was to fill the surface, and passes it on.
  Status NotePrimed(Status copy) {
    m_primed = copy == Status::Ok;
    return copy;
  }
  bool IsPrimed() const { return m_primed; }
  void Reset() { m_primed = false; }

  void ReleaseResources(Device& device) {
    m_surface.ReleaseResources(device);
    Reset();
  }

  Surface& GetSurface() const { return *m_surface; }
  Sample& GetFrame() const { return *m_surface->GetSample(); }

 private:
  WorkSurface m_surface;
  bool m_primed = false;
};

}  // namespace zyl
