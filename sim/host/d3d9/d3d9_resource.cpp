/*
 * Builds a resource one subresource at a time: the driver lays out a surface, the host gives it
 * video memory of the size that came back, and the driver is told of the allocation. Destruction
 * hands the surfaces back and then drops the handle.
 */
#include "sim/host/d3d9/d3d9_resource.h"

#include "sim/host/d3d9/d3d9_device.h"
#include "sim/host/d3d9/formats.h"
#include "sim/host/host.h"

namespace zyl::sim {

D3d9Resource::D3d9Resource(D3d9Device& device, const d3d9::ResourceDescription& description, uint32_t width,
                           uint32_t height, uint32_t subresourceCount)
    : m_device(device), m_handle(device.AddResource(*this)) {
  try {
    while (SubresourceCount() < subresourceCount) AddSubresource(description, width, height);
  } catch (...) {
    // A destructor does not run for an object whose constructor threw, so the surfaces made so far
    // are released here.
    Destroy();
    throw;
  }
}

void D3d9Resource::AddSubresource(const d3d9::ResourceDescription& description, uint32_t width, uint32_t height) {
  d3d9::AllocationInfo info{.width = width, .height = height, .resource = m_handle};
  SurfaceVista* pSurface = m_device.Call(&VistaUmdFuncs::preCreateSurface, &description, SubresourceCount(), &info);
  if (!pSurface) throw DriverError("create a surface", HResult::Fail);

  // Listed before its memory is made, so that Destroy also finds this surface if the next step
  // throws.
  Subresource& subresource = m_subresources.emplace_back(Subresource{pSurface, info});
  subresource.pPicture = std::make_unique<VideoPicture>(m_device.GetKernel(), LayoutOf(info.format), width, height,
                                                        info.allocationSize, info.alignment);
  m_device.Call(&VistaUmdFuncs::notifyAllocation, pSurface, static_cast<uint32_t>(subresource.pPicture->Size()));
}

void D3d9Resource::Destroy() {
  for (Subresource& subresource : m_subresources) {
    m_device.Call(&VistaUmdFuncs::destroySurface, subresource.pSurface);
    if (subresource.locks != 0) m_device.Fault("a resource was destroyed while it was locked");
  }
  m_device.RemoveResource(m_handle);
}

}  // namespace zyl::sim
