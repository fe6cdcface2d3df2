// An application's texture on the simulated Direct3D 11 host.
#pragma once

#include <memory>
#include <typeinfo>
#include <vector>

#include "sim/host/d3d11/d3d11_resource.h"
#include "sim/host/host.h"

namespace zyl::sim {

class D3d11Surface final : public HostSurface {
 public:
  D3d11Surface(D3d11Device& device, const SurfaceDesc& desc);

  // The surface must come from a Direct3D 11 host. The class is final, so its type alone tells, as a cast would.
  static D3d11Surface& Of(HostSurface& surface) {
    if (typeid(surface) != typeid(D3d11Surface)) throw std::bad_cast();
    return static_cast<D3d11Surface&>(surface);
  }

  const SurfaceDesc& Desc() const override { return m_desc; }
  HostSurface& Slice(uint32_t index) override { return index == 0 ? *this : *m_laterSlices.at(index - 1); }
  PictureView Map() override { return (*m_pResource)[m_slice].pPicture->Map(); }

  // The driver's handle of the whole texture, and this surface's place in it.
  SurfaceDxx* Resource() const { return m_pResource->Surface(); }
  uint32_t SliceIndex() const { return m_slice; }

 private:
  D3d11Surface(const D3d11Surface& first, uint32_t slice)
      : m_desc(first.m_desc), m_pResource(first.m_pResource), m_slice(slice) {}

  SurfaceDesc m_desc;
  std::shared_ptr<D3d11Resource> m_pResource;
  uint32_t m_slice = 0;
  std::vector<std::unique_ptr<D3d11Surface>> m_laterSlices;
};

}  // namespace zyl::sim
