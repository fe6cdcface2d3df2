// The small objects through which the core reaches the Direct3D 11 host.
#pragma once

#include <cstdint>
#include <span>

#include "core/blt/blt_srv.h"
#include "core/cmd/encode_surface_sync.h"
#include "core/cmd/engine.h"
#include "core/config/device_caps_query.h"
#include "host/common/adapter_vista.h"
#include "runtime/memory.h"
#include "zyl/d3d11/callbacks.h"

namespace zyl {

class DeviceDxx;

class AdapterDxx final : public AdapterVista {
 public:
  AdapterDxx();

 private:
  std::unique_ptr<AdapterEvents> AllocateEvents() override;
};

class BltSrvDxx final : public BltSrv {
 public:
  Status OSBlt(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
               const BltParams& params) override;
  Status OSFill(Device& device, Surface& surface, const RectF& rect, uint32_t color) override;
};

class DeviceCapsQueryDxx final : public DeviceCapsQuery {
 private:
  void LoadDefaults(const Registry& registry) override;
};

// The encode engines' use of surfaces, told to the host as the other engines' is.
class EncodeSurfaceSyncDxx final : public EncodeSurfaceSync {
 public:
  Status Acquire(Device& device, Engine engine, std::span<const EncodeSyncEntry> entries) override;
  Status Release(Device& device, Engine engine, std::span<const EncodeSyncEntry> entries) override;
};

struct SurfaceAccess {
  Surface* pSurface = nullptr;
  uint32_t sliceCount = 1;
  bool isInput = false;
};

// Tell the host that an engine is about to use a surface, and that it has finished with it.
Status BeginHostAccess(Device& device, Engine engine, Surface& surface);
Status EndHostAccess(Device& device, Engine engine, Surface& surface);

// Holds that access to several surfaces for a scope.
class HostAccess {
 public:
  HostAccess(Device& device, Engine engine, std::span<const SurfaceAccess> surfaces);
  HostAccess(const HostAccess&) = delete;
  HostAccess& operator=(const HostAccess&) = delete;
  ~HostAccess() { static_cast<void>(End()); }

  explicit operator bool() const { return m_held; }
  // Ends it early, for a caller that wants the host's answer. Succeeds when nothing is held.
  Status End();

 private:
  Device& m_device;
  Engine m_engine;
  ShortArray<dxx::AccessEntry, 8> m_entries;  // kept, so that the end needs no memory
  bool m_held = false;
};

}  // namespace zyl
