// Decoders on the simulated Direct3D 9 host.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "sim/host/d3d9/d3d9_device.h"
#include "sim/host/host.h"

namespace zyl::sim {

// Refers to the description's profile.
d3d9::DecodeInput ToD3d9(const DecoderDesc& desc);

class D3d9Decoder final : public HostDecoder {
 public:
  // The description must name a configuration.
  D3d9Decoder(D3d9Device& device, const DecoderDesc& desc);
  ~D3d9Decoder() override;

  void BeginFrame(HostSurface& target) override;
  void Write(std::span<const DecodeBuffer> buffers) override;
  void SubmitWritten() override;
  void EndFrame() override;
  void ReadStatus(std::span<uint8_t> reports) override;
  void SetDownsampling(Format format, uint32_t width, uint32_t height) override;

  DecodeVista* Handle() const { return m_pDecode; }
  // Puts the data into a resource of its kind. A call may hold several of a kind; `ordinal` tells them apart.
  d3d9::DecodeBufferDesc Stage(const DecodeBuffer& buffer, uint32_t ordinal = 0);

 private:
  D3d9Device& m_device;
  std::map<std::pair<BufferType, uint32_t>, std::unique_ptr<D3d9Resource>> m_buffers;
  std::vector<d3d9::DecodeBufferDesc> m_descriptions;  // of the last call, kept for its capacity
  DecodeVista* m_pDecode = nullptr;
};

}  // namespace zyl::sim
