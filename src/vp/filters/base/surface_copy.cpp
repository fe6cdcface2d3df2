#include "vp/filters/base/surface_copy.h"

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/surface/surface.h"

namespace zyl {

Status VpCopySurface(Device& device, Surface& src, Surface& dst, LazyFilter<CopyFilter>& copyFilter) {
  const auto isLinearNv12 = [](const Surface& surface) { return surface.IsNv12Format() && !surface.Traits().tiled; };

  CopyFilter* filter = copyFilter.GetOrCreate([&] { return device.GetFactory().CreateCopyFilter(); });
  if (filter && isLinearNv12(src) && isLinearNv12(dst)) {
    if (const Status status = filter->Execute(device, src, dst); status != Status::NotSupported) return status;
  }
  return device.GetBltSrv().Copy(device, dst, src);
}

Status VpCopySurfaceRegion(Device& device, Surface& src, Surface& dst, const RectF& srcRect, PointF dstOrigin,
                           LazyFilter<CopyFilter>& copyFilter) {
  // A whole-surface copy into a surface of another size would stretch.
  const bool whole = srcRect == src.GetRect() && dstOrigin == PointF{} && dst.GetSize() == src.GetSize();
  if (whole) return VpCopySurface(device, src, dst, copyFilter);
  return device.GetBltSrv().Blt(device, dst, src, srcRect.MovedTo(dstOrigin), srcRect);
}

}  // namespace zyl
