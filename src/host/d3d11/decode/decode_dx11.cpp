/*
 * Carries a Direct3D 11 decoder through its frames by turning the application's calls into steps
 * of the strategy that the decoder core holds. BeginFrame binds a target and keeps its view,
 * SubmitBuffers hands over the compressed data, and EndFrame runs the decode engine and then, if
 * needed, the graphics engine on the decode target. The kept view links these steps: EndFrame
 * refuses to run without one and drops it when done. Methods that need the strategy return an
 * error while the core has none.
 */
#include "host/d3d11/decode/decode_dx11.h"

#include "core/blt/blt_srv.h"
#include "core/caps/cm_strategy.h"
#include "core/cmd/cmd_buf.h"
#include "core/decode_hw_config.h"
#include "core/device.h"
#include "decode/config/profile_table.h"
#include "host/d3d11/decode/target_captions.h"
#include "host/d3d11/entries.h"
#include "host/d3d11/host_services.h"
#include "host/d3d11/resources/dxgi_formats.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// Registering and unregistering both walk this list, so they match as long as the settings stay
// the same in between. The first setting gates the rest: with it off no action runs, whatever the
// other three say.
template <typename Action>
void ForEachEventType(const Registry& registry, Action action) {
  if (!registry.IsOn(Setting::EnableEventDispatcher)) return;
  if (registry.IsOn(Setting::EnableDecodeEvents)) action(EventType::DecoderEndFrame);
  if (registry.IsOn(Setting::EnableDecodeCreateDestroyEvents)) action(EventType::DecoderCreateDestroy);
  if (registry.IsOn(Setting::EnableVPEvents)) action(EventType::VideoProcessorBlt);
}

// The result of the fill is dropped, so a target that cannot be filled does not fail the frame.
void FillBlack(Device& device, Surface& target) {
  static_cast<void>(device.GetBltSrv().FillSurface(device, target, kDecodeTargetBlack));
  device.GetGraphicsCmdBuf().Flush();
}

}  // namespace

void DecodeDX11::HandleEvent(const ZylEvent& event) {
  if (event.device && IsAnyOf(event.type, EventType::DecoderEndFrame, EventType::DecoderCreateDestroy))
    event.device->SetOperationPhase(event);
}

void DecodeDX11::RegisterEvents(Device& device) {
  ForEachEventType(device.GetRegistry(),
                   [&](EventType type) { ZylEventDispatcher::RegisterEvent(*this, &device, type); });
}

void DecodeDX11::UnregisterEvents(Device& device) {
  ForEachEventType(device.GetRegistry(),
                   [&](EventType type) { ZylEventDispatcher::UnRegisterEvent(*this, &device, type); });
}

// A profile that maps to no decode mode is an invalid argument. A known mode that this device
// cannot decode, or not at this size, is a plain failure.
HResult DecodeDX11::Create(Device& device, const dxx::CreateDecoderArgs& args) {
  const dxx::DecoderDescription& description = args.description;
  const std::optional<DecodeMode> mode = FindDecodeMode(description.profile);
  if (!mode) return HResult::InvalidArgument;
  const DecodeHWConfig* pEngine = device.GetDecodeHWConfig();
  if (!pEngine || !pEngine->IsSizeSupported(description.width, description.height, *mode) ||
      !pEngine->GetSupportedModes().Has(*mode))
    return HResult::Fail;

  const DecodeCreateParams params{{description.width, description.height, ToSurfaceFormat(description.format)}, *mode};
  return m_core.Open(
      device, description.profile, params,
      {.threaded = device.GetRegistry().IsOn(Setting::EnableMTDecoder), .refusal = HResult::OutOfMemory});
}

HResult DecodeDX11::BeginFrame(Device& device, const dxx::BeginFrameArgs* pArgs) {
  DecodeStrategy* pStrategy = m_core.GetStrategy();
  if (!pStrategy) return HResult::Fail;
  const DecoderOutputView* pView = pArgs ? ObjectOf(pArgs->view) : nullptr;
  if (!pView) return HResult::InvalidArgument;

  // Dropped before anything can fail, so that a refused target leaves no view of an earlier frame
  // for EndFrame to use.
  m_view.reset();
  SurfaceDxx* pTarget = pView->GetSurface();
  if (!pTarget || pStrategy->SetRenderTarget(device, pTarget) != Status::Ok) return HResult::Fail;
  // Must precede ClearFreshTarget, which reads the slice count from the kept view.
  m_view = *pView;
  ClearFreshTarget(device, *pTarget);
  return ToHResult(pStrategy->BeginFrame(device));
}

// A broken stream may show parts of a target that were never decoded.
void DecodeDX11::ClearFreshTarget(Device& device, Surface& target) const {
  // The order of the two tests matters: the flag is taken only when the setting is on, and taking
  // it resets it, so a target is cleared once and not on each frame.
  if (!device.GetRegistry().IsOn(Setting::EnableDXXColorFillBlack) || !std::exchange(target.Traits().needsClear, false))
    return;
  const SurfaceAccess surfaces[] = {{&target, m_view->sliceCount}};
  const HostAccess access(device, Engine::Graphics, surfaces);
  FillBlack(device, target);
}

// An empty list differs from a missing one: it passes the checks and reaches Execute with no
// entries.
HResult DecodeDX11::SubmitBuffers(Device& device, std::optional<std::span<const SubmittedBuffer>> buffers) {
  DecodeStrategy* pStrategy = m_core.GetStrategy();
  if (!pStrategy) return HResult::Fail;
  if (!buffers) return HResult::InvalidArgument;

  CompressedBufferList list(buffers->size());
  for (const SubmittedBuffer& buffer : *buffers) {
    const CompressedBuffer* pLocked = list.Add(device, buffer.pSurface, lock_flag::kDiscard, buffer.placement);
    // A description without a surface is let through. With a surface, a failed Add counts as lack
    // of memory, while an entry that has no data is the caller's mistake.
    if (buffer.pSurface && !pLocked) return HResult::OutOfMemory;
    if (pLocked && !pLocked->GetData()) return HResult::InvalidArgument;
  }
  device.GetCmStrategy().NotifyDecodeActivity(device);
  return ToHResult(pStrategy->Execute(device, list.Entries()));
}

HResult DecodeDX11::EndFrame(Device& device) {
  DecodeStrategy* pStrategy = m_core.GetStrategy();
  if (!pStrategy || !m_view) return HResult::Fail;
  device.GetCmStrategy().NotifyDecodeActivity(device);

  const HResult decoded = DecodeFrame(device, *pStrategy);
  // Depends on the strategy's own status and not on `decoded`, so the target is still finished
  // when the picture was decoded but the host access failed. It has to come after DecodeFrame,
  // which sets that status.
  const HResult finished =
      pStrategy->GetLastEndFrameStatus() == FrameStatus::Ok ? FinishTarget(device, *pStrategy) : HResult::Ok;
  m_view.reset();
  // An error from decoding hides one from finishing.
  return Failed(decoded) ? decoded : finished;
}

// The decode engine's part. A refused access does not stop the frame, since later ones refer to it.
HResult DecodeDX11::DecodeFrame(Device& device, DecodeStrategy& strategy) const {
  const SurfaceAccess surfaces[] = {{strategy.GetDecodeTarget(), m_view->sliceCount}};
  HostAccess access(device, m_core.GetEngine(device), surfaces);
  // Noted now because the frame goes on regardless; the return value reports the refusal at the
  // end.
  const bool accessBegun = static_cast<bool>(access);

  const FrameStatus status = strategy.EndFrame(device);
  // A frame without a picture gets a black render target and is not an error in itself.
  if (status == FrameStatus::NoPicture) FillBlack(device, *strategy.GetRenderTarget());

  // If the access cannot be ended, the strategy does not advance to the next frame.
  if (access.End() != Status::Ok) return HResult::Fail;
  strategy.AdvanceFrame(device);
  return accessBegun && !IsAnyOf(status, FrameStatus::Fail, FrameStatus::OutOfMemory) ? HResult::Ok : HResult::Fail;
}

// The graphics engine's part: captions, and the conversion into the application's target.
HResult DecodeDX11::FinishTarget(Device& device, DecodeStrategy& strategy) const {
  const bool converts = strategy.IsPostDecodeProcessingRequired(device);
  // Spares the graphics engine an access when there is neither a conversion nor a caption to do.
  if (!converts && !WantsTargetCaptions(device)) return HResult::Ok;

  const SurfaceAccess surfaces[] = {{strategy.GetDecodeTarget(), m_view->sliceCount}};
  HostAccess access(device, Engine::Graphics, surfaces);
  // Captions are optional, so a refused access is an error only if the application's target still
  // waits for its conversion.
  if (!ZYL_CHECK(access)) return converts ? HResult::Fail : HResult::Ok;

  // Drawn into the decode target before the conversion is submitted, so that the converted picture
  // can carry them too.
  PrintTargetCaptions(device, SurfaceDxx::Of(*strategy.GetDecodeTarget()), *m_view->pResource);
  if (converts) ZYL_TRY(ToHResult(strategy.PostDecodeSubmit(device)));
  device.GetGraphicsCmdBuf().Flush();
  ZYL_CHECK(access.End() == Status::Ok);
  return HResult::Ok;
}

HResult DecodeDX11::Extension(Device& device, const dxx::DecoderExtension* pCall) {
  if (!pCall) return HResult::InvalidArgument;
  // Only the low eight bits select the function; higher bits are ignored.
  if (Bits(pCall->function, 0, 8) != kStatusReportFunction || !pCall->pOutput) return HResult::Unexpected;
  DecodeStrategy* pStrategy = m_core.GetStrategy();
  if (!pStrategy) return HResult::InvalidArgument;
  if (!m_core.HasStatusReports()) return HResult::Fail;
  return ToHResult(pStrategy->QueryDXVAStatus(device, {static_cast<std::byte*>(pCall->pOutput), pCall->outputSize}));
}

HResult DecodeDX11::SetHistogramBuffers(std::span<const dxx::HistogramBuffer> histograms) {
  DecodeStrategy* pStrategy = m_core.GetStrategy();
  if (!pStrategy) return HResult::Fail;
  // Clears what an earlier frame set, so that components absent from this call do not keep their
  // old buffers.
  pStrategy->ClearHistogramBuffer();
  for (uint32_t component = 0; component < histograms.size(); ++component) {
    const dxx::HistogramBuffer& buffer = histograms[component];
    // The position in the array is the component number, and an entry without a surface is skipped
    // without moving the others up: with surfaces at 0 and 2 only, components 0 and 2 are set.
    if (SurfaceDxx* pSurface = SurfaceDxx::Find(buffer.pResource, 0))
      static_cast<void>(pStrategy->SetHistogramBuffer(component, buffer.offset, pSurface));
  }
  return HResult::Ok;
}

HResult DecodeDX11::SetDownsampling(Device& device, const dxx::DecoderDescription* pOutput, DxgiColorSpace colorSpace) {
  DecodeStrategy* pStrategy = m_core.GetStrategy();
  if (!pStrategy || !pOutput ||
      IsAnyOf(colorSpace, DxgiColorSpace::YcbcrStudioG22LeftP2020, DxgiColorSpace::YcbcrFullG22LeftP2020))
    return HResult::Fail;
  return ToHResult(
      pStrategy->SetDecoderDownsampling(device, {pOutput->width, pOutput->height, ToSurfaceFormat(pOutput->format)}));
}

}  // namespace zyl
