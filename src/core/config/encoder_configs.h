// What the newer encoders may do on a device: the chip's capabilities with the registry's overrides.
#pragma once

#include <cstdint>

#include "core/config/asic_caps.h"

namespace zyl {

class Adapter;
class Registry;

// Read-only once the device has started.
class SarnConfig {
 public:
  void Initialize(Adapter& adapter);

  const EncodeCapabilities& GetCapabilities() const { return m_capabilities; }
  bool IsOrva2Engine() const { return m_capabilities.orva2; }
  bool IsOrva3Engine() const { return m_capabilities.orva3; }
  bool IsFullParameterRangeEnabled() const { return m_capabilities.fullParameterRange; }
  bool IsQpMapEnabled() const { return m_capabilities.qpMap; }
  bool Is8KEncodingEnabled() const { return m_capabilities.encode8K; }
  uint32_t GetOrva3Instance() const { return m_orva3Instance; }
  uint32_t MapMemoryKind(int32_t kind, uint32_t pool) const { return m_pAsicCaps->MapMemoryKind(kind, pool); }

  // Slots of the feedback ring. 8 + slots x 464 bytes must fit 32 bits.
  static constexpr uint32_t kMinFeedbackRingSize = 2;
  static constexpr uint32_t kMaxFeedbackRingSize = 9'256'395;
  // Beyond this a picture's share of the bitstream buffer rounds down to nothing.
  static constexpr uint32_t kMaxWorstCaseOutputCount = 262'144;

  // Never 0.
  uint32_t GetFeedbackRingSize() const { return m_feedbackRingSize; }
  uint32_t GetWorstCaseOutputCount() const { return m_worstCaseOutputCount; }

  bool IsSmibsEnabled() const { return m_smibs; }
  bool IsCommandDumpEnabled() const { return m_commandDump; }
  bool IsLogDumpEnabled() const { return m_logDump; }

 private:
  void ApplySettings(const Registry& registry);

  const AsicCaps* m_pAsicCaps = nullptr;
  EncodeCapabilities m_capabilities;
  uint32_t m_orva3Instance = 0;
  uint32_t m_feedbackRingSize = 16;
  uint32_t m_worstCaseOutputCount = 3;
  bool m_smibs = false;
  bool m_commandDump = false;
  bool m_logDump = false;
};

// For the second HEVC encoder, which only its setting switches on.
struct HevcEncConfig {
  HevcEncConfig(const AsicCaps2& chip, const Registry& registry);

  AsicCaps2 chip;
  uint32_t maxOutputsInFlight;
  bool enabled;
  bool cmodel;
  bool commandDump;
  bool chromaWorkaround;
  bool logDump;
};

}  // namespace zyl
