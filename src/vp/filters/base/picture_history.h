// What a recursive filter remembers: a surface, and whether it holds a picture yet.
#pragma once

#include "vp/filters/base/work_surface.h"

namespace zyl {

class PictureHistory {
 public:
  // A surface that had to be made anew holds no picture. One that keeps a protected source's pictures is protected as
  // well, and made anew when that changes.
  Status Ensure(Device& device, Size size, SurfaceFormatId format, bool isProtected = false) {
    if (m_surface && m_protected != isProtected) m_surface.ReleaseResources(device);
    if (!m_surface.Fits(size, format)) Reset();
    m_protected = isProtected;
    const SurfaceControlData control = {.flags = isProtected ? surface_flag::kProtected : surface_flag::kUsePool};
    return ToStatus(m_surface.Ensure(device, size, format, control) != nullptr);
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
  bool m_protected = false;
};

}  // namespace zyl
