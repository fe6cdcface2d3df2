// A device's settings for the older encode engine: its facts with the registry's overrides, gathered once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/config/lanth_hardware_config.h"

namespace zyl {

class Device;
class Registry;

struct LanthSettings {
  uint32_t instanceCount = 1;
  std::array<bool, 2> speedFlags{};  // the engine's two speed grades; they scale its throughput figures
  uint32_t modes = lanth_mode::kAll;
  LanthQueueDepths depths;
  uint32_t refTilingFormat = 1;
  uint32_t extraFeedbackSize = 0;
  ClockLevel defaultClocks;

  bool usesClockTable = false;
  bool fixedClocks = false;  // the power source does not matter
  bool powerManagementDisabled = false;
  bool contextBasedPowerManagement = true;

  bool twoPipeModeDisabled = false;
  bool macroblockOffloadingDisabled = false;
  bool reservedVmCacheDisabled = false;
  bool enforceHrd = false;
  bool yuvCopy = true;
  bool yuvCopyForced = false;
  bool asw = true;
  uint32_t optimizationMode = 0;
  bool secondPassOptimization = false;

  bool outputWorker = true;  // a worker may wait for the engine's fences and notify clients
  bool taskSubmissionDisabled = false;
  bool commandDumping = false;
  bool commandPlayback = false;
  // The device is a virtual function of the GPU: it has the engine's one instance to itself and no display to
  // capture, so the display-mode encoder cannot be made.
  bool virtualFunction = false;
  bool displayBlocked = false;
  bool displayFeedbacksSet = false;  // LANTHNumFeedbackH264Display gives the display's feedback count
  // The display half of the kernel driver keeps a buffer with the display-mode encoder, whose working buffers the
  // driver describes to the engine.
  bool bufferDescription = false;
  uint8_t engineFigure = 0;       // reported to clients as it is
  std::string firmwareStatsPath;  // empty: no statistics
};

class DeviceCapsInfo {
 public:
  explicit DeviceCapsInfo(std::unique_ptr<LANTHEncoderHardwareConfig> hardware) : m_pHardware(std::move(hardware)) {}

  void Init(Device& device);

  const LANTHEncoderHardwareConfig& GetHardwareConfig() const { return *m_pHardware; }
  const LanthSettings& GetSettings() const { return m_settings; }
  // A debugging tool may change them at any time.
  uint32_t GetTossPoints() const { return m_tossPoints; }
  void SetTossPoints(uint32_t points) { m_tossPoints = points; }
  // The host has raised the clocks for the engine, so a new session need not ask for them.
  void NoteRaisedClocks() { m_clocksRaised = true; }
  bool AreClocksRaised() const { return m_clocksRaised; }

 private:
  void TakeHardwareFacts();
  void ChooseOptimizations(const Device& device);
  void ApplyModeSettings(const Registry& registry);
  void ApplySettings(const Registry& registry);

  std::unique_ptr<LANTHEncoderHardwareConfig> m_pHardware;
  LanthSettings m_settings;
  std::atomic<uint32_t> m_tossPoints = 0;
  std::atomic<bool> m_clocksRaised = false;
};

}  // namespace zyl
