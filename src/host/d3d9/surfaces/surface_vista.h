// One subresource of the Direct3D 9 host. It lives from the host's pre-create call to its destroy call.
#pragma once

#include <memory>
#include <optional>

#include "host/common/events/synchronization_vista.h"
#include "host/common/host_surface_base.h"
#include "zyl/d3d9/resources.h"

namespace zyl {

class SurfaceVista final : public HostSurfaceBase {
 public:
  SurfaceVista(const d3d9::ResourceDescription& description, uint32_t subresource, const d3d9::AllocationInfo& info);
  ~SurfaceVista() override;

  // Every surface of a Direct3D 9 device is one of these.
  static SurfaceVista& Of(Surface& surface) { return static_cast<SurfaceVista&>(surface); }
  // Asks the host for the surface, and builds it. Null when there is none or it cannot be built.
  static SurfaceVista* Find(Device& device, d3d9::ResourceHandle resource, uint32_t subresource);

  // The host's two calls. The first may change how the host is about to allocate.
  static SurfaceVista* OSPreCreateCb(DeviceVista* pDevice, const d3d9::ResourceDescription* pDescription,
                                     uint32_t subresource, d3d9::AllocationInfo* pInfo);
  static void OSDestroyCb(DeviceVista* pDevice, SurfaceVista* pSurface);

  d3d9::ResourceHandle GetHostResource() const { return m_resource; }
  uint32_t GetSubresourceIndex() const { return m_subresource; }
  bool IsPrimary() const { return m_createFlags & d3d9::ResourceDescription::kPrimary; }
  // Null until CreateSync.
  SynchronizationVista* GetSync() const { return m_pSync.get(); }

  // Once true, the answer stays.
  bool IsDisplayed(Device& device);
  void MarkAsDisplayCopy(Device& device);

  Status Lock(Device& device, uint32_t lockFlags) override;
  Status Unlock(Device& device) override;
  Status Build(Device& device) override;
  void ReleaseResources(Device& device) override;
  Status CreateSync(Device& device) override;
  void SetColorConversion(Device& device, const CscMatrix* pMatrix) override;
  void NotifyHost(Device& device) override;
  void SetPartner(Device& device, Surface* pPartner) override;
  uint32_t GetHostValue(Device& device) override;
  void InvalidateShadowOnWrite(Device& device, uint32_t gpuAccess) override;
  void BeginAccess(Device& device) override;
  void EndAccess(Device& device) override;

 private:
  uint32_t ToHostTileMode(Device& device, uint32_t tileMode) const override;
  uint32_t ToHostSwizzleMode(Device& device, uint32_t swizzleMode) const override;

  Status Prepare(DeviceVista& device, const d3d9::ResourceDescription& description, d3d9::AllocationInfo& info);
  void AskForDecodeLayout(Device& device, d3d9::AllocationInfo& info);
  Status StartOverlay(DeviceVista& device, d3d9::AllocationInfo& info);

  uint32_t QueryHostSurfaceInfo(Device& device, d3d9::SurfaceQuery query) const;
  Status QueryTiling(Device& device);
  void QueryPlacement(Device& device);
  void Mark(Device& device, const d3d9::SurfaceMarking& marking) const;

  const d3d9::ResourceHandle m_resource;
  const uint32_t m_subresource;
  const uint32_t m_createFlags;
  Allocation m_allocation;
  HostLayout m_layout{.allocation = &m_allocation};
  uint32_t m_kernelHandle = 0;
  SurfaceVista* m_pPartner = nullptr;  // is found in the place of this surface
  std::unique_ptr<SynchronizationVista> m_pSync;
  bool m_displayed = false;
  bool m_acquired = false;  // by the graphics engine
};

}  // namespace zyl
