/*
 * Makes one resource with a subresource for each slice, and a surface object for each slice after
 * the first.
 */
#include "sim/host/d3d9/d3d9_surface.h"

#include "sim/host/d3d9/formats.h"

namespace zyl::sim {

D3d9Surface::D3d9Surface(D3d9Device& device, const SurfaceDesc& desc, uint32_t flags) : m_desc(desc) {
  using Description = d3d9::ResourceDescription;
  const Description description{.format = ToD3d9(desc.format),
                                .sharedHandle = desc.swapChain || flags & Description::kOverlay,
                                .flags = flags | (desc.decodeTarget ? Description::kDecodeTarget : 0u)};
  m_pResource = std::make_shared<D3d9Resource>(device, description, desc.width, desc.height, desc.slices);
  // The slice constructor is private, out of reach of std::make_unique, hence the plain new.
  for (uint32_t slice = 1; slice < desc.slices; ++slice) m_laterSlices.emplace_back(new D3d9Surface(*this, slice));
}

}  // namespace zyl::sim
