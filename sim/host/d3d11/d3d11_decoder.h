// Decoders and private channels on the simulated Direct3D 11 host.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "sim/host/d3d11/d3d11_device.h"
#include "sim/host/host.h"

namespace zyl::sim {

dxx::DecoderDescription ToDxx(const DecoderDesc& desc);

class D3d11Decoder final : public HostDecoder {
 public:
  // The description must name a configuration.
  D3d11Decoder(D3d11Device& device, const DecoderDesc& desc);

  void BeginFrame(HostSurface& target) override;
  void Write(std::span<const DecodeBuffer> buffers) override;
  void SubmitWritten() override;
  void EndFrame() override;
  void ReadStatus(std::span<uint8_t> reports) override;
  void SetDownsampling(Format format, uint32_t width, uint32_t height) override;

  dxx::DecoderHandle Handle() { return m_decoder.Get(); }
  // Puts the data into a resource of its kind. A call may hold several of a kind; `ordinal` tells them apart.
  dxx::BufferDescription Stage(const DecodeBuffer& buffer, uint32_t ordinal = 0);

 private:
  D3d11Device& m_device;
  dxx::DecoderDescription m_description;
  std::map<BufferType, uint32_t> m_bufferSizes;
  std::map<std::pair<BufferType, uint32_t>, std::unique_ptr<D3d11Resource>> m_buffers;
  std::vector<dxx::BufferDescription> m_descriptions;  // of the last call, kept for its capacity
  DriverObject<DecodeDX11> m_decoder;
  std::optional<DriverObject<DecoderOutputView>> m_view;
};

class D3d11Channel final : public HostChannel {
 public:
  D3d11Channel(D3d11Device& device, const Guid& channel, uint32_t code);

  HResult Call(const ChannelCall& call) override;
  dxx::DecoderHandle Handle() { return m_decoder.Get(); }

 private:
  D3d11Device& m_device;
  Guid m_channel;
  DriverObject<DecodeDX11> m_decoder;
};

}  // namespace zyl::sim
