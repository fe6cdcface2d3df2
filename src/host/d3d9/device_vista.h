// The Direct3D 9 device. Every other object of this host reaches the host and the kernel driver through it.
#pragma once

#include <memory>
#include <optional>

#include "core/device.h"
#include "host/d3d9/host_callbacks.h"

namespace zyl {

class AdapterVista;
class OverlayHwVista;
struct VistaDeviceFuncs;

class DeviceVista final : public Device {
 public:
  // What an escape may be about.
  struct EscapeScope {
    std::optional<uint32_t> node;
    std::optional<uint64_t> session;
  };

  DeviceVista(d3d9::HostDevice hostDevice, AdapterVista& adapter);
  ~DeviceVista() override;

  // For the host layer's own objects, which the core calls with a plain Device.
  static DeviceVista& Of(Device& device) { return static_cast<DeviceVista&>(device); }
  // Asks the host. Null for no handle, and for one that the host does not know.
  static DeviceVista* GetDevice(d3d9::HostDevice hostDevice);
  static void FillDdiTable(VistaDeviceFuncs& funcs);

  // After a failure nothing is held.
  Status Init() override;
  void ReleaseResources() override;

  uint32_t Escape(EscapeCode code, std::span<const std::byte> input, std::span<std::byte> output,
                  EscapeAccess access) override;
  uint32_t Escape(EscapeCode code, std::span<const std::byte> input, std::span<std::byte> output, EscapeAccess access,
                  const EscapeScope& scope);
  uint32_t ReadRegister(uint32_t index) override;
  Status SetFullScreenOptimization(bool on) override;

  PresentService* GetPresentService() override;

  const HostCalls& Host() const { return m_host; }
  // Null when there was no memory for it.
  OverlayHwVista* GetOverlay() const { return m_pOverlay.get(); }

 private:
  std::unique_ptr<CmdBufSrv> CreateCmdBufSrv(Engine engine) override;
  Status StartCore();
  Status CreateHostServices();
  Status CreateOverlay();

  const HostCalls m_host;
  AdapterVista& m_adapter;
  bool m_attached = false;
  std::unique_ptr<OverlayHwVista> m_pOverlay;
};

}  // namespace zyl
