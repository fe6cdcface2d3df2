// The compositor's life, and the protocol of a frame.
#include "vp/compositor/pcom.h"

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/performance.h"
#include "core/resource_collector.h"
#include "runtime/scope_exit.h"
#include "runtime/settings.h"
#include "vp/compositor/rectangles.h"
#include "vp/filters/base/tuning.h"

namespace zyl {

using enum PcomResult;

bool Pcom::IsStereoFormatSupported(PcomStereoFormat format) {
  using enum PcomStereoFormat;
  return IsAnyOf(format, FrameSequential, RowInterleaved, ColumnInterleaved, Checkerboard, FramePacked, Anaglyph);
}

// For these formats SetUpDisplay makes no view surfaces, and a caller's target must have an offset
// for the right view.
bool Pcom::IsFrameSequential(PcomStereoFormat format) {
  using enum PcomStereoFormat;
  return IsAnyOf(format, FrameSequential, FramePacked, DualLink);
}

// Works from the Constructed state alone. The checks up to the first assignment leave the object
// untouched; a later failure goes through ReleaseResources, which restores that state, so the host
// may call Create again.
PcomResult Pcom::Create(Device& device, const PcomCreateRecord& record, PcomCreateResult& result, uint32_t sourceId) {
  if (record.size != sizeof record || result.size != sizeof result) return InvalidArgument;
  if (m_state != State::Constructed) return Fail;
  const bool ring = record.flags & pcom_create::kPresentationRing;
  const bool direct = record.flags & pcom_create::kDirectTarget;
  const bool stereo = record.flags & pcom_create::kStereo;
  if (ring && !device.GetResourceCollector().SupportsFlipMode()) return NotSupported;
  // Equal flags mean that the caller asked for both ways of output or for neither; exactly one is
  // needed.
  if (ring == direct) return InvalidArgument;
  if ((stereo && !IsStereoFormatSupported(record.stereoFormat)) || record.flags & pcom_create::kRetired)
    return NotSupported;

  m_createFlags = record.flags;
  m_stereoFormat = stereo ? record.stereoFormat : PcomStereoFormat::None;
  PcomResult outcome = ring ? SetUpRing(device, record, sourceId) : SetUpDirectTarget(device);
  // Comes second because it asks whether there is a ring, and takes the format of the view
  // surfaces from the ring's first back buffer.
  if (outcome == Ok) outcome = SetUpDisplay(device, sourceId);
  if (outcome != Ok) {
    ReleaseResources(device);
    return outcome;
  }

  // At Bob or below the processors stay empty, which is why other methods test each one before
  // using it.
  if (const DeinterlaceMode level = LevelOf(CurrentMode(device, Capability::Deinterlace)); level > DeinterlaceMode::Bob)
    for (std::optional<PCOMVideoProcessor>& processor : m_videoProcessors) processor.emplace(level);
  result = {.queueDepth = m_ring ? m_ring->GetQueueDepth() : 0};
  m_state = State::Created;
  return Ok;
}

PcomResult Pcom::SetUpDirectTarget(Device& device) {
  if (IsFrameSequential(m_stereoFormat) && !device.GetResourceCollector().SupportsStereoDisplay())
    return InvalidArgument;
  if (m_createFlags & pcom_create::kReportPresentState) return NotSupported;
  // A device without a notifier passes; one whose notifier reports itself unavailable does not.
  if (PresentNotifier* notifier = device.GetPresentNotifier(); notifier && !notifier->IsAvailable(device))
    return NotSupported;
  return Activate(device);
}

PcomResult Pcom::SetUpRing(Device& device, const PcomCreateRecord& record, uint32_t sourceId) {
  PresentService* service = device.GetPresentService();
  if (!service) return OutOfMemory;
  const bool deepColor = m_backEnd.composesTenBitYuv &&
                         CurrentMode(device, Capability::DeepColorComposition) == mode::kOn &&
                         m_stereoFormat != PcomStereoFormat::Anaglyph;
  m_outputFormat = deepColor ? SurfaceFormatId::Ayuv2101010 : SurfaceFormatId::Xrgb8888;
  m_ring.emplace(*service, record.colorKey, /*waits=*/!(record.flags & pcom_create::kPresentWithoutWait));
  // `m_ring` is already filled when this fails, and Create's clean-up empties it again.
  ZYL_TRY(m_ring->CreateFlipChain(device, {sourceId, deepColor, IsFrameSequential(m_stereoFormat)}));
  return Activate(device);
}

// Records whether the announcement succeeded, so that ReleaseResources withdraws just what was
// announced. Without a notifier there is nothing to announce, and that counts as success.
PcomResult Pcom::Activate(Device& device) {
  PresentNotifier* notifier = device.GetPresentNotifier();
  if (!notifier) return Ok;
  m_announcedActive = notifier->SetActive(device, true, m_ring.has_value()) == Status::Ok;
  return m_announcedActive ? Ok : NotSupported;
}

// The ring's buffers are shown as they are, so the composition turns them for the display.
PcomResult Pcom::SetUpDisplay(Device& device, uint32_t sourceId) {
  const DisplayInfo display = device.GetResourceCollector().GetDisplayInfo(sourceId).value_or(DisplayInfo{});
  // With a caller's target the rotation survives only as a half turn, and only if the back end can
  // draw it. Otherwise it becomes 0 and the frame is composed upright.
  const bool keepsTurn = m_ring || (m_backEnd.turnsTargetByHalf && QuarterTurns(display.rotation) == 2);
  m_displayRotation = keepsTurn ? display.rotation : 0;
  if (m_stereoFormat == PcomStereoFormat::None || IsFrameSequential(m_stereoFormat)) return Ok;

  // The upright target of a display on its side has the sides exchanged: a display of 1080 by 1920
  // gets views of 1920 by 1080.
  const bool turned = !m_ring && SwapsAxes(display.rotation);
  const Size size = turned ? Size{display.height, display.width} : Size{display.width, display.height};
  const Surface* model = m_ring ? m_ring->GetBackBuffer(0) : nullptr;
  for (WorkSurface& view : m_stereoViewSurfaces)
    if (!view.Ensure(device, size, model ? model->GetFormat() : SurfaceFormatId::Xrgb8888)) return OutOfMemory;
  return Ok;
}

PcomResult Pcom::BeginFrame(Device& device, const PcomBeginFrameRecord& record, Surface* target) {
  if (record.size != sizeof record) return InvalidArgument;
  // A frame that has begun must be ended successfully before the next one may begin.
  if (m_state != State::Created && m_state != State::FrameComposed) return Fail;
  if (m_stereoFormat != PcomStereoFormat::None && !(record.flags & (pcom_begin::kView0 | pcom_begin::kView1)))
    return InvalidArgument;
  ZYL_TRY(m_ring ? TakeBackBuffer(target) : TakeDirectTarget(device, record, target));

  // Flip data counts only for ten-bit YUV output. For other formats the flag is ignored, even with
  // a null pointer.
  const bool hasFlipData = m_outputFormat == SurfaceFormatId::Ayuv2101010 && record.flags & pcom_begin::kHasFlipData;
  if (hasFlipData && !record.flipData) return InvalidArgument;
  m_flipData = hasFlipData ? std::optional(*record.flipData) : std::nullopt;
  m_beginFlags = record.flags;
  m_frcStrength = record.frcStrength;
  SetOutputMode(device, record.flags);

  const Size size = m_pTarget->GetSize();
  // Clamped on the display first and then turned, so that both rectangles describe the same
  // visible area.
  m_outputRect = ClampRectangle2RotatedSurface(ToRectF(ToRect(record.outputRect)), size, m_displayRotation);
  m_targetRect = RotatedRectangle(m_outputRect, size, m_displayRotation);
  m_sdCopyTaken = false;
  m_state = State::FrameBegun;
  return Ok;
}

PcomResult Pcom::TakeDirectTarget(Device& device, const PcomBeginFrameRecord& record, Surface* target) {
  if (record.flags & pcom_begin::kFullScreen) return NotSupported;
  if (!target || (IsFrameSequential(m_stereoFormat) && target->Traits().rightViewOffset == 0)) return InvalidArgument;
  if (PresentNotifier* notifier = device.GetPresentNotifier(); notifier && !notifier->IsAvailable(device)) return Fail;

  using enum SurfaceFormatId;
  const SurfaceFormatId format = target->GetFormat();
  const bool takesNv12 = device.GetRegistryValue(Setting::PcomEnableNV12Target) == 1;
  if ((target->IsYuvFormat() || target->IsNv12Format()) && !(format == Nv12 && takesNv12)) return NotSupported;
  // YUV targets other than NV12 have been turned away above. A remaining format that OutputKindOf
  // does not know is composed as Xrgb8888.
  m_outputFormat = OutputKindOf(format) ? format : Xrgb8888;
  m_pTarget = target;
  return Ok;
}

PcomResult Pcom::TakeBackBuffer(const Surface* target) {
  if (target) return InvalidArgument;
  if (!m_ring->HasFreeBuffer()) return NoFreeBuffer;
  m_pTarget = m_ring->GetBackBuffer(0);
  return m_pTarget ? Ok : Fail;
}

void Pcom::SetOutputMode(Device& device, uint32_t beginFlags) {
  const bool fullScreen = beginFlags & pcom_begin::kFullScreen;
  const bool suppressed = beginFlags >= pcom_begin::kSuppressFullScreen;
  // Passes on changes only. The members start as not full screen but suppressed, so a first frame
  // with neither flag still reaches the device.
  if (fullScreen == m_fullScreen && suppressed == m_fullScreenSuppressed) return;
  m_fullScreen = fullScreen;
  m_fullScreenSuppressed = suppressed;
  static_cast<void>(device.SetFullScreenOptimization(fullScreen && !suppressed));  // only a hint
}

// On failure the state stays as it was, so BeginFrame keeps refusing until an EndFrame succeeds.
// The queues are empty by then.
PcomResult Pcom::EndFrame(Device& device, const PcomEndFrameRecord& record) {
  if (record.size != sizeof record) return InvalidArgument;
  if (m_state != State::FrameBegun && m_state != State::PlanesQueued) return Fail;
  {
    const FrameScope frame(device);
    // Runs on every way out of the block, early returns included, so that no plane or its surface
    // pointer is carried into the next frame.
    const ScopeExit clearQueues([&] {
      for (PcomPlaneQueue& queue : m_views) queue.clear();
    });
    // A discarded frame skips the composition, but with a ring its back buffer is queued all the
    // same.
    if (!(record.flags & PcomEndFrameRecord::kDiscard)) ZYL_TRY(ComposeFrame(device));
    if (m_ring) ZYL_TRY(m_ring->QueueBackBuffer(device, DescribeFrame()));
  }
  m_state = State::FrameComposed;
  device.GetGraphicsCmdBuf().Flush();
  return Ok;
}

PcomResult Pcom::Present(Device& device, PcomPresentRecord& record) {
  if (record.size != sizeof record) return InvalidArgument;
  // In the Created state no frame has begun yet, so DescribeFrame would have no rectangle to give.
  if (!m_ring || m_state == State::Created) return Fail;
  const PcomResult result = m_ring->Present(device, DescribeFrame());
  // Filled in even when the presentation fails, so the caller still learns how many frames are
  // waiting.
  record.pending = m_ring->GetPendingFrames();
  return result;
}

PcomResult Pcom::DrainPresentation(Device& device) {
  if (!m_ring || m_state == State::Created) return Fail;
  for (std::optional<PCOMVideoProcessor>& processor : m_videoProcessors)
    if (processor) processor->RequestReset();
  return m_ring->Drain(device, DescribeFrame());
}

// Also cleans up after a Create that stopped halfway, so each optional part is tested first.
// Presentation stops before anything is freed.
void Pcom::ReleaseResources(Device& device) {
  if (m_ring) m_ring->StopPresentation(device);
  // Must precede the reset of `m_ring`, whose presence is passed on just as in Activate. The
  // exchange keeps a second call from announcing again, and the notifier needs no null test
  // because the flag is set only where there was one.
  if (std::exchange(m_announcedActive, false))
    static_cast<void>(device.GetPresentNotifier()->SetActive(device, false, m_ring.has_value()));
  m_ring.reset();

  for (std::optional<PCOMVideoProcessor>& processor : m_videoProcessors) {
    // The processor needs the device to let go of its resources, so this cannot be left to the
    // destructor that `reset` runs.
    if (processor) processor->ReleaseResources(device);
    processor.reset();
  }
  for (PcomPlaneQueue& queue : m_views) queue.clear();
  m_blocks.Release();
  for (WorkSurface& copy : m_stackedCopies) copy.ReleaseResources(device);
  ReleaseAll(device, m_stereoViewSurfaces[0], m_stereoViewSurfaces[1], m_systemPlanes, m_sdCopy, m_composeViewsFilter,
             m_anaglyphFilter);
  // Opens the way for another Create, which overwrites the flags and the stereo format left here.
  m_state = State::Constructed;
}

}  // namespace zyl
