// What the surfaces of both hosts do alike: the underlay, and the decode engine's layout and copies.
#pragma once

#include <memory>

#include "core/surface/surface.h"
#include "core/surface/underlay.h"

namespace zyl {

struct SurfaceTilingInfo;

class HostSurfaceBase : public Surface {
 public:
  using Surface::Surface;
  ~HostSurfaceBase() override;

  Status AllocateResources(Device& device) override;
  void ReleaseResources(Device& device) override;
  void UpdateUnderlayStatus(Device& device, bool force) override;
  const Underlay* GetUnderlay() const { return m_pUnderlay.get(); }

  // For a target that was decoded under decode-target access: its CPU-visible copy, in place of the surface.
  Status LockDecodeTargetCopy(Device& device, uint32_t lockFlags, LockedImage& image);

 protected:
  // What the decode engine's own layout needs at this size. The device must have a tiling manager and a decoder.
  Status GetDecodeTiling(Device& device, SurfaceTilingInfo& info) const;

 private:
  bool WantsUnderlay(Device& device) const;

  std::unique_ptr<Underlay> m_pUnderlay;
};

}  // namespace zyl
