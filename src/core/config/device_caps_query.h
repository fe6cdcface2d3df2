// A device's decode settings: the engine's defaults with the registry's overrides, gathered once at its start.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/status.h"

namespace zyl {

class Adapter;
class Device;
class Registry;
enum class MemoryPool : uint32_t;

// The bits that the setting GetVS must carry to be taken.
inline constexpr uint32_t kFeedbackTracingGuard = 0x5A5A0000;

// H.264 level 5.1: 0 not offered, 1 offered, 2 offered and assumed for streams that name no level.
uint32_t GetOptionalDecodeProfileMode(Adapter& adapter);

// Where the CPU-visible copy of a decoded picture lies: in a shared pool, or in a surface of its own that is made anew
// for each frame or kept.
enum class AdtMode : uint32_t { Pooled = 0, PerFrame = 1, PerTarget = 2 };

struct DecodeSettings {
  uint32_t inputBufferCount = 1;
  bool renamingDisabled = false;
  uint32_t bitstreamBufferType = 2;
  uint32_t idctBufferType = 2;
  bool intermediateBuffers = false;
  bool preissueBlt = false;
  AdtMode adtMode = AdtMode::Pooled;
  uint32_t apertureSurfaceCount = 8;
  uint32_t optionalProfileMode = 0;
  bool delayedCreate = false;  // decoders are created on a worker thread
  uint32_t profiling = 0;
  uint32_t feedbackTracing = 0;
  uint32_t performanceMode = 0;
};

class DeviceCapsQuery {
 public:
  virtual ~DeviceCapsQuery() = default;

  // Does nothing while the object is initialised.
  Status Init(Device& device);
  void Reset() { m_initialized = false; }

  const DecodeSettings& GetSettings() const { return m_settings; }
  // A debugging tool may change them at any time.
  uint32_t GetTossPoints() const { return m_tossPoints; }
  void SetTossPoints(uint32_t points) { m_tossPoints = points; }

  // The creation flags of the surfaces that a decoder makes for itself.
  virtual uint32_t GetBitstreamFlags() const { return 0; }
  virtual uint32_t GetReferenceFlags() const { return 0; }
  virtual uint32_t GetTargetFlags() const { return 0; }

  virtual MemoryPool GetReferencePool(const Device& device) const;
  MemoryPool GetPostDecodePool(const Device& device) const;
  virtual MemoryPool GetDecodeTargetPool(const Device& device) const;
  bool HasDecodeFeature(const Device& device) const;

 protected:
  // Applies the registry's overrides. A host puts its own defaults in first.
  virtual void LoadDefaults(const Registry& registry);

  DecodeSettings m_settings;

 private:
  bool m_initialized = false;
  std::atomic<uint32_t> m_tossPoints = 0;
};

}  // namespace zyl
