// The Direct3D 11 device. It owns its adapter, and reaches the kernel driver through the host.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "core/device.h"
#include "host/d3d11/blt_watchdog.h"
#include "host/d3d11/engine_nodes.h"
#include "host/d3d11/host_services.h"
#include "zyl/d3d11/types.h"
#include "zyl/guid.h"

namespace zyl {

class AdapterVista;
struct ZylDxxCreateDeviceInput;

struct EscapeOptions {
  EscapeAccess access = EscapeAccess::Software;
  dxx::ContextHandle context = 0;
  bool sharedContext = false;  // `context` is a session's, not a scheduler context
};

class DeviceDxx final : public Device {
 public:
  DeviceDxx(dxx::HostDevice hostDevice, dxx::ContextHandle hostContext);
  ~DeviceDxx() override;

  // For the host layer's own objects, which the core calls with a plain Device.
  static DeviceDxx& Of(Device& device) { return static_cast<DeviceDxx&>(device); }

  // After a failure nothing is held.
  using Device::Init;
  Status Init(const ZylDxxCreateDeviceInput& input);
  void ReleaseResources() override;

  // Both answer the kernel driver's status, or the host's failure code.
  uint32_t Escape(EscapeCode code, std::span<const std::byte> input, std::span<std::byte> output,
                  EscapeAccess access) override;
  uint32_t Escape(EscapeCode code, std::span<const std::byte> input, std::span<std::byte> output,
                  const EscapeOptions& options);

  bool IsLinkedDevice() override;
  bool AlternatesFrames() override;
  EncodeSurfaceSync* GetEncodeSurfaceSync() override { return &m_encodeSurfaceSync; }

  dxx::HostDevice GetHostDevice() const { return m_hostDevice; }
  dxx::ContextHandle GetHostContext() const { return m_hostContext; }
  const EngineNodes& GetEngineNodes() const { return m_engineNodes; }
  BltWatchdog& GetBltWatchdog() { return m_watchdog; }
  // The list is made on first use, and does not change afterwards.
  std::span<const Guid> GetDecoderProfiles();

 private:
  std::unique_ptr<CmdBufSrv> CreateCmdBufSrv(Engine engine) override;
  Status CreateAdapter(const ZylDxxCreateDeviceInput& input);
  Status StartCore();
  Status CreateHostServices();
  uint32_t QueryHostState() const;

  const dxx::HostDevice m_hostDevice;
  const dxx::ContextHandle m_hostContext;
  std::unique_ptr<AdapterVista> m_pOwnedAdapter;
  bool m_coreStarted = false;
  EngineNodes m_engineNodes;
  BltWatchdog m_watchdog{*this};
  EncodeSurfaceSyncDxx m_encodeSurfaceSync;

  std::mutex m_profileMutex;
  std::vector<Guid> m_decoderProfiles;
};

}  // namespace zyl
