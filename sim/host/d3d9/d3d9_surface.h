// An application's surface on the simulated Direct3D 9 host.
#pragma once

#include <memory>
#include <vector>

#include "sim/host/d3d9/d3d9_resource.h"
#include "sim/host/host.h"

namespace zyl::sim {

// One slice of a resource. The first slice is the object that the application creates; it owns the
// objects for the later slices, and all of them share the resource.
class D3d9Surface final : public HostSurface {
 public:
  // `flags` are those of a ResourceDescription.
  D3d9Surface(D3d9Device& device, const SurfaceDesc& desc, uint32_t flags = 0);

  // The surface must come from a Direct3D 9 host.
  static D3d9Surface& Of(HostSurface& surface) { return dynamic_cast<D3d9Surface&>(surface); }

  const SurfaceDesc& Desc() const override { return m_desc; }
  // Slices are counted from the first surface: on a later slice, index 0 is that slice itself and
  // any other index throws.
  HostSurface& Slice(uint32_t index) override { return index == 0 ? *this : *m_laterSlices.at(index - 1); }
  PictureView Map() override { return State().pPicture->Map(); }

  d3d9::ResourceHandle Resource() const { return m_pResource->Handle(); }
  uint32_t SliceIndex() const { return m_slice; }
  D3d9Resource::Subresource& State() const { return (*m_pResource)[m_slice]; }
  Rect Bounds() const { return PictureView{m_desc.format, m_desc.width, m_desc.height}.Bounds(); }

 private:
  D3d9Surface(const D3d9Surface& first, uint32_t slice)
      : m_desc(first.m_desc), m_pResource(first.m_pResource), m_slice(slice) {}

  SurfaceDesc m_desc;
  // Shared, so the driver's surfaces last until the last slice object is gone.
  std::shared_ptr<D3d9Resource> m_pResource;
  uint32_t m_slice = 0;
  std::vector<std::unique_ptr<D3d9Surface>> m_laterSlices;
};

}  // namespace zyl::sim
