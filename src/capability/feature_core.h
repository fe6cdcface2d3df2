// What both decision cores share: the mode records, and the streams that are playing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "core/caps/capability_table.h"
#include "core/caps/cm_core_interface.h"
#include "core/geometry.h"
#include "core/power/kesto_power_states.h"

namespace zyl {

class FeatureCore : public CMCoreInterface {
 public:
  Status Create(Adapter& adapter) override;

  ModeRecord GetSupportedModes() const override { return Read(m_supported); }
  ModeRecord GetAvailableModes() const override { return Read(m_available); }
  ModeRecord GetModeRequest() const override { return Read(m_request); }
  ModeRecord GetCurrentModeRecord() const override { return Read(m_current); }
  uint32_t GetCurrentMode(Capability capability) const override;
  uint64_t GetCurrentModesVersion() const override { return m_currentVersion.load(std::memory_order_acquire); }
  void UpdateSupportedModes(Device&) override { DecideSupportedModes(); }
  void UpdateAvailableModes(Device& device) override;
  void UpdateCurrentModes(Device& device) override;
  uint32_t FindBestSupportedMode(Device&) const override { return m_chip.enhancements ? 2 : 1; }

  bool IsTestContextActive() const override { return m_testContext.load(std::memory_order_acquire); }
  bool IsSecondGenColorPath() const override { return m_secondGenColorPath.load(std::memory_order_acquire); }
  bool IsSuperResolutionOn() const override { return m_superResolution.load(std::memory_order_acquire); }
  uint32_t GetDetileRequest() const override { return 0; }
  uint32_t GetOptionWord() const override { return Read(m_current.holisticAdaptOptions); }
  bool IsVideoProcessingActive() const override;
  bool IsUnderlayOn(Device& device) const override;

  Status RegisterVideoPlayback(Device& device, bool highDefinition) override;
  void UnregisterVideoPlayback(Device& device) override;
  Status RegisterDecodeStream(Device& device, const DecodePictureDesc& picture, uint32_t stream) override;
  Status UpdateDecodeStream(Device& device, uint32_t width, uint32_t height, uint32_t stream) override;
  Status UpdateDecodeDownsampling(Device& device, const DecodePictureDesc& output, uint32_t stream) override;
  Status UnregisterDecodeStream(Device& device, uint32_t stream) override;

  void NotifyVideoProcessCreated() override;
  void NotifyVideoProcessDestroyed() override;
  Status SetStreamInfoDX9(Device& device, const StreamInfo& info) override;
  Status SetStreamInfoDX11(Device& device, const ProcessorStreamInfo& info) override;
  Status SetStreamInfoPCOM(Device& device, const PcomStreamInfo& info) override;
  uint32_t GetMainStreamIndex() const override { return m_mainStreamIndex.load(std::memory_order_acquire); }
  void SetAutoProcessingOff(bool off) override;
  void NotifyDemoModeEvent(DemoPhase phase) override;
  void NotifyUnderlayState(Device& device, uint32_t) override { UpdateCurrentModes(device); }

  bool IsActive() const override;
  ClockLevel GetIdleClocks() const override;

 protected:
  static constexpr uint32_t kSecondFeatureSet = 2;

  Adapter& GetAdapter() const { return *m_pAdapter; }
  // What the decode engine needs for the registered streams.
  KestoPowerState GetDecodeLoad() const;

 private:
  using StreamKey = std::pair<const Device*, uint32_t>;

  template <typename Value>
  Value Read(const Value& member) const {
    std::scoped_lock lock(m_mutex);
    return member;
  }

  void DecideSupportedModes();
  // The caller holds the mutex.
  void SetAvailable(const ModeRecord& available);
  // The caller holds the mutex.
  void DecideCurrentModes();

  // What the current modes are decided from, but for the chip.
  struct DecidedFrom {
    uint64_t settingChanges = 0;
    uint64_t availableChanges = 0;
    bool autoProcessingOff = false;
    bool demoBaseline = false;
    bool operator==(const DecidedFrom&) const = default;
  };

  Adapter* m_pAdapter = nullptr;
  CmAsic m_chip;

  // Never held during a call out of the core.
  mutable std::mutex m_mutex;
  ModeRecord m_supported;
  ModeRecord m_available;
  uint64_t m_availableChanges = 0;  // counts the records that m_available has held
  ModeRecord m_request;
  ModeRecord m_current;
  // Every blit asks for the modes to be decided, and mostly nothing that they follow from has changed.
  std::optional<DecidedFrom> m_decidedFrom;
  // The current modes again, by capability and for the other questions of every frame, read without the mutex.
  std::array<std::atomic<uint32_t>, kCapabilityRowOf.size()> m_currentByCapability{};
  std::atomic<uint64_t> m_currentVersion = 0;
  std::atomic<bool> m_secondGenColorPath = false;
  std::atomic<bool> m_superResolution = false;
  std::map<StreamKey, Size> m_decodeStreams;
  uint32_t m_playbackCount = 0;
  uint32_t m_processorCount = 0;
  std::atomic<uint32_t> m_mainStreamIndex = 0;
  bool m_autoProcessingOff = false;
  bool m_demoBaseline = false;
  std::atomic<bool> m_testContext = false;
};

}  // namespace zyl
