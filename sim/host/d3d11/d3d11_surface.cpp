/*
 * Creates one driver resource for the whole texture and a surface object for each slice after the
 * first, all sharing that resource.
 */
#include "sim/host/d3d11/d3d11_surface.h"

#include "sim/host/d3d11/formats.h"

namespace zyl::sim {

D3d11Surface::D3d11Surface(D3d11Device& device, const SurfaceDesc& desc) : m_desc(desc) {
  using Input = dxx::CreateResourceInput;
  m_pResource = std::make_shared<D3d11Resource>(
      device, Input{.width = desc.width,
                    .height = desc.height,
                    .bindFlags = desc.decodeTarget ? Input::kBindDecoder : 0u,
                    .miscFlags = desc.swapChain ? Input::kShared | Input::kSwapChain : 0u,
                    .subresourceCount = desc.slices,
                    .format = ToDxgi(desc.format)});
  // With three slices this adds slices 1 and 2; the object itself is slice 0. The slice
  // constructor is private, which rules out make_unique.
  for (uint32_t slice = 1; slice < desc.slices; ++slice) m_laterSlices.emplace_back(new D3d11Surface(*this, slice));
}

}  // namespace zyl::sim
