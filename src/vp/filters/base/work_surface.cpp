#include "vp/filters/base/work_surface.h"

#include "core/surface/surface_srv.h"
#include "runtime/check.h"

namespace zyl {

WorkSurface::~WorkSurface() { ZYL_CHECK(!m_pSurface); }

bool WorkSurface::Fits(Size size, SurfaceFormatId format, Match match) const {
  return m_pSurface && m_pSurface->GetSize() == size && (match == Match::Size || m_pSurface->GetFormat() == format);
}

Surface* WorkSurface::Ensure(Device& device, Size size, SurfaceFormatId format, const SurfaceControlData& control,
                             Match match) {
  if (!Fits(size, format, match)) {
    m_pSurface.reset();  // first, so that the two never need memory at once
    m_pSurface = MakeSurface(device, size.width, size.height, format, control);
  }
  return m_pSurface.get();
}

Status ChangeNv12Layout(Device& device, Surface& surface, SurfaceFormatId format) {
  if (surface.GetFormat() == format) return Status::Ok;
  if (!surface.IsNv12Format() || !surface.Traits().allowLocalLayout || surface.IsLocked()) return Status::Fail;

  surface.DestroyPlanes();
  surface.Redescribe(surface.GetSize(), format);
  return surface.Build(device);
}

}  // namespace zyl
