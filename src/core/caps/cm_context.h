// What the feature manager knows of its surroundings: the class of the adapter, and the power state of a device.
#pragma once

#include <atomic>
#include <cstdint>

namespace zyl {

class Adapter;
class Device;

class CMAdapterContext {
 public:
  // Below this class the feature manager has nothing to decide in the background.
  static constexpr int32_t kFirstManagedClass = 50;

  explicit CMAdapterContext(Adapter& adapter) : m_adapter(adapter) {}

  // Grows with the age of the chip's generation. A setting or a tweak may replace it.
  int32_t GetCapabilityClass() const;

 private:
  Adapter& m_adapter;
};

class CMDeviceContext {
 public:
  explicit CMDeviceContext(Device& device) : m_device(device) {}

  bool IsOnMainsPower() const;
  uint32_t GetPowerLevel() const;
  // Whether the system's power settings, and not only the power source, decide about quality.
  bool UsesPowerSettings() const;
  // Whether the chip is fast enough for the second form of frame-rate conversion.
  bool AllowsFrcVer2() const;

  // While a test tool's description stands in for the real video, the core says so to the filters.
  bool IsTestContext() const { return m_testContext; }
  void SetTestContext(bool active) { m_testContext = active; }

 private:
  Device& m_device;
  std::atomic<bool> m_testContext = false;
};

}  // namespace zyl
