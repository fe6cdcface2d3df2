// Makes the driver's own surfaces by asking the Direct3D 11 host for resources.
#pragma once

#include "core/surface/surface_srv.h"

namespace zyl {

class SurfaceSrvDxx final : public SurfaceSrv {
 public:
  Status CreateSurface(Device& device, Surface*& surface, uint32_t width, uint32_t height, SurfaceFormatId format,
                       const SurfaceControlData& control, const SurfaceOptions& options) override;

 private:
  void DestroySurface(Device& device, Surface& surface) override;
};

}  // namespace zyl
