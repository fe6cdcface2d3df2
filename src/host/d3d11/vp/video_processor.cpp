/*
 * Carries out a blit from the application's list of streams to its output view. VideoProcessorBlt
 * resolves the stored state and the streams into m_job, Draw prepares the surfaces, and RunPath
 * hands the job to the path that a registry setting selects. Where the target cannot be drawn into
 * as it is, intermediate surfaces take its place in the job and are copied to it afterwards.
 * AllocateResources and ReleaseResources form a pair around the blits. The job and the surface
 * list are members that each blit overwrites, so two blits of one processor must not overlap.
 */
#include "host/d3d11/vp/video_processor.h"

#include <atomic>

#include "core/adapter/host_services.h"
#include "core/blt/blt_srv.h"
#include "core/caps/cap_manager.h"
#include "core/caps/cm_strategy.h"
#include "core/cmd/cmd_buf.h"
#include "core/performance.h"
#include "core/surface/surface_srv.h"
#include "host/common/channel_services.h"
#include "host/common/entry_point.h"
#include "host/d3d11/device_dxx.h"
#include "runtime/check.h"
#include "runtime/scope_exit.h"
#include "runtime/utility.h"

namespace zyl {
namespace {

// The numbers are those of the registry setting that RunPath reads, so they must not be
// renumbered.
enum class BltMode : uint32_t { Compositor = 0, Direct = 1, Copy = 2 };

// Shared by all processors of the process, hence atomic. It is not lowered when a processor goes,
// so a later one does not get the number of a destroyed one.
std::atomic<uint32_t> g_processorCount;

// Asked both when registering and when unregistering; the two calls match only if the answer is
// the same both times.
bool ReceivesEvents(const Device& device) {
  return device.GetRegistry().IsOn(Setting::EnableEventDispatcher) &&
         device.GetRegistry().IsOn(Setting::EnableVPEvents);
}

// The value decides, even where it was set as the older bit word.
bool IsTenBitToBt601(const BltJob& job) {
  // Only the first stream is looked at. A match makes the blit fail before anything is drawn, in
  // line with the enumerator, which reports P010 to BT.601 as unsupported.
  return job.streams.front().GetSurface()->GetFormat() == SurfaceFormatId::P010 &&
         IsAnyOf(job.output.colorSpace.AsDxgi(), DxgiColorSpace::YcbcrStudioG22LeftP601,
                 DxgiColorSpace::YcbcrFullG22LeftP601);
}

// Surfaces that a blit draws into in place of its targets.
class Intermediates {
 public:
  // Points the job at them.
  Status Insert(Device& device, BltJob& job, SurfaceFormatId format) {
    // Read before the job's targets are exchanged. A 1920x1080 target with a constriction of
    // 1280x720 gets intermediates of 1280x720.
    const Size size = job.output.constriction.value_or(job.GetTarget().GetSize());
    if (job.output.constriction) job.Constrict(size);

    ZYL_TRY(Make(device, size, format, m_surfaces[0], "Failed to create virtual surface to handle swap chain format",
                 "Failed to create virtual surface - intermediate surface is null"));
    if (job.output.stereo) {
      ZYL_TRY(Make(device, size, SurfaceFormatId::Nv12, m_surfaces[1],
                   "Failed to create virtual right surface to handle swap chain format",
                   "Failed to create virtual surface - intermediate right surface is null"));
    }
    // Comes last, so that a failed creation leaves the job with its own targets. Those are
    // remembered here for the copy back; without stereo the second pointer is null.
    m_targets = std::exchange(job.targets, {m_surfaces[0].get(), m_surfaces[1].get()});
    return Status::Ok;
  }

  Status CopyToTargets(Device& device) const {
    // Ends at the first empty surface: no copy if Insert never ran, one for a mono output, two for
    // stereo.
    for (size_t eye = 0; eye < m_surfaces.size() && m_surfaces[eye]; ++eye) {
      const Status status = device.GetBltSrv().Copy(device, *m_targets[eye], *m_surfaces[eye]);
      if (!ZYL_CHECK(status == Status::Ok, "Failed to do DXX blt for swap chain format")) return status;
    }
    return Status::Ok;
  }

 private:
  // A size without rows or columns is never asked for, so that it leaves no surface rather than a failed creation.
  static Status Make(Device& device, Size size, SurfaceFormatId format, SurfacePtr& surface, const char* pFailed,
                     const char* pMissing) {
    if (size.Area() != 0) {
      surface = MakeSurface(device, size.width, size.height, format);
      if (!ZYL_CHECK(surface, pFailed)) return Status::Fail;
    }
    return ZYL_CHECK(surface, pMissing) ? Status::Ok : Status::Fail;
  }

  // Owned here, while the targets below are only borrowed. The job points at these surfaces after
  // Insert, so this object must outlive the drawing.
  std::array<SurfacePtr, 2> m_surfaces;
  std::array<Surface*, 2> m_targets{};
};

}  // namespace

VideoProcessorDX11::VideoProcessorDX11(const VideoProcessorEnumDX11& enumerator, RateConversion rateConversion)
    : m_compositorPath(enumerator.GetDeinterlaceMode(), rateConversion, Utility::AtomicIncrement(g_processorCount)) {}

void VideoProcessorDX11::AllocateResources(Device& device) {
  if (ReceivesEvents(device)) ZylEventDispatcher::RegisterEvent(*this, &device, EventType::VideoProcessorBlt);
  device.GetCmStrategy().NotifyVideoProcessCreated();
}

void VideoProcessorDX11::ReleaseResources(Device& device) {
  m_compositorPath.ReleaseResources(device);
  if (ReceivesEvents(device)) ZylEventDispatcher::UnRegisterEvent(*this, &device, EventType::VideoProcessorBlt);
  device.GetCmStrategy().NotifyVideoProcessDestroyed();
}

// The processor stores no device, so it uses the one that the event brings.
void VideoProcessorDX11::HandleEvent(const ZylEvent& event) {
  if (event.device && event.type == EventType::VideoProcessorBlt) event.device->SetOperationPhase(event);
}

HResult VideoProcessorDX11::VideoProcessorBlt(DeviceDxx& device, const ProcessorOutputView* pOutput,
                                              uint32_t outputFrame, std::span<const dxx::Stream> streams) {
  // This bound also keeps AnnounceAutoProcessing inside the array of stream states, which it
  // indexes by position.
  if (streams.size() > dxx::kMaxStreams) return HResult::InvalidArgument;
  device.GetBltWatchdog().NoteBlt();
  if (!pOutput) {
    device.GetAdapter().GetEvents().NotifyVideoProcessEnd(device);
    return HResult::InvalidArgument;
  }

  AnnounceAutoProcessing(device, streams);
  device.GetCmStrategy().NotifyBltStarted(device);
  // Pairs with the start notice on every return below, failed ones included. The video process
  // notice is declared later and so ends first.
  const ScopeExit notifyCompleted([&] { device.GetCmStrategy().NotifyBltCompleted(device); });
  const VideoProcessNotice notice(device);
  device.GetGraphicsCmdBuf().Flush();

  // A job that cannot be resolved is the caller's mistake and returns InvalidArgument; a refused
  // or failed drawing is logged and returns Fail.
  if (!BltJob::Resolve(m_state, *pOutput, outputFrame, streams, m_job)) return HResult::InvalidArgument;
  if (!IsTenBitToBt601(m_job) && Draw(device, m_job) == Status::Ok) return HResult::Ok;
  ZYL_LOG(TelemetryCategory::VideoProcessing, "Blt Video Process not Successful!");
  return HResult::Fail;
}

// Disabled streams are passed over. The core is asked for the opposite of what is stored:
// automatic processing on means off is false.
void VideoProcessorDX11::AnnounceAutoProcessing(const Device& device, std::span<const dxx::Stream> streams) const {
  CMCoreInterface* pCore = device.GetCapManager().GetCore();
  for (size_t i = 0; pCore && i < streams.size(); ++i)
    if (streams[i].enable == dxx::kTrue) pCore->SetAutoProcessingOff(!m_state.streams[i].autoProcessing);
}

Status VideoProcessorDX11::Draw(Device& device, BltJob& job) {
  // These look at the application's own target.
  const bool compose = job.NeedsFullProcessing(device);
  job.ListSurfaces(m_surfaces);
  const std::span<const SurfaceAccess> surfaces = m_surfaces;
  Surface& target = job.GetTarget();

  Intermediates intermediates;
  if (const auto format = job.ChooseIntermediate(device, compose)) ZYL_TRY(intermediates.Insert(device, job, *format));

  // Lives until the copy back is done, since the return value is worked out before it is
  // destroyed.
  const HostAccess access(device, Engine::Graphics, surfaces);
  {
    // The inner block ends the frame before the intermediates are copied to the application's
    // targets.
    const FrameScope frame(device);
    target.UpdateUnderlayStatus(device, /*force=*/true);
    ZYL_TRY(RunPath(device, job, compose));
  }
  return intermediates.CopyToTargets(device);
}

Status VideoProcessorDX11::RunPath(Device& device, const BltJob& job, bool compose) {
  // Without the setting, 0 selects the compositor. A number outside the three modes matches no
  // case and ends in Fail.
  switch (BltMode{device.GetRegistry().GetOr(Setting::DX11_1_VpBltMode, 0)}) {
    case BltMode::Compositor: return m_compositorPath.VideoProcessorBltPcom(device, job, compose);
    case BltMode::Direct: return VideoProcessorBltDxx(device, job);
    case BltMode::Copy: return VideoProcessorBltBasicVq(device, job);
  }
  return Status::Fail;
}

// Draws the first stream alone, scaled from its source to its destination rectangle, with a flush
// on either side to set it apart from other commands.
Status VideoProcessorDX11::VideoProcessorBltDxx(Device& device, const BltJob& job) {
  const BltStream& stream = job.streams.front();
  device.GetGraphicsCmdBuf().Flush();
  const Status status =
      device.GetBltSrv().Blt(device, job.GetTarget(), *stream.GetSurface(), job.GetDestinationRect(stream),
                             stream.GetSourceRect(), {.forceHost = true});
  device.GetGraphicsCmdBuf().Flush();
  return ToStatus(ZYL_CHECK(status == Status::Ok, "DXXBlt failed!"));
}

// Passes no rectangles, so neither the source nor the destination rectangle has an effect here.
Status VideoProcessorDX11::VideoProcessorBltBasicVq(Device& device, const BltJob& job) {
  device.GetGraphicsCmdBuf().Flush();
  const Status status = device.GetBltSrv().Copy(device, job.GetTarget(), *job.streams.front().GetSurface());
  device.GetGraphicsCmdBuf().Flush();
  return ToStatus(ZYL_CHECK(status == Status::Ok, "Basic blt failed!"));
}

}  // namespace zyl
