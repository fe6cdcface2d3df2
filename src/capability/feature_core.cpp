/*
 * Decides which video modes run and keeps count of what is playing. The modes pass through four
 * records: supported by the chip, available now, requested, and current. DecideCurrentModes makes
 * the last two, and skips the work when its inputs are those of the previous decision. One mutex
 * guards the records, streams and counts; the answers needed for every frame are copied to atomics
 * and read without it. A new version number tells readers that the modes may have changed.
 */
#include "capability/feature_core.h"

#include <algorithm>
#include <utility>

#include "capability/mode_rules.h"
#include "core/caps/cm_context.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/resource_collector.h"

namespace zyl {
namespace {

// Shared by every core, so that a core made again does not repeat the versions of the one before.
std::atomic<uint64_t> g_modeDecisions = 0;

}  // namespace

Status FeatureCore::Create(Adapter& adapter) {
  m_pAdapter = &adapter;
  m_chip = adapter.GetFactory().CreateCmAsic();
  // This locks the mutex itself, and a std::mutex cannot be locked twice by one thread, so the
  // lock below comes after it. The chip must be known by now, as the supported modes follow from
  // it.
  DecideSupportedModes();
  std::scoped_lock lock(m_mutex);
  SetAvailable(m_supported);
  DecideCurrentModes();
  return Status::Ok;
}

void FeatureCore::DecideSupportedModes() {
  // The zyl:: is needed because the member function of the same name hides the free one.
  const ModeRecord supported = zyl::GetSupportedModes(m_chip, m_pAdapter->GetRegistry());
  std::scoped_lock lock(m_mutex);
  // What is decided from the running modes may read the offer too.
  if (std::exchange(m_supported, supported) != supported)
    m_currentVersion.store(++g_modeDecisions, std::memory_order_release);
}

void FeatureCore::UpdateAvailableModes(Device&) {
  const bool disabled = m_pAdapter->GetRegistry().IsOn(Setting::Cm_DisablePostProcessing);
  std::scoped_lock lock(m_mutex);
  // The current modes are not decided here. The next UpdateCurrentModes sees that
  // m_availableChanges has moved and decides again.
  SetAvailable(disabled ? WithoutEnhancements(m_supported) : m_supported);
}

void FeatureCore::SetAvailable(const ModeRecord& available) {
  // An equal record must not raise the counter, or the next blit would decide everything anew for
  // nothing.
  if (available == m_available) return;
  m_available = available;
  ++m_availableChanges;
}

void FeatureCore::UpdateCurrentModes(Device& device) {
  std::scoped_lock lock(m_mutex);
  const bool testContext = device.GetCmDeviceContext().IsTestContext();
  // The enhancements follow it as they follow the modes.
  if (m_testContext.exchange(testContext, std::memory_order_acq_rel) != testContext) m_decidedFrom.reset();
  DecideCurrentModes();
}

void FeatureCore::DecideCurrentModes() {
  const Registry& registry = m_pAdapter->GetRegistry();
  // The count of setting changes is read before the settings themselves, so a setting changed in
  // between shows up as a different count at the next call.
  const DecidedFrom inputs{registry.Changes(), m_availableChanges, m_autoProcessingOff, m_demoBaseline};
  if (m_decidedFrom == inputs) return;
  m_decidedFrom = inputs;

  // The order sets the precedence: defaults from the offer, then the adjustments for this core,
  // then the settings. A pulldown setting therefore wins even while automatic processing is off.
  m_request = GetDefaultModes(m_available);
  if (m_autoProcessingOff) m_request.pulldown = 0;
  const bool hasSecondFeatureSet = m_pAdapter->GetResourceCollector().GetFamilyId() >= family::kJx;
  m_request.featureSet = hasSecondFeatureSet ? kSecondFeatureSet : 1;
  ApplyModeSettings(m_chip, registry, m_request);
  // The demo baseline strips only the current record; the request still shows what would run
  // without it.
  m_current = m_demoBaseline ? WithoutEnhancements(m_request) : m_request;
  for (const CapabilityRow& row : kCapabilities)
    m_currentByCapability[ToUnderlying(row.id)].store(m_current.*row.field, std::memory_order_release);
  m_secondGenColorPath.store(m_current.featureSet >= kSecondFeatureSet, std::memory_order_release);
  m_superResolution.store(m_current.superResolution != 0, std::memory_order_release);
  // The version is stored last, with release order: a reader that loads it with acquire and finds
  // the new number also finds the atomics written above.
  m_currentVersion.store(++g_modeDecisions, std::memory_order_release);
}

uint32_t FeatureCore::GetCurrentMode(Capability capability) const {
  const auto number = ToUnderlying(capability);
  // A capability number beyond the table reads as mode 0.
  return number < m_currentByCapability.size() ? m_currentByCapability[number].load(std::memory_order_acquire) : 0;
}

bool FeatureCore::IsVideoProcessingActive() const {
  const ModeRecord current = GetCurrentModeRecord();
  // Removing the enhancements changes the record only if at least one of them was on.
  return current != WithoutEnhancements(current);
}

// An underlay shows the decoded pictures as they are.
bool FeatureCore::IsUnderlayOn(Device& device) const {
  return device.GetResourceCollector().IsUnderlaySupported(device) && !IsVideoProcessingActive();
}

Status FeatureCore::RegisterVideoPlayback(Device&, bool) {
  std::scoped_lock lock(m_mutex);
  ++m_playbackCount;
  return Status::Ok;
}

void FeatureCore::UnregisterVideoPlayback(Device&) {
  std::scoped_lock lock(m_mutex);
  if (m_playbackCount != 0) --m_playbackCount;
}

Status FeatureCore::RegisterDecodeStream(Device& device, const DecodePictureDesc& picture, uint32_t stream) {
  std::scoped_lock lock(m_mutex);
  // The key holds the device as well, so two devices may both use stream 0. Registering a key
  // again replaces its size and does not count as a second stream.
  m_decodeStreams[{&device, stream}] = {picture.width, picture.height};
  return Status::Ok;
}

Status FeatureCore::UpdateDecodeStream(Device& device, uint32_t width, uint32_t height, uint32_t stream) {
  std::scoped_lock lock(m_mutex);
  const auto found = m_decodeStreams.find({&device, stream});
  // An unknown stream is refused, not added.
  if (found == m_decodeStreams.end()) return Status::Fail;
  found->second = {width, height};
  return Status::Ok;
}

// The engine decodes at the coded size whatever comes out, so the load stays.
Status FeatureCore::UpdateDecodeDownsampling(Device& device, const DecodePictureDesc&, uint32_t stream) {
  std::scoped_lock lock(m_mutex);
  return ToStatus(m_decodeStreams.contains({&device, stream}));
}

Status FeatureCore::UnregisterDecodeStream(Device& device, uint32_t stream) {
  std::scoped_lock lock(m_mutex);
  return ToStatus(m_decodeStreams.erase({&device, stream}) != 0);
}

KestoPowerState FeatureCore::GetDecodeLoad() const {
  std::scoped_lock lock(m_mutex);
  if (m_decodeStreams.empty()) return KestoPowerState::None;
  // A stream is large only above the limit, not at it. One small stream gives Idle, two small ones
  // StandardDefinition, one large one HighDefinition, and a large one beside a small one already
  // DualStream.
  const auto large = std::count_if(m_decodeStreams.begin(), m_decodeStreams.end(),
                                   [](const auto& stream) { return stream.second.Area() > kStandardDefinitionArea; });
  if (large == 0) return m_decodeStreams.size() == 1 ? KestoPowerState::Idle : KestoPowerState::StandardDefinition;
  return m_decodeStreams.size() == 1 ? KestoPowerState::HighDefinition : KestoPowerState::DualStream;
}

void FeatureCore::NotifyVideoProcessCreated() {
  std::scoped_lock lock(m_mutex);
  ++m_processorCount;
}

void FeatureCore::NotifyVideoProcessDestroyed() {
  std::scoped_lock lock(m_mutex);
  if (m_processorCount != 0) --m_processorCount;
}

Status FeatureCore::SetStreamInfoDX9(Device& device, const StreamInfo&) {
  UpdateCurrentModes(device);
  return Status::Ok;
}

Status FeatureCore::SetStreamInfoDX11(Device& device, const ProcessorStreamInfo& info) {
  // This takes the mutex too, so it has to be finished before the lock below.
  UpdateCurrentModes(device);
  std::scoped_lock lock(m_mutex);
  // The largest video stream is the main one; a blit without video falls back to the largest
  // graphics stream.
  m_mainStreamIndex.store(info.video.count != 0 ? info.video.largestIndex : info.graphics.largestIndex,
                          std::memory_order_release);
  return Status::Ok;
}

Status FeatureCore::SetStreamInfoPCOM(Device& device, const PcomStreamInfo&) {
  UpdateCurrentModes(device);
  return Status::Ok;
}

void FeatureCore::SetAutoProcessingOff(bool off) {
  std::scoped_lock lock(m_mutex);
  if (std::exchange(m_autoProcessingOff, off) != off) DecideCurrentModes();
}

void FeatureCore::NotifyDemoModeEvent(DemoPhase phase) {
  std::scoped_lock lock(m_mutex);
  // Any other phase ends the baseline. A repeated phase costs little, since unchanged inputs stop
  // the decision early.
  m_demoBaseline = phase == DemoPhase::BeforeBaseline;
  DecideCurrentModes();
}

bool FeatureCore::IsActive() const {
  std::scoped_lock lock(m_mutex);
  return m_playbackCount != 0 || m_processorCount != 0;
}

ClockLevel FeatureCore::GetIdleClocks() const {
  return m_pAdapter->GetResourceCollector().GetDescription().defaultClocks;
}

}  // namespace zyl
