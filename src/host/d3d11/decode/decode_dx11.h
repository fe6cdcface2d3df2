// A Direct3D 11 video decoder. The private channels, which applications open as decoders, derive from it.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "host/common/decoder_core.h"
#include "host/d3d11/views.h"
#include "runtime/events.h"
#include "zyl/d3d11/video_decoder.h"

namespace zyl {

// One buffer of a submit call, whichever form described it.
struct SubmittedBuffer {
  SurfaceDxx* pSurface = nullptr;
  CompressedBuffer::Placement placement;
};

class DecodeDX11 : public ZylEventReceiver {
 public:
  void HandleEvent(const ZylEvent& event) override;
  void RegisterEvents(Device& device);
  void UnregisterEvents(Device& device);

  // After a failure nothing is held.
  virtual HResult Create(Device& device, const dxx::CreateDecoderArgs& args);
  virtual void Destroy(Device& device) { m_core.Close(device); }

  virtual HResult BeginFrame(Device& device, const dxx::BeginFrameArgs* pArgs);
  // Nothing stands for a missing array.
  virtual HResult SubmitBuffers(Device& device, std::optional<std::span<const SubmittedBuffer>> buffers);
  virtual HResult EndFrame(Device& device);
  virtual HResult Extension(Device& device, const dxx::DecoderExtension* pCall);

  HResult SetHistogramBuffers(std::span<const dxx::HistogramBuffer> histograms);
  HResult SetDownsampling(Device& device, const dxx::DecoderDescription* pOutput, DxgiColorSpace colorSpace);
  const DecoderCore& GetCore() const { return m_core; }

 private:
  void ClearFreshTarget(Device& device, Surface& target) const;
  HResult DecodeFrame(Device& device, DecodeStrategy& strategy) const;
  HResult FinishTarget(Device& device, DecodeStrategy& strategy) const;

  DecoderCore m_core;
  std::optional<DecoderOutputView> m_view;  // of the last frame that was begun
};

}  // namespace zyl
