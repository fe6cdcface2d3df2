// The simulated Direct3D 9 host, as an application uses it.
#pragma once

#include "sim/host/api_host.h"
#include "sim/host/d3d9/d3d9_decoder.h"
#include "sim/host/d3d9/d3d9_device.h"
#include "sim/host/d3d9/d3d9_processor.h"
#include "sim/host/d3d9/d3d9_surface.h"

namespace zyl::sim {

class D3d9Host final
    : public ApiHost<HostKind::D3d9, D3d9Device, D3d9Surface, D3d9Decoder, D3d9Processor, D3d9Channel> {
 public:
  // The base is constructed before both members, so its constructor gets a reference to a device
  // that does not exist yet and can only keep it.
  D3d9Host(Kernel& kernel, const DriverExports& driver) : ApiHost(m_device), m_adapter(kernel, driver) {}

  std::vector<Guid> DecoderProfiles() override;
  std::vector<Format> DecoderFormats(const Guid& profile) override;
  std::vector<DecoderConfig> DecoderConfigs(const DecoderDesc& desc) override;
  std::vector<ProcessorFormat> ProcessorFormats() override;

 private:
  // Must stay declared before m_device, which is built from it and destroyed before it.
  D3d9Adapter m_adapter;
  D3d9Device m_device{m_adapter};
};

}  // namespace zyl::sim
