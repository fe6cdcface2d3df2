// The simulated Direct3D 9 host, as an application uses it.
#pragma once

#include "sim/host/d3d9/d3d9_device.h"
#include "sim/host/host.h"

namespace zyl::sim {

class D3d9Host final : public Host {
 public:
  D3d9Host(Kernel& kernel, const DriverExports& driver) : m_adapter(kernel, driver) {}

  // For those who call the driver's entries themselves.
  D3d9Device& Ddi() { return m_device; }

  HostKind Kind() const override { return HostKind::D3d9; }
  void* DeviceHandle() const override { return m_device.Handle(); }

  std::vector<Guid> DecoderProfiles() override;
  std::vector<Format> DecoderFormats(const Guid& profile) override;
  std::vector<DecoderConfig> DecoderConfigs(const DecoderDesc& desc) override;
  std::vector<ProcessorFormat> ProcessorFormats() override;

  std::unique_ptr<HostSurface> CreateSurface(const SurfaceDesc& desc) override;
  std::unique_ptr<HostDecoder> CreateDecoder(const DecoderDesc& desc) override;
  std::unique_ptr<HostProcessor> CreateProcessor(const ProcessorDesc& desc) override;
  std::unique_ptr<HostChannel> OpenChannel(const Guid& channel, uint32_t code) override;

  void Flush() override { m_device.Flush(); }

 private:
  D3d9Adapter m_adapter;
  D3d9Device m_device{m_adapter};
};

}  // namespace zyl::sim
