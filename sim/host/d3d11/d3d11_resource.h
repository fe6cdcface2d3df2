// A resource of the simulated Direct3D 11 host: the driver's surface, and video memory for each subresource.
#pragma once

#include <memory>
#include <vector>

#include "sim/host/video_picture.h"
#include "zyl/d3d11/resources.h"

namespace zyl::sim {

class D3d11Device;

// Ties one handle in the device's table to the driver's surface and its memory. The device must
// outlive it, since destruction calls the driver and removes the handle.
class D3d11Resource {
 public:
  // A tiling mask with bit 0 alone, which selects mode 0.
  static constexpr uint32_t kLinearOnly = 1;

  // Both counts must be back at zero when the resource is destroyed, or a fault is recorded.
  struct Subresource {
    std::unique_ptr<VideoPicture> pPicture;
    uint32_t locks = 0;
    uint32_t accesses = 0;
  };

  // Throws when the driver refuses.
  D3d11Resource(D3d11Device& device, dxx::CreateResourceInput description, uint32_t allowedTiling = kLinearOnly);
  // The device's table stores this object's address, so it can't be copied.
  D3d11Resource(const D3d11Resource&) = delete;
  D3d11Resource& operator=(const D3d11Resource&) = delete;
  ~D3d11Resource() { Destroy(); }

  dxx::ResourceHandle Handle() const { return m_description.resource; }
  SurfaceDxx* Surface() const { return m_created.pSurface; }
  uint32_t Width() const { return m_description.width; }
  const dxx::CreateResourceOutput& DriverAnswer() const { return m_created; }

  uint32_t SubresourceCount() const { return static_cast<uint32_t>(m_subresources.size()); }
  // Throws std::out_of_range for an index past the last subresource.
  Subresource& operator[](uint32_t index) { return m_subresources.at(index); }

 private:
  void AddSubresource(uint32_t allowedTiling);
  void Destroy();

  D3d11Device& m_device;
  dxx::CreateResourceInput m_description;
  dxx::CreateResourceOutput m_created;
  std::vector<Subresource> m_subresources;
};

}  // namespace zyl::sim
