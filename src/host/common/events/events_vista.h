// Takes the kernel-mode driver's poll events and the system's power notices, and hands them to the adapter's services:
// at once, or through a queue that runs between blits.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <span>
#include <variant>

#include "core/adapter/host_services.h"
#include "runtime/events.h"
#include "runtime/mutex.h"

namespace zyl {

class EventsVista final : public AdapterEvents, public ZylEventReceiver {
 public:
  explicit EventsVista(const Registry& registry) : m_registry(registry) {}

  static EventsVista& Of(Device& device);

  // What the host is asked to pass on.
  std::span<const PollEventType> GetSupportedEvents() const;

  // The Direct3D 9 entry: queues the event while a video is playing.
  void NotifyPollEventCb(Device& device, PollEventType type, const void* payload);
  // The Direct3D 11 entry chooses between the next two by IsQueueable.
  bool IsQueueable(PollEventType type) const;
  void NotifyPollEvent(Device& device, PollEventType type, const void* payload);
  void NotifyPollEventDirectly(Device& device, PollEventType type, const void* payload);

  void HandleEvent(const ZylEvent& event) override;
  void AttachDevice(Device& device) override;
  void DetachDevice(Device& device) override;

  void NotifyVideoProcess(Device& device) override;
  void NotifyVideoProcessEnd(Device& device) override;
  void NotifyDeviceRemoved(Device& device) override;
  void NotifyIdle(Device& device) override;

  uint32_t GetPowerLevel() const override { return m_onMains == 0; }
  std::vector<DisplayPath> GetDisplayPaths() const override;
  bool IsUnderlayActive() const override { return m_underlayActive; }

 private:
  // A copy of an event's payload, which the host only lends.
  using Event = std::variant<std::monostate, PowerPolicyEvent, std::optional<LegacyVideoSettings>, DisplayPathsEvent,
                             UnderlayEvent, WorkloadEvent, PowerSettings>;

  static Event ReadEvent(PollEventType type, const void* payload);
  void Take(Device& device, const Event& event);
  void Announce(Device& device, const Event& event);

  const Registry& m_registry;
  Mutex m_hostMutex;  // one event of the host at a time

  std::atomic<int32_t> m_onMains = 0;
  std::atomic<bool> m_underlayActive = false;
  mutable std::mutex m_displayMutex;
  DisplayPathsEvent m_displays;
};

}  // namespace zyl
