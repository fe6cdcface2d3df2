/*
 * Takes an application's frames from the host, draws each into the next surface of the overlay
 * plane and flips to it. Create, Update and Flip all reach DrawAndQueue, which presents the frame
 * (deinterlacing, overdrive, scaling, then the optional secondary overlay) and queues the flip
 * behind that drawing. FlipChain picks the surface and refuses when the display is too far behind.
 * Place keeps the rectangles that Scale uses later, so it must run before a frame is drawn.
 * ReleaseResources must come before destruction.
 */
#include "host/d3d9/overlay/overlay_srv_vista.h"

#include <algorithm>
#include <utility>

#include "core/adapter/host_services.h"
#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/resource_collector.h"
#include "host/common/blit_limits.h"
#include "host/common/channel_services.h"
#include "host/d3d9/surfaces/host_formats.h"
#include "host/d3d9/surfaces/surface_vista.h"
#include "runtime/scope_exit.h"

namespace zyl {
namespace {

using d3d9::FlipOverlayArgs;

// Each side is limited by itself, so proportions may change: a 1920x1080 source gives 1024x768,
// while 720x480 stays as it is.
constexpr Size kLargestSecondary = {1024, 768};

Status StatusOf(FlipStatus status) { return ToStatus(status == FlipStatus::Done); }

DisplayColorKey KeyOf(bool enabled, d3d9::ColorKeyRange range) { return {enabled, range.high, range.low}; }

bool IsSoundPlacement(const d3d9::OverlayInfo& info) {
  return IsSoundBlitRect(ToRectF(info.source)) && IsSoundBlitRect(ToRectF(info.destination));
}

}  // namespace

// Releasing the secondary overlay takes a device, which a destructor does not have, so
// ReleaseResources must have done it.
OverlaySrvVista::~OverlaySrvVista() { ZYL_CHECK(!m_pSecondary); }

bool OverlaySrvVista::FlipChain::Advance(Device& device, uint32_t surfaceCount) {
  const auto status = device.Query(OverlayFlipStatusQuery{.overlay = overlay});
  // With three surfaces, 5 flips submitted and 4 completed leave 1 waiting, and the chain moves
  // on; with 3 completed, 2 are waiting and it refuses. A failed query counts one flip more than
  // were submitted, because subtracting UINT32_MAX adds one in unsigned arithmetic. The first
  // frame still passes then, and the second is refused.
  const uint32_t waiting = flipsSubmitted - (status ? status->flipsCompleted : UINT32_MAX);
  // Zero surfaces are ruled out first, as the subtraction would wrap and the remainder below would
  // divide by zero.
  if (surfaceCount == 0 || waiting >= surfaceCount - 1) return false;
  ++flipsSubmitted;
  index = (index + 1) % surfaceCount;
  return true;
}

Status OverlaySrvVista::Create(Device& device, const d3d9::CreateOverlayArgs& args) {
  SurfaceVista* pSource = SurfaceVista::Find(device, args.info.resource, args.info.subresource);
  // The plane's surfaces must exist already; this class never creates them.
  const Surface* pFirst = m_plane.GetBackBuffer(0, 0);
  if (!pSource || !pFirst || !IsSoundPlacement(args.info)) return Status::Fail;
  m_secondarySize = {std::min(pSource->GetWidth(), kLargestSecondary.width),
                     std::min(pSource->GetHeight(), kLargestSecondary.height)};
  // There is no secondary overlay yet, so this notice carries its size with a pitch of zero.
  Notify(device, OverlayNotice::Kind::Created);
  ZYL_TRY(m_deinterlacer.Initialize(device, *pSource, pFirst->GetFormat()));

  Place(device, args.info);
  m_plane.SetDisplay(args.sourceId);
  // The answer is not needed: if the chain refuses, the frame goes to the current surface.
  // Normally the index moves from 0 to 1.
  m_chain.Advance(device, m_plane.GetBufferCount());
  ZYL_TRY(DrawAndQueue(device, *pSource, 0));
  // The overlay is created on the surface whose first frame has just been queued.
  return StatusOf(m_plane.Start(device, m_chain.index));
}

Status OverlaySrvVista::Update(Device& device, const d3d9::OverlayInfo& info) {
  // Checked before anything is stored, so a refused update leaves the old placement in force.
  if (!IsSoundPlacement(info)) return Status::Fail;
  Place(device, info);
  m_lrtc.Restart();
  return ShowNextFrame(device, info.resource, info.subresource, 0, /*startsSequence=*/true);
}

Status OverlaySrvVista::Flip(Device& device, const FlipOverlayArgs& args) {
  // Only the two field flags pass. Zero means a whole frame, which is not deinterlaced.
  return ShowNextFrame(device, args.resource, args.subresource, args.flags & (args.kEvenField | args.kOddField),
                       /*startsSequence=*/false);
}

// In the order that the display has always been told: the second display before the references go, and the overlay
// before the deinterlacer's output.
Status OverlaySrvVista::ReleaseResources(Device& device) {
  m_lrtc.ReleaseResources(device);
  m_deinterlacer.ReleaseEngine(device);
  ReleaseSecondary(device);
  m_deinterlacer.ReleaseReferences();
  // A failure is kept for the answer but does not stop the release of the output below.
  const FlipStatus stopped = m_plane.Stop(device);
  m_deinterlacer.ReleaseOutput();
  return StatusOf(stopped);
}

void OverlaySrvVista::Place(Device& device, const d3d9::OverlayInfo& info) {
  m_sourceRect = ToRectF(info.source);
  m_destinationRect = ToRectF(info.destination);
  // The same rectangle serves twice: the plane shows this part of the display, and Scale draws to
  // these coordinates in the plane's surface.
  m_plane.SetDestination(device, m_destinationRect);
  m_plane.SetSourceKey(KeyOf(info.flags & info.kSourceKey, info.sourceKey));
  m_plane.SetDestinationKey(KeyOf(info.flags & info.kDestinationKey, info.destinationKey));
}

// A frame for which the display has no room yet is dropped, and leaves the deinterlacer's references as they were.
Status OverlaySrvVista::ShowNextFrame(Device& device, d3d9::ResourceHandle resource, uint32_t subresource,
                                      uint32_t fieldFlags, bool startsSequence) {
  SurfaceVista* pSource = SurfaceVista::Find(device, resource, subresource);
  if (!pSource) return Status::Fail;
  // The copy is taken before Advance changes the chain, so that a failed drawing can put back both
  // the index and the count.
  if (const FlipChain before = m_chain; m_chain.Advance(device, m_plane.GetBufferCount())) {
    if (startsSequence) m_deinterlacer.ForgetReferences();
    if (const Status status = DrawAndQueue(device, *pSource, fieldFlags); status != Status::Ok) {
      m_chain = before;  // the display will never complete this flip
      return status;
    }
  }
  // This runs for a dropped frame too. It names the surface from last time, and lets a changed
  // place or key reach the display.
  return StatusOf(m_plane.Flip(device, m_chain.index));
}

Status OverlaySrvVista::DrawAndQueue(Device& device, Surface& source, uint32_t fieldFlags) {
  source.BeginAccess(device);
  // Access ends on every way out, including a failed Present or Queue.
  const ScopeExit handBack([&] { source.EndAccess(device); });
  ZYL_TRY(Present(device, source, fieldFlags));
  return StatusOf(m_plane.Queue(device, m_chain.index));
}

Status OverlaySrvVista::Present(Device& device, Surface& source, uint32_t fieldFlags) {
  const BltNotice notice(device);
  const ScopeExit runQueuedEvents([&] { device.GetAdapter().GetEvents().NotifyVideoProcessEnd(device); });

  const bool deinterlaces = fieldFlags != 0 && m_deinterlacer.IsOn();
  // The last argument is true for an odd field alone. If both flags are set, the even one decides.
  if (deinterlaces) ZYL_TRY(m_deinterlacer.Deinterlace(device, source, !(fieldFlags & FlipOverlayArgs::kEvenField)));
  Surface& frame = deinterlaces ? m_deinterlacer.GetOutput() : source;
  // RGB sources are overdriven on every frame, NV12 frames only when a field flag came with the
  // flip. It happens before scaling, so the secondary overlay gets the overdriven frame as well.
  if (source.IsRgbFormat() || (fieldFlags != 0 && frame.IsNv12Format())) ZYL_TRY(Overdrive(device, frame));
  ZYL_TRY(Scale(device, *m_plane.GetBackBuffer(m_chain.index, 0), frame));
  return PresentSecondary(device, frame);
}

Status OverlaySrvVista::Overdrive(Device& device, Surface& frame) {
  ZYL_TRY(m_lrtc.Init(device));
  // An inactive overdrive is a success, and the frame goes on unchanged.
  return m_lrtc.IsActive(device) ? m_lrtc.Execute(device, frame) : Status::Ok;
}

// Only standard definition is worth a better filter than the bilinear one.
Status OverlaySrvVista::Scale(Device& device, Surface& target, Surface& frame) const {
  BltSrv& blits = device.GetBltSrv();
  // A frame that keeps its size needs no filter, whatever its area.
  const bool filtered = frame.GetSize().Area() <= kStandardDefinitionArea && !m_sourceRect.HasSizeOf(m_destinationRect);
  // The scaler below handles only filtered NV12 to XRGB; everything else takes the general blit.
  if (!filtered || frame.GetFormat() != SurfaceFormatId::Nv12 || target.GetFormat() != SurfaceFormatId::Xrgb8888)
    return blits.Blt(device, target, frame, m_destinationRect, m_sourceRect, {.filtered = filtered});

  // The newest chips lack the bicubic program that converts as it scales.
  if (device.GetResourceCollector().GetFamilyId() >= family::kLussen)
    return blits.Blt(device, target, frame, m_destinationRect, m_sourceRect);

  BltScaler* pScaler = blits.GetBltScaler(device);
  if (!pScaler) return Status::Fail;
  const CscMatrix matrix = CscMatrix::CscMatrixForSurface(device, frame);
  return pScaler->YUVtoRGB32(device, target, frame, m_destinationRect, m_sourceRect, matrix, BltScaler::kDefaultMode,
                             /*flip=*/0);
}

// The secondary overlay

Status OverlaySrvVista::PresentSecondary(Device& device, Surface& frame) {
  constexpr uint32_t kOff = 0, kOn = 1;
  const uint32_t wanted = device.GetPavoManager().GetSecondaryOverlayMode();
  // Values other than off and on neither create nor release anything, but an existing secondary
  // overlay still gets its frames.
  if (wanted == kOff) ReleaseSecondary(device);
  if (wanted == kOn && !m_pSecondary) ZYL_TRY(CreateSecondary(device));
  // A secondary display without room skips the frame and reports success, so that it does not hold
  // up the primary one. A failed creation above, however, fails the whole frame.
  if (!m_pSecondary || !m_secondaryChain.Advance(device, m_pSecondary->GetBufferCount())) return Status::Ok;

  Surface& target = *m_pSecondary->GetBackBuffer(m_secondaryChain.index, 0);
  // The whole frame is scaled to the secondary size; the application's rectangles play no part.
  ZYL_TRY(device.GetBltSrv().Blt(device, target, frame, RectF::Of(m_secondarySize), frame.GetRect()));
  return StatusOf(m_pSecondary->Queue(device, m_secondaryChain.index));
}

Status OverlaySrvVista::CreateSecondary(Device& device) {
  std::unique_ptr<Overlay> pChipOverlay = device.GetFactory().CreateOverlay();
  if (pChipOverlay) m_pSecondary = Make<OverlayHwVista>(std::move(pChipOverlay));
  if (!m_pSecondary) return Status::Fail;

  const Status status = m_pSecondary->Initialize(device, {.format = m_deinterlacer.GetOutput().GetFormat(),
                                                          .width = m_secondarySize.width,
                                                          .height = m_secondarySize.height,
                                                          .minimumSurfaces = 3,
                                                          .mode = OverlayMode::Secondary});
  // The notice comes after Initialize because it reports the pitch of the first surface.
  status == Status::Ok ? Notify(device, OverlayNotice::Kind::SecondaryCreated) : ReleaseSecondary(device);
  return status;
}

void OverlaySrvVista::ReleaseSecondary(Device& device) {
  if (!m_pSecondary) return;
  // Sent while the surfaces still exist, since Notify reads the pitch from one of them.
  Notify(device, OverlayNotice::Kind::SecondaryReleased);
  std::exchange(m_pSecondary, nullptr)->Release(device);
  // Only the count starts over; the index goes on from where it was.
  m_secondaryChain.flipsSubmitted = 0;
}

void OverlaySrvVista::Notify(Device& device, OverlayNotice::Kind kind) const {
  const Surface* pFirst = m_pSecondary ? m_pSecondary->GetBackBuffer(0, 0) : nullptr;
  device.Query(OverlayNotice{.kind = kind,
                             .secondaryWidth = m_secondarySize.width,
                             .secondaryHeight = m_secondarySize.height,
                             .secondaryPitch = pFirst ? pFirst->GetPlane()->GetPitch() : 0});
}

}  // namespace zyl
