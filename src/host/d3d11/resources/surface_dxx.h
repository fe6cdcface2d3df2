// A resource of the Direct3D 11 host, or one of its subresources.
#pragma once

#include <memory>
#include <vector>

#include "host/common/host_surface_base.h"
#include "zyl/d3d11/resources.h"
#include "zyl/result.h"

namespace zyl {

class SurfaceDxx final : public HostSurfaceBase {
 public:
  SurfaceDxx(uint32_t width, uint32_t height, SurfaceFormatId format);
  ~SurfaceDxx() override;

  // Every surface of a Direct3D 11 device is one of these.
  static SurfaceDxx& Of(Surface& surface) { return static_cast<SurfaceDxx&>(surface); }
  // Null for a missing resource, an index out of range, and a subresource that the host has not laid out.
  static SurfaceDxx* Find(SurfaceDxx* pResource, uint32_t subresource);

  // What the host's resource entries do. A resource owns its subresources.
  static HResult ZylDxxCreateResourceInternal(Device& device, const dxx::CreateResourceInput& input,
                                              dxx::CreateResourceOutput& output);
  HResult ZylDxxCreateSubResourceInternal(Device& device, const dxx::CreateSubresourceInput& input,
                                          dxx::CreateSubresourceOutput& output);
  HResult ZylDxxUpdateSubResStateInternal(Device& device, const dxx::SubresourceState& state);
  void DestroySubresource(Device& device, uint32_t subresource);
  static void Destroy(Device& device, std::unique_ptr<SurfaceDxx> pSurface);

  // For a buffer of the driver's own that is no resource of the host: one address range over several allocations.
  Status AdoptAllocations(Device& device, const Allocation& allocation, uint64_t gpuAddress);
  bool OwnsAllocations() const { return !m_allocation.parts.empty(); }
  const Allocation& GetAllocation() const { return m_allocation; }

  dxx::ResourceHandle GetHostResource() const { return m_creation.resource; }
  uint32_t GetSubresourceIndex() const { return m_subresourceIndex; }
  uint32_t GetMiscFlags() const { return m_creation.miscFlags; }

  Status Lock(Device& device, uint32_t lockFlags) override;
  Status Unlock(Device& device) override;
  Status Build(Device& device) override;
  void ReleaseResources(Device& device) override;
  uint32_t GetHostValue(Device&) override { return m_state.hostValue; }
  void BeginAccess(Device& device) override;
  void EndAccess(Device& device) override;
  bool KeepsShadow() const override { return OwnsAllocations(); }

 private:
  uint32_t ToHostTileMode(Device& device, uint32_t tileMode) const override;
  uint32_t ToHostSwizzleMode(Device& device, uint32_t swizzleMode) const override;

  SurfaceDxx* Select(uint32_t subresource);
  void PlaceDecodeTarget(Device& device, dxx::CreateResourceOutput& output);
  uint32_t ChooseTiling(const Device& device, uint32_t allowedTiling) const;
  Status UpdateSubResourceOverrides(Device& device, dxx::CreateSubresourceOutput& output);

  dxx::CreateResourceInput m_creation;  // a subresource has its parent's
  dxx::SubresourceState m_state;
  Allocation m_allocation;
  uint32_t m_subresourceIndex = 0;
  std::vector<std::unique_ptr<SurfaceDxx>> m_subresources;  // from subresource 1 on
  bool m_accessBegun = false;
};

}  // namespace zyl
