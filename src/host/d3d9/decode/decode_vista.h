// The Direct3D 9 decoder. The host keeps its address as the handle.
#pragma once

#include "host/common/decoder_core.h"
#include "runtime/events.h"
#include "zyl/d3d9/decode.h"

namespace zyl {

class DecodeVista final : public ZylEventReceiver {
 public:
  void HandleEvent(const ZylEvent& event) override;
  void RegisterEvents(Device& device);
  void UnregisterEvents(Device& device);

  // A profile that the chip does not decode gives an object without a decoder, which refuses every frame.
  HResult Create(Device& device, const d3d9::CreateDecodeArgs& args);
  void ReleaseResources(Device& device) { m_core.Close(device); }

  HResult SetRenderTarget(Device& device, const d3d9::DecodeTargetArgs& args);
  HResult BeginFrame(Device& device, const d3d9::DecodeFrameArgs& args);
  HResult Execute(Device& device, const d3d9::DecodeExecuteArgs& args);
  HResult EndFrame(Device& device, const d3d9::DecodeFrameArgs& args);
  HResult ExtensionExecute(Device& device, const d3d9::DecodeExtensionArgs& args);

 private:
  HResult FinishTarget(Device& device, Surface& target) const;
  HResult ReportStatus(Device& device, std::span<std::byte> reports) const;
  HResult BeginTargetAccess(Device& device, std::span<const std::byte> input, std::span<std::byte> output) const;

  DecoderCore m_core;
};

}  // namespace zyl
