// What the host of either API does alike: it answers for its device, and makes each object that the application asks
// for on that device, of the host's own kinds.
#pragma once

#include <memory>

#include "sim/host/host.h"

namespace zyl::sim {

template <HostKind kKind, typename Device, typename Surface, typename Decoder, typename Processor, typename Channel>
class ApiHost : public Host {
 public:
  // For those who call the driver's entries themselves.
  Device& Ddi() { return m_device; }

  HostKind Kind() const override { return kKind; }
  void* DeviceHandle() const override { return m_device.Handle(); }

  std::unique_ptr<HostSurface> CreateSurface(const SurfaceDesc& desc) override {
    return std::make_unique<Surface>(m_device, desc);
  }
  std::unique_ptr<HostDecoder> CreateDecoder(const DecoderDesc& desc) override {
    return std::make_unique<Decoder>(m_device, WithConfig(desc));
  }
  std::unique_ptr<HostProcessor> CreateProcessor(const ProcessorDesc& desc) override {
    return std::make_unique<Processor>(m_device, desc);
  }
  std::unique_ptr<HostChannel> OpenChannel(const Guid& channel, uint32_t code) override {
    return std::make_unique<Channel>(m_device, channel, code);
  }

  void Flush() override { m_device.Flush(); }

 protected:
  // The host keeps the device; it need not be made yet.
  explicit ApiHost(Device& device) : m_device(device) {}

 private:
  Device& m_device;
};

}  // namespace zyl::sim
