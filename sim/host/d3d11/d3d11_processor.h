// Video processors on the simulated Direct3D 11 host.
#pragma once

#include <deque>
#include <vector>

#include "sim/host/d3d11/d3d11_device.h"
#include "sim/host/host.h"

namespace zyl::sim {

class D3d11Enumerator : public DriverObject<VideoProcessorEnumDX11> {
 public:
  D3d11Enumerator(D3d11Device& device, const ProcessorDesc& desc);
};

// The views of one blit.
class D3d11Views {
 public:
  D3d11Views(D3d11Device& device, dxx::EnumeratorHandle enumerator) : m_device(device), m_enumerator(enumerator) {}

  dxx::OutputViewHandle Output(HostSurface& surface, uint32_t sliceCount = 1);
  // Null for no surface.
  dxx::InputViewHandle Input(HostSurface* pSurface);
  const dxx::InputViewHandle* Inputs(std::span<HostSurface* const> surfaces);
  // Destroys the views, the inputs first, and keeps the room that they took for the next blit's.
  void Release();

 private:
  D3d11Device& m_device;
  dxx::EnumeratorHandle m_enumerator;
  std::deque<DriverObject<ProcessorOutputView>> m_outputs;
  std::deque<DriverObject<ProcessorInputView>> m_inputs;
  std::deque<std::vector<dxx::InputViewHandle>> m_lists;
};

class D3d11Processor final : public HostProcessor {
 public:
  D3d11Processor(D3d11Device& device, const ProcessorDesc& desc);

  ReferenceCounts References() override;
  using HostProcessor::Blit;
  void Blit(HostSurface& target, std::span<const BlitStream> streams, const BlitOutput& output) override;

  dxx::EnumeratorHandle Enumerator() { return m_enumerator.Get(); }
  dxx::ProcessorHandle Handle() { return m_processor.Get(); }

  // Calls an entry of the table for this processor.
  template <typename Result, typename... Params>
  Result Call(Result (*ZylDxxDeviceFuncs::*entry)(DeviceDxx*, dxx::ProcessorHandle, Params...),
              std::type_identity_t<Params>... args) {
    return m_device.Call(entry, Handle(), args...);
  }

 private:
  void SetOutputState(Format format, const BlitOutput& output);
  void SetStreamState(uint32_t index, const BlitStream& stream);
  void SetFilter(uint32_t index, dxx::Filter filter, std::optional<float> value);

  D3d11Device& m_device;
  uint32_t m_rateConversion;
  D3d11Enumerator m_enumerator;
  DriverObject<VideoProcessorDX11> m_processor;
  // What a blit hands over: made anew for each, in room that stays.
  D3d11Views m_views;
  std::vector<dxx::Stream> m_entries;
};

}  // namespace zyl::sim
