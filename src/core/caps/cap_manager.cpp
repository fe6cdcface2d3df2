/*
 * Forwards playback, decode, power and display events to the one feature core that the manager
 * owns, and turns blits into the stream records that the core takes. CreateCore picks and installs
 * the core; without one, the notifications do nothing and the calls that return a status succeed.
 * Events recompute the core's modes in a fixed direction, supported before available before
 * current, entering at the stage the event affects. On devices with an underlay, notices also
 * reach the core through HandleEvent, and a new decode stream is described to it as a blit.
 */
#include "core/caps/cap_manager.h"

#include <algorithm>
#include <utility>

#include "core/adapter/host_services.h"
#include "core/caps/cm_context.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/resource_collector.h"
#include "core/surface/surface_srv.h"
#include "core/video/video_process_params.h"
#include "runtime/check.h"
#include "runtime/utility.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kUnderlayOn = 1;
constexpr uint32_t kUnderlayOff = 2;

// The index is the blit's deinterlace mode, so 5 gives kDeinterlaceDirectional (0x40). Mode 0 and
// anything past the table give 0, which names no method.
uint32_t ToDeinterlaceBit(uint32_t blitMode) {
  constexpr uint32_t kBits[] = {0,
                                mode::kDeinterlaceBob,
                                mode::kDeinterlaceAdaptive,
                                mode::kDeinterlaceMotionAdaptive,
                                mode::kDeinterlaceDirMotionAdaptive,
                                mode::kDeinterlaceDirectional};
  return blitMode < std::size(kBits) ? kBits[blitMode] : 0;
}

// Clamped before the cast, since a negative length would otherwise wrap to a huge unsigned size.
uint32_t ToPixels(float length) { return static_cast<uint32_t>(std::max(Truncate(length), 0)); }

bool HasUnderlay(const Device& device) { return device.GetResourceCollector().IsUnderlaySupported(device); }

}  // namespace

// The owner has to call ReleaseCore first; a core still held here trips the check.
CapManager::~CapManager() { ZYL_CHECK(!m_pCore); }

// The setting forces the bandwidth model everywhere. Otherwise kVennick needs revision 97 to 254
// and kJx 80 or more, and any other family qualifies if its number is above kVennick's. At
// revision 96, for example, a kVennick chip gets the power-state core.
bool CapManager::IsAfsSelected(const Adapter& adapter) {
  if (adapter.GetRegistry().IsOn(Setting::AFS_ForAllASICs)) return true;
  const uint32_t familyId = adapter.GetResourceCollector().GetFamilyId();
  const uint32_t revision = adapter.GetResourceCollector().GetRevisionId();
  if (familyId == family::kVennick) return revision >= 97 && revision <= 254;
  if (familyId == family::kJx) return revision >= 80;
  return familyId > family::kVennick;
}

Status CapManager::CreateCore(Adapter& adapter) {
  if (m_pCore) {
    ReleaseCore();
    return Status::Fail;
  }
  std::unique_ptr<CMCoreInterface> core =
      adapter.GetFactory().CreateCmCore(IsAfsSelected(adapter) ? CmCoreKind::BandwidthModel : CmCoreKind::PowerStates);
  if (!core) return Status::OutOfMemory;
  // The core is installed only once Create has succeeded. On failure the local pointer destroys it
  // and m_pCore stays null, so CreateCore may be tried again.
  ZYL_TRY(core->Create(adapter));
  m_pCore = std::move(core);
  return Status::Ok;
}

void CapManager::ReleaseCore() {
  m_pCore.reset();
  std::scoped_lock lock(m_overrideMutex);
  // Cleared with the core, so that a table hook's answers for the old core's modes do not carry
  // over to the next one.
  m_overrideTable = {};
}

Status CapManager::RegisterVideoPlayback(Device& device, bool highDefinition) {
  return m_pCore ? m_pCore->RegisterVideoPlayback(device, highDefinition) : Status::Ok;
}

void CapManager::UnregisterVideoPlayback(Device& device) {
  if (m_pCore) m_pCore->UnregisterVideoPlayback(device);
}

Status CapManager::RegisterDecodeStream(Device& device, const DecodePictureDesc& picture, uint32_t stream) {
  if (!m_pCore) return Status::Ok;
  ZYL_TRY(m_pCore->RegisterDecodeStream(device, picture, stream));
  // The underlay step comes second and can fail after the core has accepted the stream. The stream
  // is then taken back, and the caller gets the underlay's error, not the result of the undo.
  if (const Status status = HasUnderlay(device) ? RegisterUnderlayStream(device, picture) : Status::Ok;
      status != Status::Ok) {
    static_cast<void>(m_pCore->UnregisterDecodeStream(device, stream));
    return status;
  }
  m_pCore->UpdatePerformanceMode(device);
  return Status::Ok;
}

// An underlay shows the decoder's pictures without a blit, so the core is told of the blit that it replaces.
Status CapManager::RegisterUnderlayStream(Device& device, const DecodePictureDesc& picture) {
  PostDeviceEvent(device);
  // Made only to carry the picture's size and format; it serves as both the sample's source and
  // the blit's target. Equal source and destination rectangles mean no scaling is reported.
  const SurfacePtr surface = MakeSurface(device, picture.width, picture.height, picture.format);
  if (!surface) return Status::Fail;
  VideoSample sample;
  sample.surface = surface.get();
  sample.srcRect = sample.dstRect = surface->GetRect();
  return SetStreamInfoFromBlt(device, VideoProcessParamsBlt::ForSingleSample(DeinterlaceMode::Weave, sample), *surface);
}

Status CapManager::UpdateDecodeStream(Device& device, uint32_t width, uint32_t height, uint32_t stream) {
  if (!m_pCore) return Status::Ok;
  ZYL_TRY(m_pCore->UpdateDecodeStream(device, width, height, stream));
  m_pCore->UpdatePerformanceMode(device);
  return Status::Ok;
}

Status CapManager::UpdateDecodeDownsampling(Device& device, const DecodePictureDesc& output, uint32_t stream) {
  return m_pCore ? m_pCore->UpdateDecodeDownsampling(device, output, stream) : Status::Ok;
}

Status CapManager::UnregisterDecodeStream(Device& device, uint32_t stream) {
  if (!m_pCore) return Status::Ok;
  ZYL_TRY(m_pCore->UnregisterDecodeStream(device, stream));
  // The available modes are recomputed after the stream has gone and before the current ones are
  // chosen.
  m_pCore->UpdateAvailableModes(device);
  UpdateCurrentModes(device, "UnregisterDecodeStream");
  m_pCore->UpdatePerformanceMode(device);
  return Status::Ok;
}

void CapManager::UpdateDecodeStreamRegisteration(Device& device) {
  if (m_pCore && HasUnderlay(device)) UpdateCurrentModes(device, "UpdateDecodeStreamRegisteration");
}

void CapManager::UpdateCurrentModes(Device& device, const char* cause) {
  // No test for a core here: each caller has already made sure that there is one.
  AFSDebugPrint("@CapManager::%s\n", cause);
  m_pCore->UpdateCurrentModes(device);
  AFSDebugPrint("CapManager::%s@\n", cause);
}

void CapManager::RefreshModes(Device& device) {
  if (!m_pCore) return;
  m_pCore->UpdateSupportedModes(device);
  m_pCore->UpdateAvailableModes(device);
  m_pCore->UpdateCurrentModes(device);
}

// True when it has changed.
bool CapManager::TakePowerState(const Device& device) {
  const CMDeviceContext& context = device.GetCmDeviceContext();
  const PowerState state{context.IsOnMainsPower(), context.GetPowerLevel()};
  // The new state is stored whether or not it differs, so a change is reported once. Going from
  // mains to battery returns true, and asking again at the same level returns false.
  return std::exchange(m_powerState, state) != state;
}

void CapManager::NotifyPowerEvent(Device& device) {
  if (!m_pCore) return;
  // The result is not needed, but storing the state keeps a later NotifyPavoEvent from taking the
  // same change for a new one.
  TakePowerState(device);
  m_pCore->UpdateSupportedModes(device);
  m_pCore->UpdateAvailableModes(device);
  if (m_pCore->IsActive()) m_pCore->UpdatePerformanceMode(device);
}

void CapManager::NotifyPavoEvent(Device& device) {
  if (!m_pCore) return;
  // TakePowerState stands first so that the state is stored even while the core is inactive;
  // swapped, the short circuit would skip it.
  if (TakePowerState(device) && m_pCore->IsActive()) m_pCore->UpdatePerformanceMode(device);
  m_pCore->UpdateSupportedModes(device);
  m_pCore->UpdateAvailableModes(device);
  UpdateCurrentModes(device, "NotifyPavoEvent");
  NotifyUnderlayEvent(device);
}

void CapManager::NotifyTargetInfoEvent(Device& device) {
  if (!m_pCore) return;
  // A failed update is ignored, and the modes are recomputed either way.
  static_cast<void>(device.GetResourceCollector().UpdateDynamicDeviceInfo(device));
  m_pCore->UpdateAvailableModes(device);
  UpdateCurrentModes(device, "NotifyTargetInfoEvent");
}

void CapManager::NotifyUnderlayEvent(Device& device) {
  if (!m_pCore || !HasUnderlay(device)) return;
  HandleEvent({EventType::ControlNotice, &device, m_pCore->IsUnderlayOn(device) ? kUnderlayOn : kUnderlayOff});
}

void CapManager::PostDeviceEvent(Device& device) {
  if (HasUnderlay(device)) HandleEvent({EventType::CapabilityNotice, &device, 0});
}

void CapManager::HandleEvent(const ZylEvent& event) {
  if (event.type != EventType::ControlNotice && event.type != EventType::CapabilityNotice) return;
  // The low half of the data is the underlay state: 1 for on and 2 for off from
  // NotifyUnderlayEvent, 0 from PostDeviceEvent.
  if (ZYL_CHECK(event.device) && m_pCore) m_pCore->NotifyUnderlayState(*event.device, Low32(event.data));
}

Status CapManager::SetStreamInfoFromBlt(Device& device, const VideoProcessParamsBlt& blt, const Surface& target) {
  if (!m_pCore) return Status::Ok;
  StreamInfo info;
  ZYL_TRY(BuildStreamInfo(device, blt, target, info));
  return m_pCore->SetStreamInfoDX9(device, info);
}

Status CapManager::BuildStreamInfo(Device& device, const VideoProcessParamsBlt& blt, const Surface& target,
                                   StreamInfo& info) {
  const VideoSample* main = blt.GetMainSample();
  if (!main) return Status::Fail;

  const bool progressive = main->format.kind == SampleKind::Progressive;
  // Progressive video reports no deinterlacing, whatever mode the blit asked for.
  info.deinterlace = progressive ? 0 : ToDeinterlaceBit(ToUnderlying(blt.requestedMode));
  info.mainSurface = main->surface;
  info.target = &target;
  info.rgbTarget = target.IsRgbFormat();
  // The sizes are those on the target, after scaling, not those of the source pictures.
  info.mainWidth = ToPixels(main->dstRect.Width());
  info.mainHeight = ToPixels(main->dstRect.Height());
  for (const VideoSample& sub : blt.SubSamples()) {
    if (sub.surface)
      info.subStreams.push_back(
          {sub.surface->GetFormat(), ToPixels(sub.dstRect.Width()), ToPixels(sub.dstRect.Height())});
  }
  info.onMainsPower = device.GetCmDeviceContext().IsOnMainsPower();
  return Status::Ok;
}

// Counts video and graphics streams separately and finds the largest of each by area. Indices
// refer to the whole span, including entries without a surface, which are skipped but still take
// up a number.
ProcessorStreamInfo CapManager::SetStreamInfoData(std::span<const ProcessorStream> streams, const Surface& target) {
  ProcessorStreamInfo info;
  info.rgbTarget = target.IsRgbFormat();
  for (uint32_t index = 0; index < streams.size(); ++index) {
    const ProcessorStream& stream = streams[index];
    if (!stream.surface) continue;
    const bool isVideo = stream.surface->IsVideoFormat();
    ProcessorStreamInfo::Group& group = isVideo ? info.video : info.graphics;
    const uint32_t area = ToPixels(stream.width * stream.height);
    // The first stream of a group is taken even if its area is 0; later ones must be strictly
    // larger, so a tie keeps the earlier. The count rises before the comparison and so includes
    // the smaller streams. Areas of 10000, 20000 and 20000 give a count of 3 and the second
    // stream.
    if (group.count++ != 0 && area <= group.largestArea) continue;
    group.largestIndex = index;
    group.largestArea = area;
    // Overwritten whenever a larger video turns up, so it ends as the mode of the largest video.
    if (isVideo) info.deinterlace = ToDeinterlaceBit(stream.deinterlaceMode);
  }
  return info;
}

}  // namespace zyl
