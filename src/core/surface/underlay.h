// Follows whether the display shows a surface as an underlay. Each host subclasses it to pass the state on.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/events.h"

namespace zyl {

class Device;
class Surface;

enum class UnderlayState : uint32_t { Unknown = 0, On = 1, Off = 2 };

class Underlay : public ZylEventReceiver {
 public:
  // Listens for the device's notices, and asks the feature manager whether underlays are on.
  bool Refresh(Device& device);
  void RegisterEvents(Device& device);
  void UnregisterEvents(Device& device);
  void HandleEvent(const ZylEvent& event) override;

  UnderlayState GetState() const { return m_state; }
  void SetState(UnderlayState state) { m_state = state; }

  // Tells the kernel-mode driver the state, if it is new to it or `force` is set.
  virtual void UpdateUnderlayInfo(Device& device, Surface& surface, bool force) = 0;

 protected:
  std::atomic<UnderlayState> m_state = UnderlayState::Unknown;
  std::atomic<UnderlayState> m_reportedState = UnderlayState::Unknown;

 private:
  bool m_registered = false;
};

}  // namespace zyl
