// A resource of the simulated Direct3D 9 host: video memory and the driver's surface for each subresource.
#pragma once

#include <deque>
#include <memory>
#include <optional>

#include "sim/host/video_picture.h"
#include "zyl/d3d9/resources.h"

namespace zyl::sim {

class D3d9Device;

class D3d9Resource {
 public:
  struct Subresource {
    SurfaceVista* pSurface = nullptr;
    d3d9::AllocationInfo info;  // as the driver left it
    std::unique_ptr<VideoPicture> pPicture;
    uint32_t locks = 0;

    // The memory is linear whatever is claimed here.
    uint32_t tilingMode = 0;
    bool displayed = false;
    std::optional<d3d9::ColorConversion> conversion;
  };

  // Throws when the driver refuses.
  D3d9Resource(D3d9Device& device, const d3d9::ResourceDescription& description, uint32_t width, uint32_t height,
               uint32_t subresourceCount = 1);
  D3d9Resource(const D3d9Resource&) = delete;
  D3d9Resource& operator=(const D3d9Resource&) = delete;
  ~D3d9Resource() { Destroy(); }

  d3d9::ResourceHandle Handle() const { return m_handle; }
  uint32_t SubresourceCount() const { return static_cast<uint32_t>(m_subresources.size()); }
  Subresource& operator[](uint32_t index) { return m_subresources.at(index); }

 private:
  void AddSubresource(const d3d9::ResourceDescription& description, uint32_t width, uint32_t height);
  void Destroy();

  D3d9Device& m_device;
  const d3d9::ResourceHandle m_handle;
  std::deque<Subresource> m_subresources;
};

}  // namespace zyl::sim
