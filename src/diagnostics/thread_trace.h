// Records what the GPU's shader engines execute, into one buffer for each.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/surface/surface.h"

namespace zyl {

class CmdBuf;

// Where a generation has the trace's registers, and how many events it can count.
struct ThreadTraceHardware {
  uint32_t engineSelect;
  uint32_t counterEnable;
  uint32_t firstCounterSelect;
  uint32_t marker;
  uint32_t bufferBase;
  uint32_t bufferSize;
  uint32_t unitMask;
  uint32_t tokenMask;
  uint32_t writePosition;
  uint32_t status;
  uint32_t mode;
  uint32_t droppedCount;
  uint32_t counterIdCount;
};

inline constexpr ThreadTraceHardware kMoravelThreadTrace = {0x2200, 0x2208, 0x23C0, 0x2343, 0x2380, 0x2381, 0x2382,
                                                            0x2383, 0x238C, 0x238D, 0x238E, 0x2390, 399};
inline constexpr ThreadTraceHardware kSindrelThreadTrace = {0xC200, 0xD808, 0xD9C0, 0xC343, 0x2380, 0x2381, 0x2382,
                                                            0x2383, 0x238C, 0x238D, 0x238E, 0x2390, 252};

// Eleven words, in the order in which the compute channel numbers them.
struct ThreadTraceParameters {
  uint32_t computeUnit = 0;
  uint32_t shaderArray = 0;
  uint32_t captureMode = 0;  // 0 captures everything, and cannot pause
  uint32_t laneMask = 15;
  uint32_t addressSpaceMask = 0;
  uint32_t tokenMask = 65535;
  uint32_t randomSeed = 65535;
  uint32_t registerMask = 255;
  uint32_t instructionMask = 65535;
  uint32_t highWaterMark = 31;
  uint32_t userData = 65535;
};

class ThreadTrace {
 public:
  enum class State : uint32_t { Idle = 0, Running = 1, Paused = 2 };
  static constexpr uint32_t kCounterSlots = 16;

  explicit ThreadTrace(const ThreadTraceHardware& hardware) : m_hardware(hardware) {}

  State GetState() const { return m_state; }
  static uint32_t GetShaderEngineCount(const Device& device);
  static bool ValidateParameters(const Device& device, const ThreadTraceParameters& parameters);
  // These two take effect with the next start.
  void SetParameters(const ThreadTraceParameters& parameters) { m_parameters = parameters; }
  bool SelectCounter(uint32_t counterId, uint32_t slot);

  Status CreateStatusSurface(Device& device);
  void DestroyStatusSurface() { m_pStatus.reset(); }
  // The bytes that an engine had written when the trace last stopped.
  uint32_t GetWrittenSize(Device& device, uint32_t engine) const;

  // Each writes a session of its own. `buffers` has one plane of at least `bufferSize` bytes for each engine.
  Status Start(Device& device, std::span<Plane* const> buffers, uint32_t bufferSize);
  Status Stop(Device& device);
  Status Pause(Device& device) { return Switch(device, State::Running, State::Paused); }
  Status Resume(Device& device) { return Switch(device, State::Paused, State::Running); }
  void InsertMarker(Device& device, uint32_t marker) const;

 private:
  struct EngineStatus {
    uint32_t writePosition;  // in units of 32 bytes
    uint32_t status;
    uint32_t droppedCount;
  };

  Status Switch(Device& device, State from, State to);
  void SelectEngine(CmdBuf& cmdBuf, std::optional<uint32_t> engine) const;
  void WriteMode(CmdBuf& cmdBuf, State state) const;
  void WriteCounters(CmdBuf& cmdBuf) const;
  void SaveStatus(CmdBuf& cmdBuf, uint32_t engine) const;

  const ThreadTraceHardware& m_hardware;
  ThreadTraceParameters m_parameters;
  std::array<std::optional<uint32_t>, kCounterSlots> m_counters{};
  SurfacePtr m_pStatus;
  State m_state = State::Idle;
};

}  // namespace zyl
