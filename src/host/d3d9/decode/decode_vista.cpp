/*
 * Carries out the calls on one decoder by passing them to the strategy that m_core holds, and
 * translates its statuses for the host. Create finds the mode and opens m_core; without a strategy
 * the frame calls answer Unexpected. A frame runs through SetRenderTarget, BeginFrame, Execute and
 * EndFrame, where the video engine works between two semaphore operations and the graphics engine
 * may then convert the picture. ExtensionExecute stands beside this path and offers the object's
 * pointer, status reports and access to the decoded target.
 */
#include "host/d3d9/decode/decode_vista.h"

#include <utility>

#include "core/blt/blt_srv.h"
#include "core/caps/cm_strategy.h"
#include "core/cmd/cmd_buf.h"
#include "core/decode_hw_config.h"
#include "decode/config/profile_table.h"
#include "host/common/entry_point.h"
#include "host/d3d9/surfaces/surface_vista.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// This host hears of most failures as a lack of memory.
HResult OkOrOutOfMemory(Status status) { return status == Status::Ok ? HResult::Ok : HResult::OutOfMemory; }

// Both settings must be on. Registering and unregistering ask the same question, so that they stay
// paired.
bool ReceivesEvents(const Device& device) {
  return device.GetRegistry().IsOn(Setting::EnableEventDispatcher) &&
         device.GetRegistry().IsOn(Setting::EnableDecodeCreateDestroyEvents);
}

// Any format other than P010 is treated as NV12.
DecodeCreateParams ParamsOf(const d3d9::VideoDesc& video, DecodeMode mode) {
  return {{.width = video.width,
           .height = video.height,
           .format = video.format == d3d9::Format::P010 ? SurfaceFormatId::P010 : SurfaceFormatId::Nv12,
           .sampleFrequency = {video.inputFrequency.numerator, video.inputFrequency.denominator},
           .frameFrequency = {video.outputFrequency.numerator, video.outputFrequency.denominator}},
          mode};
}

// A broken stream may show parts of a target that were never decoded.
Status ClearFreshTarget(Device& device, Surface& target) {
  // The order matters: with the setting off, the exchange is not reached and needsClear stays set.
  // With it on, the flag falls at the first try, so a target is filled once and a failed fill is
  // not repeated.
  if (!device.GetRegistry().IsOn(Setting::EnableColorFillBlack) || !std::exchange(target.Traits().needsClear, false))
    return Status::Ok;
  target.BeginAccess(device);
  const Status status = device.GetBltSrv().FillSurface(device, target, kDecodeTargetBlack);
  // Submits the fill before the access ends. Otherwise it could still be waiting in the buffer
  // when the target passes to another engine.
  device.GetGraphicsCmdBuf().Flush();
  target.EndAccess(device);
  return status;
}

std::span<std::byte> BytesOf(const d3d9::PrivateData* pData) {
  // No record and no data both give a span with null data. Callers test data() and not the size,
  // so a length of 0 with a valid pointer gets past them and is left to the record readers.
  if (!pData || !pData->pData) return {};
  return {static_cast<std::byte*>(pData->pData), pData->size};
}

std::optional<SurfaceFormatId> FormatOf(d3d9::TargetAccessInput::Layout layout) {
  using enum d3d9::TargetAccessInput::Layout;
  switch (layout) {
    case Nv12: return SurfaceFormatId::Nv12;
    case Yv12: return SurfaceFormatId::Yv12;
    case Yuy2: return SurfaceFormatId::Yuy2;
  }
  // Reached when the application sends a number outside the enum. BeginTargetAccess answers it
  // with InvalidArgument.
  return std::nullopt;
}

}  // namespace

void DecodeVista::HandleEvent(const ZylEvent& event) {
  if (event.device && event.type == EventType::DecoderCreateDestroy) event.device->SetOperationPhase(event);
}

void DecodeVista::RegisterEvents(Device& device) {
  if (ReceivesEvents(device)) ZylEventDispatcher::RegisterEvent(*this, &device, EventType::DecoderCreateDestroy);
}

void DecodeVista::UnregisterEvents(Device& device) {
  if (ReceivesEvents(device)) ZylEventDispatcher::UnRegisterEvent(*this, &device, EventType::DecoderCreateDestroy);
}

HResult DecodeVista::Create(Device& device, const d3d9::CreateDecodeArgs& args) {
  // The pointer is not tested here, as the creating entry has already refused a null one.
  const std::optional<DecodeMode> mode = FindDecodeMode(*args.pGuid);
  const DecodeHWConfig* pEngine = device.GetDecodeHWConfig();
  if (!mode || !pEngine || !pEngine->IsSizeSupported(args.video.width, args.video.height, *mode)) return HResult::Fail;
  // Creation succeeds without opening m_core. It comes after the size test, so a size that is not
  // supported fails even for such a mode.
  if (!pEngine->GetSupportedModes().Has(*mode) || *mode == DecodeMode::NoCodec) return HResult::Ok;
  return m_core.Open(
      device, *args.pGuid, ParamsOf(args.video, *mode),
      {.threaded = device.GetRegistry().IsOn(Setting::EnableDx9MTDecoder), .startFailure = HResult::OutOfMemory});
}

HResult DecodeVista::SetRenderTarget(Device& device, const d3d9::DecodeTargetArgs& args) {
  DecodeStrategy* pStrategy = m_core.GetStrategy();
  if (!pStrategy) return HResult::Unexpected;
  SurfaceVista* pTarget = SurfaceVista::Find(device, args.resource, args.subresource);
  if (!pTarget) return HResult::OutOfMemory;

  // This result is held back. The target is still set and cleared when the sync object cannot be
  // made, and the host hears of that failure last.
  const Status synchronized = pTarget->CreateSync(device);
  ZYL_TRY(OkOrOutOfMemory(pStrategy->SetRenderTarget(device, pTarget)));
  ZYL_TRY(OkOrOutOfMemory(ClearFreshTarget(device, *pTarget)));
  return OkOrOutOfMemory(synchronized);
}

HResult DecodeVista::BeginFrame(Device& device, const d3d9::DecodeFrameArgs&) {
  DecodeStrategy* pStrategy = m_core.GetStrategy();
  return pStrategy ? OkOrOutOfMemory(pStrategy->BeginFrame(device)) : HResult::Unexpected;
}

HResult DecodeVista::Execute(Device& device, const d3d9::DecodeExecuteArgs& args) {
  DecodeStrategy* pStrategy = m_core.GetStrategy();
  if (!pStrategy) return HResult::Unexpected;
  // A null pointer is accepted with a count of 0, where the span is simply empty.
  if (args.bufferCount != 0 && !args.pBuffers) return HResult::OutOfMemory;

  CompressedBufferList list(args.bufferCount);
  for (const d3d9::DecodeBufferDesc& buffer : std::span(args.pBuffers, args.bufferCount)) {
    const CompressedBuffer* pLocked =
        list.Add(device, SurfaceVista::Find(device, buffer.resource, buffer.subresource), 0,
                 {buffer.dataOffset, buffer.dataSize, buffer.firstMacroblock, buffer.macroblockCount});
    // One buffer without a surface or data ends the call before the strategy has seen any of them.
    if (!pLocked || !pLocked->GetData()) return HResult::OutOfMemory;
  }
  device.GetCmStrategy().NotifyDecodeActivity(device);
  // The list lives until Execute has returned, so the entries stay valid while the strategy reads
  // them.
  return OkOrOutOfMemory(pStrategy->Execute(device, list.Entries()));
}

HResult DecodeVista::EndFrame(Device& device, const d3d9::DecodeFrameArgs&) {
  DecodeStrategy* pStrategy = m_core.GetStrategy();
  if (!pStrategy) return HResult::Unexpected;
  Surface* pTarget = pStrategy->GetDecodeTarget();
  // A frame without a target ends before the semaphores are touched.
  if (!pTarget) return d3d9::kFrameIncomplete;

  CmdBufSrv& engine = device.GetCmdBuf(m_core.GetEngine(device))->GetService();
  device.GetCmStrategy().NotifyDecodeActivity(device);
  // The engine must not write the target before the graphics engine has given it up, so the wait
  // comes before EndFrame submits the work.
  engine.WaitSurfaceSync2(*pTarget);
  const FrameStatus status = pStrategy->EndFrame(device);
  // Signalled even if EndFrame failed, because the graphics side may wait for this semaphore and
  // would otherwise not get past it.
  engine.SignalSurfaceSync2(*pTarget);
  pStrategy->AdvanceFrame(device);

  // pTarget was fetched before AdvanceFrame, so the conversion works on the frame just decoded. A
  // failed frame is not converted, but its profile use is still recorded.
  const HResult result = status == FrameStatus::Ok ? FinishTarget(device, *pTarget) : d3d9::kFrameIncomplete;
  m_core.RecordProfileUse(device);
  return result;
}

// The graphics engine's part: the conversion into the application's target.
HResult DecodeVista::FinishTarget(Device& device, Surface& target) const {
  DecodeStrategy& strategy = *m_core.GetStrategy();
  // Nothing to convert counts as success.
  if (!strategy.IsInitialized() || !strategy.IsPostDecodeProcessingRequired(device)) return HResult::Ok;
  target.BeginAccess(device);
  const Status status = strategy.PostDecodeSubmit(device);
  // The conversion is submitted while the access is still held, and even if PostDecodeSubmit
  // failed.
  device.GetGraphicsCmdBuf().Flush();
  target.EndAccess(device);
  return ToHResult(status);
}

HResult DecodeVista::ExtensionExecute(Device& device, const d3d9::DecodeExtensionArgs& args) {
  const std::span<std::byte> input = BytesOf(args.pInput), output = BytesOf(args.pOutput);
  // Compared with the full function value and answered before the strategy is looked at, so it
  // works for a decoder that was never opened. What is written is the pointer itself, not a copy
  // of the object.
  if (args.function == args.kGetDriverHandle && output.data())
    return WriteRecord(output, this) ? HResult::Ok : HResult::InvalidArgument;

  DecodeStrategy* pStrategy = m_core.GetStrategy();
  // From here on only the low bits of the function select the operation.
  const uint32_t function = Bits(args.function, 0, 8);
  if (!pStrategy || !args.pOutput) return HResult::Unexpected;
  if (function == kStatusReportFunction) return ReportStatus(device, output);

  // Ending an access needs both buffers as well, although neither is read for it.
  if (!IsAnyOf(function, args.kBeginTargetAccess, args.kEndTargetAccess) || !input.data() || !output.data())
    return HResult::Unexpected;
  if (!device.GetDecodeHWConfig()->SupportsDecodeTargetAccess()) return HResult::NotImplemented;
  if (function == args.kBeginTargetAccess) return BeginTargetAccess(device, input, output);
  pStrategy->EndDecodeTargetAccess(device);
  return HResult::Ok;
}

HResult DecodeVista::ReportStatus(Device& device, std::span<std::byte> reports) const {
  // MPEG-4 is left out even if reports exist. The strategy is used without a test, because
  // ExtensionExecute has already made it.
  const bool hasReports = m_core.HasStatusReports() && m_core.GetDecodeMode() != DecodeMode::Mpeg4;
  return hasReports && m_core.GetStrategy()->QueryDXVAStatus(device, reports) == Status::Ok ? HResult::Ok
                                                                                            : HResult::NotAvailable;
}

HResult DecodeVista::BeginTargetAccess(Device& device, std::span<const std::byte> input,
                                       std::span<std::byte> output) const {
  using Input = d3d9::TargetAccessInput;
  const std::optional<Input> wish = ReadRecord<Input>(input);
  // The output is read first, so the fields that are not set here go back to the application
  // unchanged.
  std::optional<d3d9::TargetAccessOutput> answer = ReadRecord<d3d9::TargetAccessOutput>(output);
  // The upper bound on size is what makes the cast to TargetCopySize below valid, and the format
  // test allows FormatOf to be dereferenced there.
  if (!wish || !answer || !FormatOf(wish->layout) || wish->size > Input::Size::ScaledWithFilter)
    return HResult::InvalidArgument;
  // Only a copy in the target's own size may leave width or height at 0.
  if (wish->size != Input::Size::AsTarget && (wish->width == 0 || wish->height == 0)) return HResult::InvalidArgument;

  DecodeStrategy& strategy = *m_core.GetStrategy();
  TargetAccessRequest request{*FormatOf(wish->layout), TargetCopySize{ToUnderlying(wish->size)}, wish->width,
                              wish->height};
  // YUY2 takes the picture's size, whatever the application asked for.
  if (wish->layout == Input::Layout::Yuy2) {
    request.width = strategy.GetPictureWidth();
    request.height = strategy.GetPictureHeight();
  }
  ZYL_TRY(ToHResult(strategy.BeginDecodeTargetAccess(device, request, answer->pitch)));
  // A request still 0 by 0 gets a pitch of 0. NV12 as the target with no size ends up here,
  // whereas YUY2 for a 1920 by 1080 picture has had its size filled in and keeps its pitch.
  if (request.width == 0 && request.height == 0) answer->pitch = 0;
  WriteRecord(output, *answer);
  return HResult::Ok;
}

}  // namespace zyl
