// The adapter's door to the feature manager. Filters ask it on every frame how a feature is to run.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "core/caps/capabilities.h"
#include "core/caps/cm_core_interface.h"
#include "runtime/status.h"
#include "zyl/caps_override.h"

namespace zyl {

class VideoProcessParamsBlt;
struct ZylEvent;

// Whether a value asked about is the form that runs, or all the forms on offer.
enum class CapQuery : uint32_t { Current = 0, Offered = 1 };

class CapManager {
 public:
  virtual ~CapManager();

  // A second call destroys the core and fails.
  virtual Status CreateCore(Adapter& adapter);
  void ReleaseCore();
  // Null on the hardware emulator, which runs without a feature manager.
  CMCoreInterface* GetCore() const { return m_pCore.get(); }
  static bool IsAfsSelected(const Adapter& adapter);

  // `value`, unless the process-wide hook replaces it. Filters ask many times a frame, and mostly no hook is installed.
  uint32_t QueryCap(Capability capability, uint32_t value, CapQuery query = CapQuery::Current) const {
    return IsHooked() ? QueryHook(capability, value, query) : value;
  }
  // QueryCap on the core's current mode, and on its available modes. Without a core every feature is off.
  uint32_t QueryCurrent(Capability capability) const {
    if (!m_pCore) return QueryCap(capability, 0);
    if (capability == Capability::DetailEnhance && m_pCore->IsSuperResolutionOn())
      return QueryCap(capability, mode::kDetailSuperResolution);
    return QueryCap(capability, m_pCore->GetCurrentMode(capability));
  }
  uint32_t QueryOffered(Capability capability) const;
  // Changes whenever an answer of QueryCurrent, IsTestContextActive, IsSecondGenColorPath or IsSpecialModeActive may
  // have. None while a hook is installed, since it may answer each query afresh.
  std::optional<uint64_t> GetCurrentModesVersion() const {
    if (IsHooked()) return std::nullopt;
    return m_pCore ? m_pCore->GetCurrentModesVersion() : 0;
  }
  bool IsOn(Capability capability) const { return QueryCurrent(capability) & mode::kOn; }

  uint32_t GetHorizontalScalingTaps(const Device& device) const;
  uint32_t GetVerticalScalingTaps(const Device& device) const;
  // Stabilisation is off, but shaking is to be detected so that it can be offered.
  bool IsSpecialModeActive() const;
  // Whether the consolidated pass takes over denoising, detail or contrast.
  bool IsAnyEnhancementActive() const;

  // The core's own answers, for callers that do not care whether there is one.
  bool IsTestContextActive() const { return m_pCore && m_pCore->IsTestContextActive(); }
  bool IsSecondGenColorPath() const { return m_pCore && m_pCore->IsSecondGenColorPath(); }
  bool IsPlatformSupported() const { return m_pCore && m_pCore->IsPlatformSupported(); }
  bool IsVideoProcessingActive() const { return m_pCore && m_pCore->IsVideoProcessingActive(); }
  uint32_t GetDetileRequest() const { return m_pCore ? m_pCore->GetDetileRequest() : 0; }
  uint32_t GetOptionWord() const { return m_pCore ? m_pCore->GetOptionWord() : 0; }
  uint32_t GetFeatureFlags() const { return m_pCore ? m_pCore->GetFeatureFlags() : 0; }

  // The override hook. One without a callback removes it.
  static void SetCapsOverrideHook(const CapsOverrideHook& hook);
  static bool HasCapsOverrideHook();
  static bool IsHooked() { return s_hooked.load(std::memory_order_acquire); }
  // Lets a table hook review the current modes before a blit.
  void UpdateCapsOverrideTable(uint32_t deviceNumber, uint32_t processorNumber);
  static uint32_t ExportZylFlagsToCaps(Capability capability, uint32_t value);
  static uint32_t ImportZylFlagsFromCaps(Capability capability, uint32_t value);

  // What the front ends pass on. Without a core these succeed and do nothing.
  Status RegisterVideoPlayback(Device& device, bool highDefinition);
  void UnregisterVideoPlayback(Device& device);
  Status RegisterDecodeStream(Device& device, const DecodePictureDesc& picture, uint32_t stream);
  Status UpdateDecodeStream(Device& device, uint32_t width, uint32_t height, uint32_t stream);
  Status UpdateDecodeDownsampling(Device& device, const DecodePictureDesc& output, uint32_t stream);
  Status UnregisterDecodeStream(Device& device, uint32_t stream);
  void UpdateDecodeStreamRegisteration(Device& device);
  Status SetStreamInfoFromBlt(Device& device, const VideoProcessParamsBlt& blt, const Surface& target);
  void RefreshModes(Device& device);
  void NotifyPowerEvent(Device& device);
  void NotifyPavoEvent(Device& device);
  void NotifyTargetInfoEvent(Device& device);
  void NotifyUnderlayEvent(Device& device);
  void PostDeviceEvent(Device& device);
  void HandleEvent(const ZylEvent& event);

  // Fails for a blit without video.
  static Status BuildStreamInfo(Device& device, const VideoProcessParamsBlt& blt, const Surface& target,
                                StreamInfo& info);
  static ProcessorStreamInfo SetStreamInfoData(std::span<const ProcessorStream> streams, const Surface& target);

 private:
  using OverrideTable = std::array<CapsOverrideEntry, 31>;

  struct PowerState {
    bool onMains = true;
    uint32_t level = 0;

    bool operator==(const PowerState&) const = default;
  };

  uint32_t QueryHook(Capability capability, uint32_t value, CapQuery query) const;
  Status RegisterUnderlayStream(Device& device, const DecodePictureDesc& picture);
  void UpdateCurrentModes(Device& device, const char* cause);
  uint32_t GetScalingTaps() const;
  bool TakePowerState(const Device& device);

  // Set with the hook, so that the queries skip its mutex while none is installed.
  static inline std::atomic<bool> s_hooked = false;

  std::unique_ptr<CMCoreInterface> m_pCore;
  PowerState m_powerState;
  mutable std::mutex m_overrideMutex;
  OverrideTable m_overrideTable{};
};

// For the hardware emulator.
class CapManagerPassthrough final : public CapManager {
 public:
  Status CreateCore(Adapter&) override { return Status::Ok; }
};

}  // namespace zyl
