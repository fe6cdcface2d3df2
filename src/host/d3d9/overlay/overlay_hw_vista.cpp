/*
 * Turns the wanted overlay state into create, update, flip and destroy requests, which go to the
 * host's callbacks in Host mode and to the kernel driver in the other modes. Initialize comes
 * first and is counted, and Start, Queue and Flip find their surface by position in the chain it
 * made. Setters only record values and change bits in m_state; StateOf joins these with one
 * surface's details, and the bits are cleared once a request or flip record has taken them. Queue
 * writes a flip into the command buffer, while Flip sends one directly.
 */
#include "host/d3d9/overlay/overlay_hw_vista.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "core/cmd/cmd_buf.h"
#include "core/resource_collector.h"
#include "host/d3d9/device_vista.h"
#include "host/d3d9/surfaces/host_formats.h"
#include "zyl/bits.h"
#include "zyl/pcom.h"

namespace zyl {
namespace {

using C = VistaHostCallbacks;
using Capabilities = OverlayInitializeRequest::Reply;

constexpr uint32_t kFlipSessionDwords = 512;
constexpr uint32_t kSecondViewSessionDwords = 10;
constexpr uint32_t kFewestSurfaces = 3;

FlipStatus ToFlipStatus(bool done) { return done ? FlipStatus::Done : FlipStatus::Failed; }

// The listed formats win over the general rule. Of the rest, YUV formats go out as their Direct3D
// format code and others as the plain value of their id.
uint32_t OverlayFormatOf(SurfaceFormatId format) {
  using enum SurfaceFormatId;
  switch (format) {
    case Xrgb8888: return OverlaySurfaceDesc::kXrgb;
    case Rgb565: return OverlaySurfaceDesc::kRgb565;
    case Argb1555: return OverlaySurfaceDesc::kArgb1555;
    case Ayuv2101010: return OverlaySurfaceDesc::kTenBit;
    case Eapi: return d3d9::FourCc("EAPI");
    default: return IsYuvFormat(format) ? ToUnderlying(FormatIdToD3dFormat(format)) : ToUnderlying(format);
  }
}

// The display takes the bank and split codes eight bits higher, and the pipe code and its successor four.
constexpr uint32_t LayoutOf(uint32_t tileInfo) { return Field(tileInfo, 8, 16) | Field(tileInfo >> 20, 24, 7); }

OverlayDesc DescribeForDisplay(const Device& device, SurfaceFormatId format, OverlayMode mode) {
  const ResourceCollector& system = device.GetResourceCollector();
  const DisplaySize size = system.GetLargestDisplaySize();
  OverlayDesc desc{
      .format = format, .width = size.width, .height = size.height, .minimumSurfaces = kFewestSurfaces, .mode = mode};
  // Without information on display 0, or with a depth of zero, the description keeps its default
  // depth.
  if (const auto display = system.GetDisplayInfo(0); display && display->bitsPerPixel != 0)
    desc.bitsPerPixel = display->bitsPerPixel;
  return desc;
}

// Drawing is reported ahead of flipping. With both busy flags set, a caller that may be busy gets
// StillDrawing and another gets Failed; a flag of some other kind is a failure for both.
FlipStatus StatusOf(const OverlayReply& reply, bool mayBeBusy) {
  if (mayBeBusy && reply.flags & reply.kStillDrawing) return FlipStatus::StillDrawing;
  if (mayBeBusy && reply.flags & reply.kStillFlipping) return FlipStatus::StillFlipping;
  return ToFlipStatus(reply.flags == 0);
}

}  // namespace

// The chain of surfaces

Status OverlayHwVista::Initialize(Device& device, const OverlayDesc& desc) {
  // The old progress is dropped even if this fails, but only success counts as a use, so a failed
  // call needs no matching Release.
  const Status status = m_pOverlay->Initialize(device, desc);
  m_progress = {};
  ZYL_TRY(status);
  ++m_useCount;
  m_tenBit = desc.wide;
  // A query without an answer leaves the capabilities as they were.
  if (const auto reply = device.Query(OverlayInitializeRequest{})) m_kernelCapabilities = reply->capabilities;
  return Status::Ok;
}

// Under a composed desktop the overlay is the host's to share out.
Status OverlayHwVista::InitializeForDisplay(Device& device, SurfaceFormatId sourceFormat) {
  const bool throughHost = device.GetResourceCollector().IsDwmCompositionEnabled() && VistaCallbacks().createOverlay;
  return Initialize(device,
                    DescribeForDisplay(device, sourceFormat, throughHost ? OverlayMode::Host : OverlayMode::Queued));
}

// The display must not go on scanning memory that is given back.
void OverlayHwVista::Release(Device& device) {
  // After two successful calls of Initialize, the first Release takes the count from 2 to 1 and
  // returns, and the second stops the display and frees the surfaces. At zero it returns before
  // the decrement, which would wrap.
  if (m_useCount == 0 || --m_useCount != 0) return;
  Stop(device);
  m_pOverlay->Reset(device);
}

void OverlayHwVista::ReleaseResources(Device& device) {
  // A count of one makes the next Release the last, however many uses were open, and also when
  // there were none.
  m_useCount = 1;
  Release(device);
}

Status OverlayHwVista::CreateRing(Device& device, const PresentRingDesc& ring) {
  // The plane has one owner at a time. It is marked as taken only after Initialize succeeds, so a
  // failed attempt leaves it free.
  if (m_taken) return Status::Fail;
  OverlayDesc desc = DescribeForDisplay(device, ring.deepColor ? SurfaceFormatId::Ayuv8888 : SurfaceFormatId::Xrgb8888,
                                        ring.stereo ? OverlayMode::Stereo : OverlayMode::Immediate);
  // The ring's own buffer count replaces the usual minimum of three.
  desc.minimumSurfaces = ring.kBuffers;
  desc.wide = ring.deepColor;
  ZYL_TRY(Initialize(device, desc));
  SetDisplay(ring.sourceId);
  m_taken = true;
  return Status::Ok;
}

void OverlayHwVista::DestroyRing(Device& device) {
  m_taken = false;
  Release(device);
}

// The state

void OverlayHwVista::SetKey(DisplayColorKey& key, const DisplayColorKey& wanted, uint32_t change) {
  // An enabled key is compared whole, a disabled one only by being disabled. Turning off a key
  // that is already off therefore raises no change bit, whatever bounds come with it.
  if (wanted.enabled ? key == wanted : !key.enabled) return;
  key = wanted;
  m_state.changes |= change;
}

void OverlayHwVista::SetSourceKey(const DisplayColorKey& key) {
  SetKey(m_state.sourceKey, key, OverlayState::kSourceKey);
}

void OverlayHwVista::SetDestinationKey(const DisplayColorKey& key) {
  SetKey(m_state.destinationKey, key, OverlayState::kDestinationKey);
}

// Both ends of the range are the same, so exactly one colour matches.
void OverlayHwVista::Enable(Device&, uint32_t colorKey) { SetDestinationKey({true, colorKey, colorKey}); }

void OverlayHwVista::SetDestination(Device&, const RectF& rect) {
  const Rect whole = Truncate(rect);
  // Unlike the keys, the destination is marked as changed even when the rectangle is the same as
  // before.
  m_state.destination = {whole.left, whole.top, whole.right, whole.bottom};
  m_state.changes |= OverlayState::kDestination;
}

OverlayState OverlayHwVista::StateOf(Device& device, Surface& surface, uint32_t position) const {
  const Plane& plane = *surface.GetPlane();
  const PlaneLayout& layout = plane.Layout();
  // A copy, so that the surface's details never get into m_state. It takes the pending change bits
  // along, so callers must clear those in m_state only after this call.
  OverlayState state = m_state;
  state.flipStamp = m_flipStamps[position];
  state.kernelHandle = IsHostMode() ? surface.GetHostValue(device) : 0;
  state.surface = {
      .format = OverlayFormatOf(surface.GetFormat()),
      .width = surface.GetWidth(),
      .height = surface.GetHeight(),
      .pitch = plane.GetPitch(),
      .tiling = device.GetResourceCollector().UsesSwizzleModes() ? layout.hostSwizzleMode : layout.hostTileMode,
      .layout = LayoutOf(layout.tileInfo)};
  return state;
}

// When this holds, WriteFlip hands over the state and Flip has nothing left to send. Kernel
// capabilities alone are not enough: outside Host mode the state still goes by separate requests.
bool OverlayHwVista::StateTravelsWithFlips() const {
  return IsHostMode() && m_kernelCapabilities & (Capabilities::kFlipsWithState | Capabilities::kFlipsWithRecord);
}

// The display

template <typename Request>
bool OverlayHwVista::Send(Device& device, d3d9::OverlayCallback C::*callback, const Request& request,
                          OverlayReply& reply, bool hardwareAccess) const {
  // True means that the request was delivered. Flags in the reply are left to the caller, and
  // hardwareAccess matters only on the kernel driver's path.
  if (IsHostMode())
    return DeviceVista::Of(device).Host().Call(callback, m_hostOverlay, &request, &reply) == d3d9::Error::None;
  return device.Send(request, reply, hardwareAccess ? EscapeAccess::Hardware : EscapeAccess::Software) == kEscapeOk;
}

FlipStatus OverlayHwVista::Start(Device& device, uint32_t position) {
  Surface* pSurface = GetBackBuffer(position, 0);
  if (!pSurface) return FlipStatus::Failed;
  // Set before StateOf copies the bits, so that the creation request itself names the surface as
  // changed.
  m_state.changes |= OverlayState::kSurface;
  OverlayReply reply;
  if (!Send(device, &C::createOverlay, OverlayCreateRequest{.state = StateOf(device, *pSurface, position)}, reply))
    return FlipStatus::Failed;
  // The kernel driver keeps being told of the surface; the keys and the place go again with the first flip.
  if (IsHostMode()) m_state.changes &= ~OverlayState::kSurface;
  // Later callbacks pass this handle to say which overlay they mean.
  m_hostOverlay = reply.hostOverlay;
  m_created = true;
  return FlipStatus::Done;
}

FlipStatus OverlayHwVista::Stop(Device& device) {
  // The mark is cleared before the request goes out, so a second Stop sends nothing and answers
  // Done, even if the first one failed.
  if (!std::exchange(m_created, false)) return FlipStatus::Done;
  OverlayReply reply;
  const bool destroyed = Send(device, &C::destroyOverlay, OverlayDestroyRequest{}, reply);
  // The next overlay's first Queue then carries flip number 1 again.
  if (IsHostMode()) m_flipCount = 0;
  return ToFlipStatus(destroyed);
}

// The change bits stay set here; Flip clears them once it sees success.
FlipStatus OverlayHwVista::Update(Device& device, const OverlayState& state) {
  OverlayReply reply;
  return ToFlipStatus(Send(device, &C::updateOverlay, OverlayUpdateRequest{.state = state}, reply));
}

FlipStatus OverlayHwVista::Flip(Device& device, uint32_t position, const PcomFlipData* pFlipData, bool fullScreen) {
  Surface* pSurface = GetBackBuffer(position, 0);
  if (!pSurface) return FlipStatus::Failed;
  // Queue has already sent the state along with the flip in the command buffer.
  if (StateTravelsWithFlips()) return FlipStatus::Done;

  // Changes that do not get through are sent again with the next flip.
  constexpr uint32_t kSentByUpdate =
      OverlayState::kSourceKey | OverlayState::kDestinationKey | OverlayState::kDestination;
  if (m_state.changes & kSentByUpdate) {
    const FlipStatus updated = Update(device, StateOf(device, *pSurface, position));
    if (updated != FlipStatus::Done) return updated;
    m_state.changes &= ~kSentByUpdate;
    // In Host mode a successful update ends the call, and the flip callback is used only when no
    // key or destination change was pending.
    if (IsHostMode()) return updated;
  }

  // The state is built afresh after the update, so bits that it delivered are not sent twice.
  OverlayFlipRequest request{.state = StateOf(device, *pSurface, position), .fullScreen = fullScreen};
  // A ten-bit chain names its format here whatever the surface's own format says.
  request.format = m_tenBit ? OverlaySurfaceDesc::kTenBit : request.state.surface.format;
  if (FlipsWithoutWaiting()) request.flags |= request.kDoNotWait;
  if (m_tenBit) {
    // The output change noticed in the previous flip's reply is passed on with this one.
    request.flags |=
        request.kTenBit | (m_outputChanged ? request.kOutputChanged : 0u) | (pFlipData ? request.kHasExtraState : 0u);
    request.stateCount = 2;
    if (pFlipData) request.extraState = std::bit_cast<decltype(request.extraState)>(*pFlipData);
  }

  OverlayReply reply;
  if (!Send(device, &C::flipOverlay, request, reply, GetMode() == OverlayMode::Queued)) return FlipStatus::Failed;
  // The comparison needs the old progress, so it must come before the assignment below. A failed
  // send returns earlier and leaves both values alone.
  m_outputChanged = !std::ranges::equal(reply.progress.outputState, m_progress.outputState);
  m_progress = reply.progress;
  return StatusOf(reply, FlipsWithoutWaiting());
}

// The flip goes behind the commands that draw the frame, so that the display never shows half of one.
FlipStatus OverlayHwVista::Queue(Device& device, uint32_t position, bool) {
  Surface* pSurface = GetBackBuffer(position, 0);
  if (!pSurface) return FlipStatus::Failed;
  // The count rises before anything is written, so the stamp in the state and the number in the
  // command buffer agree: after six flips, both say 7. It is not taken back if the submission
  // fails.
  m_flipStamps[position] = ++m_flipCount;

  CmdBuf& cmdBuf = device.GetGraphicsCmdBuf();
  const auto submit = [&](Surface& surface, uint32_t dwords) {
    CmdSession session(cmdBuf, dwords);
    WriteFlip(device, surface, position);
    // End gives zero when nothing could be written. The buffer is flushed in either case, and the
    // failure is reported afterwards.
    const bool written = session.End() != 0;
    cmdBuf.Flush();
    return written;
  };
  // Both views share one position and one flip number. The second is submitted only after the
  // first succeeded, and a missing second surface is no failure.
  Surface* pSecondView = GetMode() == OverlayMode::Stereo ? GetBackBuffer(position, 1) : nullptr;
  return ToFlipStatus(submit(*pSurface, kFlipSessionDwords) &&
                      (!pSecondView || submit(*pSecondView, kSecondViewSessionDwords)));
}

void OverlayHwVista::WriteFlip(Device& device, Surface& surface, uint32_t position) {
  const auto announce = [&](FlipPatchKind kind, uint32_t value, uint32_t extra) {
    surface.GetPlane()->FillWithCmdBuf(device, value, ToUnderlying(kind), extra);
  };
  // Without travelling state the command buffer carries little more than the flip number, and Flip
  // sends the rest. Host mode is tested before Secondary, and the remaining modes share the last
  // form.
  if (!StateTravelsWithFlips()) {
    if (IsHostMode()) return announce(FlipPatchKind::HostOverlay, m_flipCount, 0);
    if (GetMode() == OverlayMode::Secondary) return announce(FlipPatchKind::Secondary, m_flipCount, 0);
    constexpr uint32_t kFirstDisplay = 64;
    const bool namesDisplay = m_kernelCapabilities & (Capabilities::kFlipsWithState | Capabilities::kFlipsWithRecord);
    // For display 2 the extra value is 64 << 2, or 256. It is zero when the kernel driver has
    // neither capability.
    return announce(FlipPatchKind::Overlay, m_flipCount,
                    namesDisplay ? kFirstDisplay << Bits(m_state.display, 0, 5) : 0);
  }

  // The record is a member because its address goes into the command buffer and must outlive this
  // call. Each position has its own, which is overwritten when that position is queued again.
  OverlayFlipRecord& record = m_flipRecords[position];
  record.state = StateOf(device, surface, position);
  // Cleared only after the record has its copy, which from here on is the one place that still
  // holds the bits.
  m_state.changes = 0;
  if (m_kernelCapabilities & Capabilities::kFlipsWithRecord) {
    // The address goes out in two halves, told apart by the extra value: 0 for the low one, 1 for
    // the high one.
    const SplitU64 address = SplitU64::AddressOf(&record);
    announce(FlipPatchKind::WithRecord, address.low, 0);
    return announce(FlipPatchKind::WithRecord, address.high, 1);
  }
  announce(FlipPatchKind::WithState, m_flipCount, 0);
  // The changes are read from the record, since those in m_state are already zero.
  const OverlayFlipBlock block{.state = SplitU64::AddressOf(&record.state),
                               .changes = record.state.changes,
                               .display = record.state.display,
                               .flipStamp = m_flipCount};
  device.GetGraphicsCmdBuf().WriteEmbeddedData(0, std::bit_cast<std::array<uint32_t, sizeof block / 4>>(block));
}

}  // namespace zyl
