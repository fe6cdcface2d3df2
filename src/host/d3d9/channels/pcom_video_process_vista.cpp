#include "host/d3d9/channels/pcom_video_process_vista.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/caps/cap_manager.h"
#include "core/caps/cm_strategy.h"
#include "core/cmd/cmd_buf.h"
#include "core/factory.h"
#include "core/surface/surface.h"
#include "host/common/channel_services.h"
#include "host/d3d9/device_vista.h"
#include "host/d3d9/overlay/overlay_hw_vista.h"
#include "platform/displays.h"
#include "runtime/utility.h"

namespace zyl {
namespace {

uint32_t GetSourceIdFromWindow(uint64_t window) {
  const std::optional<std::string> display = platform::DisplayOfWindow(window);
  return display ? VistaUtils::GetSourceIdFromDisplayName(*display) : 0;
}

std::vector<ModeListEntry> ListDisplayModes(uint64_t window) {
  std::vector<ModeListEntry> entries;
  const std::optional<std::string> display = platform::DisplayOfWindow(window);
  if (!display) return entries;
  for (const platform::DisplayMode& mode : platform::EnumerateDisplayModes(*display)) {
    const bool usable = mode.bitsPerPixel == 32 && (mode.flags == 0 || mode.flags & mode.kInterlaced);
    const bool repeats = !entries.empty() && entries.back().width == mode.width &&
                         entries.back().height == mode.height && entries.back().refreshRate == mode.refreshRate;
    if (usable && !repeats)
      entries.push_back({.width = mode.width, .height = mode.height, .refreshRate = mode.refreshRate});
    if (entries.size() == ModeListRequest::kMaxEntries) break;
  }
  return entries;
}

// A rate with a fraction is one of the television rates: 59.94 is 60000 / 1001.
d3d9::Frequency ToFrequency(float rate) {
  constexpr int32_t kHighestRate = 1'000'000;
  const auto whole = static_cast<uint32_t>(std::clamp(Truncate(std::ceil(rate)), 0, kHighestRate));
  return std::ceil(rate) == rate ? d3d9::Frequency{whole, 1} : d3d9::Frequency{whole * 1000, 1001};
}

bool NeedsStereoDisplay(const PcomCreateRecord& record) {
  using enum PcomStereoFormat;
  constexpr uint32_t kStereoRing = pcom_create::kPresentationRing | pcom_create::kStereo;
  return (record.flags & kStereoRing) == kStereoRing &&
         IsAnyOf(record.stereoFormat, FrameSequential, FramePacked, DualLink);
}

}  // namespace

PcomVideoProcessVista::~PcomVideoProcessVista() { ZYL_CHECK(!m_pCompositor); }

HResult PcomVideoProcessVista::Create(Device& device, const d3d9::ProcessorInput&) {
  m_pCompositor = device.GetFactory().CreatePcom(device);
  if (!m_pCompositor) return HResult::OutOfMemory;
  device.GetCmStrategy().SetStreamInfoPCOM(device, {});
  device.GetCmStrategy().NotifyVideoProcessCreated();
  return HResult::Ok;
}

void PcomVideoProcessVista::Destroy(Device& device) {
  if (m_presentRateActive) static_cast<void>(SetPresentRate(device, PresentRateRequest::Mode::Stop, {}));
  if (m_stereoDisplayActive) static_cast<void>(SetDisplayMode(device, false));
  std::exchange(m_pCompositor, nullptr)->ReleaseResources(device);
  if (CMCoreInterface* pCore = device.GetCapManager().GetCore())
    static_cast<void>(pCore->SetStreamInfoPCOM(device, {.active = false}));
  device.GetCmStrategy().NotifyVideoProcessDestroyed();
}

HResult PcomVideoProcessVista::Blt(Device& device, const d3d9::VideoProcessBltArgs& args) {
  const BltNotice notice(device);
  const uint32_t* pSize = args.Request<const uint32_t>();
  if (pSize && *pSize == sizeof(Request)) {
    Request& request = *args.Request<Request>();
    request.result = Serve(device, request, args);
  }
  return HResult::Ok;
}

PcomResult PcomVideoProcessVista::Serve(Device& device, Request& request, const d3d9::VideoProcessBltArgs& args) {
  switch (request.function) {
    case Request::Function::GetCaps: return KMDtoPCOMConversion(device, request.getCaps);
    case Request::Function::Create: return CreateComposition(device, request.create);
    case Request::Function::BeginFrame: return BeginComposition(device, request.beginFrame, args);
    case Request::Function::QueuePlanes: return QueuePlanes(device, request.planes, 0, args);
    case Request::Function::QueueSecondViewPlanes: return QueuePlanes(device, request.planes, 1, args);
    case Request::Function::EndFrame: return EndComposition(device, request.endFrame);
    case Request::Function::Present: return Present(device, request.present);
    case Request::Function::DrainPresentation: return m_pCompositor->DrainPresentation(device);
  }
  return PcomResult::InvalidArgument;
}

// Adds to the compositor's capabilities the display modes in which the kernel driver can show stereo.
PcomResult PcomVideoProcessVista::KMDtoPCOMConversion(Device& device, Request::GetCaps& request) const {
  PcomCaps& caps = request.caps;
  ZYL_TRY(m_pCompositor->GetCaps(device, request.request, caps));
  if (!(caps.flags & pcom_cap::kPresentationRing) || caps.stereoFormats.count == 0) return PcomResult::Ok;

  for (auto& list : caps.displayModes) list.count = 0;
  std::vector<ModeListEntry> entries = ListDisplayModes(request.window);
  const auto reply = device.Query(ModeListRequest{.sourceId = GetSourceIdFromWindow(request.window),
                                                  .count = static_cast<uint32_t>(entries.size()),
                                                  .entries = SplitU64::AddressOf(entries.data())});
  if (!reply || reply->result != 0) return PcomResult::Ok;

  std::for_each(entries.rbegin(), entries.rend(), [&](const ModeListEntry& entry) {
    if (entry.list == 0 || entry.list > std::size(caps.displayModes) || entry.supported != 1) return;
    auto& list = caps.displayModes[entry.list - 1];
    if (list.count < std::size(list.items))
      list.items[list.count++] = {entry.width, entry.height, entry.refreshRate, 1};
  });
  return PcomResult::Ok;
}

PcomResult PcomVideoProcessVista::CreateComposition(Device& device, Request::Create& request) {
  m_sourceId = GetSourceIdFromWindow(request.record.window);
  ZYL_TRY(m_pCompositor->Create(device, request.record, request.result, m_sourceId));
  if (NeedsStereoDisplay(request.record) && SetDisplayMode(device, true) != Status::Ok) return PcomResult::Fail;
  return PcomResult::Ok;
}

PcomResult PcomVideoProcessVista::BeginComposition(Device& device, const PcomBeginFrameRecord& record,
                                                   const d3d9::VideoProcessBltArgs& args) const {
  if (record.target != 0 && args.sampleCount == 0) return PcomResult::InvalidArgument;
  return m_pCompositor->BeginFrame(device, record, record.target != 0 ? FindFirstSurface(device, args) : nullptr);
}

PcomResult PcomVideoProcessVista::QueuePlanes(Device& device, const PcomPlaneRequest& planes, uint32_t view,
                                              const d3d9::VideoProcessBltArgs& args) const {
  const std::vector<Surface*> surfaces = FindSurfaces(device, args);
  const uint32_t count = std::min(planes.planeCount, planes.kMaxPlanes);
  if (count > surfaces.size()) return PcomResult::InvalidArgument;
  return m_pCompositor->QueuePlanes(device, planes, std::span(surfaces).first(count), view);
}

PcomResult PcomVideoProcessVista::EndComposition(Device& device, const PcomEndFrameRecord& record) {
  using enum PresentRateRequest::Mode;
  const PcomResult result = m_pCompositor->EndFrame(device, record);
  const std::optional<float> rate = m_pCompositor->GetChangedFrameRate();
  if (rate && !(record.flags & record.kDiscard))
    m_presentRateActive |=
        SetPresentRate(device, m_presentRateActive ? Update : Start, ToFrequency(*rate)) == Status::Ok;
  return result;
}

PcomResult PcomVideoProcessVista::Present(Device& device, PcomPresentRecord& record) const {
  ZYL_TRY(m_pCompositor->Present(device, record));
  if (!(m_pCompositor->GetCreateFlags() & pcom_create::kReportPresentState)) return PcomResult::Ok;
  const OverlayHwVista* pOverlay = DeviceVista::Of(device).GetOverlay();
  if (!pOverlay) return PcomResult::InvalidArgument;
  record.presentCount = pOverlay->GetProgress().presentCount;
  return PcomResult::Ok;
}

Status PcomVideoProcessVista::SetPresentRate(Device& device, PresentRateRequest::Mode mode,
                                             d3d9::Frequency rate) const {
  const auto reply = device.Query(PresentRateRequest{
      .sourceId = m_sourceId, .mode = mode, .numerator = rate.numerator, .denominator = rate.denominator});
  return ToStatus(reply && reply->result == 0);
}

Status PcomVideoProcessVista::SetDisplayMode(Device& device, bool stereo) {
  using enum StereoDisplayRequest::Switch;
  if (!device.Query(StereoDisplayRequest{.sourceId = m_sourceId, .state = stereo ? On : Off})) return Status::Fail;
  m_stereoDisplayActive = stereo;
  return Status::Ok;
}

}  // namespace zyl
