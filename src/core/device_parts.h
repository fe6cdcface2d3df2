// The small things that a device holds, and the interfaces of those that upper layers supply.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <optional>
#include <span>

#include "core/surface/allocation.h"
#include "runtime/status.h"

namespace zyl {

class Device;
class Surface;
enum class MemoryPool : uint32_t;

// The device's compute programs and kernels.
class KolmObjectManager {
 public:
  virtual ~KolmObjectManager() = default;
  virtual Status Initialize(Device& device) = 0;
  virtual void ReleaseResources(Device& device) = 0;
};

// The table of colours that samplers give outside a texture.
class BorderColorTable {
 public:
  virtual ~BorderColorTable() = default;
  // Points the GPU at the table; part of every session's preamble.
  virtual void Bind(Device& device) = 0;
  // Where the table lies, which is all that `Bind` writes is made of; none until `Bind` has made it.
  virtual GpuLocation GetPlace() const = 0;
  // Says that the session's preamble points the GPU at the table, by a copy of what `Bind` wrote for an earlier one.
  virtual void MarkBound() = 0;
  // Fails where the session's samplers cannot reach the table: it could not be made, or its address is not in the
  // session's preamble.
  virtual Status SetBorderColor(Device& device, uint32_t index, const std::array<float, 4>& color) = 0;
  virtual void ReleaseResources(Device& device) = 0;
};

// The video settings that the kernel-mode driver keeps for the running application.
class AppProfile {
 public:
  virtual ~AppProfile() = default;
  virtual void Release() = 0;
};

// Where a host places surfaces.
class MemoryManager {
 public:
  // The pool to use in place of the one asked for.
  static MemoryPool GetHeapType(const Device& device, MemoryPool requested);
};

// A built-in test that the private channels can run, on the caller's surfaces and with the caller's parameter, whose
// form each test gives.
class SelfTest {
 public:
  virtual ~SelfTest() = default;
  virtual Status RunTest(Device& device, uint32_t testId, std::span<Surface* const> surfaces,
                         const void* pParameter) = 0;
};

// Switches that cut stages out of a blit, to find where its time goes.
struct BltProfilingSettings {
  static constexpr uint32_t kTossBlt = 0x1;
  static constexpr uint32_t kTossComposition = 0x10;
  static constexpr uint32_t kTossPresent = 0x20;

  static constexpr uint32_t kTinyImages = 0x1;
  static constexpr uint32_t kPointFiltering = 0x2;
  static constexpr uint32_t kNoColorOutput = 0x4;

  std::atomic<uint32_t> tossPoints = 0;  // a debugging tool may change them at any time
  uint32_t profiling = 0;
};

// The times between the last decoded frames, and the frame rate that they have settled on.
struct FrameTimeTracker {
  static constexpr uint32_t kFrames = 60;
  static constexpr uint32_t kUnknownRate = 6;

  FrameTimeTracker();

  // Once per decoded frame.
  void MeasureFrameRate();
  float GetFrameRate() const;
  // Once after each change: 0 above 45 frames a second, 2 above 26, else 4.
  std::optional<uint32_t> TakeChangedRateClass();

  uint32_t ringIndex = 0;
  std::array<float, kFrames> frameTimes;  // seconds
  uint32_t frameCount = 0;
  int64_t lastCounter;
  int32_t stableCount = 0;
  uint32_t state = kUnknownRate;
  bool changed = false;
  uint32_t rateClass = kUnknownRate;
};

// Where the dynamic-contrast filter leaves its state for its successor.
using DynamicContrastStore = std::array<std::byte, 11400>;

// Cells that stay at their address as long as they are registered.
class DeviceValueList {
 public:
  const uint32_t* Register(uint32_t value) { return &m_cells.emplace_front(value); }
  void Unregister(const uint32_t* cell) {
    m_cells.remove_if([cell](const uint32_t& candidate) { return &candidate == cell; });
  }
  // Does nothing for an address that is not one of the cells.
  void ListUpdateValue(const void* cell, uint32_t value);

 private:
  std::forward_list<uint32_t> m_cells;
};

}  // namespace zyl
