// Turns a request for a surface into what the Direct3D 11 host needs to make and place it.
#pragma once

#include "core/surface/surface_control_data.h"
#include "zyl/d3d11/callbacks.h"

namespace zyl {

class SurfaceControlDataDxx : public HostSurfaceControlData {
 public:
  SurfaceControlDataDxx(const Device& device, uint32_t width, uint32_t height, SurfaceFormatId format,
                        const SurfaceControlData& request);

  const dxx::ResourceDescription& GetDescription() const { return m_description; }

 private:
  dxx::ResourceDescription m_description;
};

namespace MemoryManagerDxx {

// With `forDecoder`, system memory is named only where the decode engine can use it.
dxx::MemoryPreference FillMemoryPreference(const Device& device, MemoryPool pool, bool forDecoder = false);

}  // namespace MemoryManagerDxx
}  // namespace zyl
