// The simulated Direct3D 11 host, as an application uses it.
#pragma once

#include "sim/host/api_host.h"
#include "sim/host/d3d11/d3d11_decoder.h"
#include "sim/host/d3d11/d3d11_device.h"
#include "sim/host/d3d11/d3d11_processor.h"
#include "sim/host/d3d11/d3d11_surface.h"

namespace zyl::sim {

// Binds the shared host logic of ApiHost to the Direct3D 11 types and adds the capability queries.
class D3d11Host final
    : public ApiHost<HostKind::D3d11, D3d11Device, D3d11Surface, D3d11Decoder, D3d11Processor, D3d11Channel> {
 public:
  // The base is constructed before m_device, so ApiHost's constructor may keep the reference but
  // must not use the device yet.
  D3d11Host(Kernel& kernel, const DriverExports& driver) : ApiHost(m_device), m_device(kernel, driver) {}

  std::vector<Guid> DecoderProfiles() override;
  std::vector<Format> DecoderFormats(const Guid& profile) override;
  std::vector<DecoderConfig> DecoderConfigs(const DecoderDesc& desc) override;
  std::vector<ProcessorFormat> ProcessorFormats() override;

 private:
  D3d11Device m_device;
};

}  // namespace zyl::sim
