// The display-mode H.264 encoder of the older encode engine. The engine captures the display and encodes it itself,
// and in most modes multiplexes the stream with audio into an MPEG-2 transport stream whose program tables the driver
// writes: this encoder configures the engine once, starts and stops it, and changes rate control or audio on request.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/cmd/engine.h"
#include "core/config/lanth_hardware_config.h"
#include "encode/legacy/cm_session.h"
#include "encode/legacy/configuration.h"
#include "encode/legacy/display_task_manager.h"
#include "encode/legacy/lanth_command.h"
#include "encode/legacy/transport_tables.h"

namespace zyl {

class Device;

// What the client asks for at creation.
struct LanthDisplayCreation {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t profile = 0;  // profile_idc
  uint32_t level = 0;    // level_idc
  uint32_t mode = 1;     // 1 to 6: the streams and their layout
  uint32_t numerator = 0;
  uint32_t denominator = 0;
  uint32_t tableKind = 0;  // 1 the Wi-Fi Display table, 0 and 2 the Blu-ray style table
  uint32_t startValue = 0;
  uint32_t bufferCount = 0;  // 0: the device's; else 3 to 32
  uint32_t reserved = 0;
  uint32_t startParameter = 1;
};

// The multiplexer configuration: the record of buffer slot 24, 139 words.
namespace lanth_mux {
inline constexpr uint32_t kWords = 139;
inline constexpr uint32_t kAudioCaptured = 0;  // the four flags of the mode
inline constexpr uint32_t kWifiDisplay = 1;
inline constexpr uint32_t kStuffing = 3;
inline constexpr uint32_t kElementary = 6;
inline constexpr uint32_t kSeparateAudio = 22;
inline constexpr uint32_t kVideoPid = 26;
inline constexpr uint32_t kVideoStreamId = 27;
inline constexpr uint32_t kFrameTicks = 28;
inline constexpr uint32_t kAudioStreamCode = 29;  // 29 and 32 to 38: the audio figures of the table kind
inline constexpr uint32_t kAudioPid = 30;
inline constexpr uint32_t kAudioStreamId = 31;
inline constexpr uint32_t kAudioPesBytes = 32;
inline constexpr uint32_t kAudioFrameTicks = 33;
inline constexpr uint32_t kAudioFormatCode = 34;
inline constexpr uint32_t kAudioFrameBytes = 38;
inline constexpr uint32_t kTableArea = 39;
inline constexpr uint32_t kPatWords = 40;
inline constexpr uint32_t kPmtOffset = 41;  // in words from the program association area
inline constexpr uint32_t kPmtWords = 42;
inline constexpr uint32_t kPat = 43;
inline constexpr uint32_t kFrameTickFraction = 133;
inline constexpr uint32_t kAudioWord = 134;
}  // namespace lanth_mux

class LANTHEncoderH264Display {
 public:
  // Creation refuses (Fail) frame rates whose integer quotient lies outside 23 to 60.
  static LanthStatus CreateEncoder(Device& device, const LanthDisplayCreation& creation,
                                   std::unique_ptr<LANTHEncoderH264Display>& pEncoder);
  static LanthStatus DestroyEncoder(Device& device, std::unique_ptr<LANTHEncoderH264Display> pEncoder);

  explicit LANTHEncoderH264Display(const LanthDisplayCreation& creation);
  LANTHEncoderH264Display(const LANTHEncoderH264Display&) = delete;
  LANTHEncoderH264Display& operator=(const LANTHEncoderH264Display&) = delete;
  ~LANTHEncoderH264Display();

  LanthStatus Initialize(Device& device);
  LanthStatus Release(Device& device);
  LanthStatus GetConfig(LanthConfiguration& configuration) const;
  LanthStatus ValidateConfig(Device& device, LanthConfiguration& configuration) const;
  LanthStatus UpdateConfig(Device& device, const LanthConfiguration& request);
  // 1 starts capture and encoding, 4 stops it; other commands do nothing.
  LanthStatus Control(Device& device, uint32_t command);
  LanthStatus GetOutputs(Device& device, uint32_t& count, LanthOutput* pOutputs);
  LanthStatus ReleaseOutputResource(Device& device, uint32_t id);

  static constexpr uint32_t GetCodecMask() { return lanth_mode::kDisplay; }
  uint32_t GetClockMode() const { return m_clockMode; }
  Engine GetEngineSlot() const { return m_engineFlag ? Engine::LanthQueue : Engine::LanthLowLatency; }
  bool IsInitialized() const { return m_initialized; }
  uint32_t GetTableKind() const { return m_creation.tableKind; }
  uint32_t GetProfile() const { return m_creation.profile; }
  uint32_t GetBufferCount() const { return m_creation.bufferCount; }
  const std::array<uint32_t, lanth_mux::kWords>& GetMultiplexer() const { return m_mux; }
  uint32_t GetTableVersion() const { return m_tableVersion; }
  const LANTHTaskManagerH264Display* GetTaskManager() const { return m_pTaskManager.get(); }

 private:
  bool BuildsTables() const { return m_creation.mode != 4; }
  void FillCurrentConfig();
  void DetermineClockMode(const Device& device);
  LanthStatus SubmitSession(Device& device);
  void UpdateAudioAVmuxConfig();
  std::array<uint32_t, lanth_mux::kWords> FillMuxConfig() const;
  LanthStatus SendMultiplexer(Device& device);
  LanthStatus SendConfiguration(Device& device, const LanthConfiguration& next, uint32_t changed);
  LanthStatus RegisterCMSession(Device& device);
  LanthStatus UnregisterCMSession(Device& device);

  LanthDisplayCreation m_creation;
  bool m_initialized = false;
  LanthModeCaps m_caps;
  uint32_t m_frameMacroblocks = 0;
  uint32_t m_clockMode = 3;
  bool m_engineFlag = false;
  bool m_enforceHrd = false;
  uint32_t m_multiplexerVariant = 0;
  uint32_t m_tableVersion = 0;
  std::array<uint32_t, lanth_mux::kWords> m_mux{};
  MpegCrc32 m_crc;
  LanthConfiguration m_configuration;
  uint32_t m_committedSections = 0;
  bool m_configurationPending = false;
  LanthCmRegistration m_cmSession;
  std::unique_ptr<LANTHCommandRing> m_pRing;
  std::unique_ptr<LANTHTaskManagerH264Display> m_pTaskManager;
};

}  // namespace zyl
