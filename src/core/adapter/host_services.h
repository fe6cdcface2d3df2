// The adapter's background services and its ear for the kernel-mode driver's events. The host layer implements them.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/status.h"
#include "zyl/poll_events.h"

namespace zyl {

class Device;
class QueuesController;
class Registry;

// Holds the optional work queues and the system's power notices.
class DisplayTarget {
 public:
  virtual ~DisplayTarget() = default;

  virtual Status TargetInit(const Registry& registry) = 0;
  virtual void TargetRelease() = 0;

  // Null when the queues are switched off.
  virtual QueuesController* GetQueuesController() const = 0;
  // Makes the device known to the power service, if there is one.
  virtual void AttachDevice(Device& device) = 0;
};

// Receives the poll events, and keeps what the last ones said.
class AdapterEvents {
 public:
  virtual ~AdapterEvents() = default;

  // Starts and stops listening for the system's power notices on behalf of the device.
  virtual void AttachDevice(Device& device) = 0;
  virtual void DetachDevice(Device& device) = 0;

  // Queued events are held back while a blit runs: these run the device's before it, and the others after it.
  virtual void NotifyVideoProcess(Device& device) = 0;
  virtual void NotifyVideoProcessEnd(Device& device) = 0;
  // These discard the queued events of one device, or all of them.
  virtual void NotifyDeviceRemoved(Device& device) = 0;
  virtual void NotifyIdle(Device& device) = 0;

  // An index into the adapter's power levels.
  virtual uint32_t GetPowerLevel() const = 0;
  virtual std::vector<DisplayPath> GetDisplayPaths() const = 0;
  virtual bool IsUnderlayActive() const = 0;
};

}  // namespace zyl
