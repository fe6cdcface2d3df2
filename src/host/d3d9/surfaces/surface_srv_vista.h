// Makes the driver's own surfaces by asking the Direct3D 9 host for resources.
#pragma once

#include "core/surface/surface_srv.h"
#include "zyl/d3d9/resources.h"

namespace zyl {

d3d9::MemoryPreference FillMemoryPreference(MemoryPool pool);

// Turns a request for a surface into what the host needs to make and place it.
class SurfaceControlDataVista : public HostSurfaceControlData {
 public:
  // Fails for a format that the host cannot make, and for a choice of several swizzle modes.
  Status SetupSurfaceControlData(const Device& device, const SurfaceControlData& control, Size size,
                                 SurfaceFormatId format);
  const d3d9::SurfaceRequest& GetRequest() const { return m_request; }

 private:
  d3d9::SurfaceRequest m_request;
};

class SurfaceSrvVista final : public SurfaceSrv {
 public:
  Status CreateSurface(Device& device, Surface*& surface, uint32_t width, uint32_t height, SurfaceFormatId format,
                       const SurfaceControlData& control, const SurfaceOptions& options) override;

 private:
  void DestroySurface(Device& device, Surface& surface) override;
};

}  // namespace zyl
