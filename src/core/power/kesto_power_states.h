// Moves the decode engine between its power states: at once, after a delay, or on a worker thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/timer.h"
#include "runtime/mutex.h"
#include "runtime/status.h"

namespace zyl {

class Device;

// In rising order of power.
enum class KestoPowerState : uint32_t {
  None = 0,
  Idle = 0x10001,
  StandardDefinition = 0x10002,
  HighDefinition = 0x18003,
  DualStream = 0x18004,
};

struct KestoClocks {
  std::array<uint32_t, 6> values{};
  uint32_t validMask = 0;
};

class MultiKestoPowerStatesInterface {
 public:
  // An owner calls Shutdown first, while the subclass is still there for a timer that fires.
  virtual ~MultiKestoPowerStatesInterface() = default;
  void Shutdown();

  KestoPowerState GetCurrentState() const { return m_currentState; }
  Status GetStateClocks(Device& device, KestoPowerState state, KestoClocks& clocks);

  Status SetKestoPowerState(Device& device, KestoPowerState state, uint32_t delaySeconds);
  // Hands the change to the adapter's power queue.
  virtual Status SetDelayedKestoPowerState(Device& device, KestoPowerState state);
  void CancelPendingKestoPowerState();
  void ForgetDevice(Device& device);

 protected:
  // Both run under the state mutex.
  virtual Status GetClocks(Device& device, KestoPowerState state, KestoClocks& clocks) = 0;
  virtual Status SetKestoPowerStateInternal(Device& device, KestoPowerState state) = 0;

  std::atomic<KestoPowerState> m_currentState = KestoPowerState::None;  // the subclass sets it

 private:
  struct PendingChange {
    Device* device;
    KestoPowerState state;
  };

  Status Postpone(Device& device, KestoPowerState state, uint32_t delayMs);
  void DeleteTimer();
  void KestoPowerStateTimerCallback();

  Mutex m_stateMutex;
  Mutex m_queueMutex;
  std::optional<PendingChange> m_pending;
  platform::Timer* m_pTimer = nullptr;  // stays after it has fired, until the next request
};

}  // namespace zyl
