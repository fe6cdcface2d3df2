#include "host/common/events/events_vista.h"

#include <algorithm>
#include <cstring>

#include "core/adapter/pavo_manager.h"
#include "core/caps/cap_manager.h"
#include "core/caps/cm_strategy.h"
#include "core/device.h"
#include "core/power/voltrane_interface.h"
#include "core/resource_collector.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "runtime/threads/queues_controller.h"
#include "runtime/threads/thread_object.h"

namespace zyl {
namespace {

using VideoSettingsEvent = std::optional<LegacyVideoSettings>;

template <typename Record>
Record Copy(const void* payload, size_t bytes = sizeof(Record)) {
  Record record;
  std::memcpy(static_cast<void*>(&record), payload, bytes);
  return record;
}

QueuesController* QueuesOf(Device& device) { return device.GetAdapter().GetDisplayTarget().GetQueuesController(); }

// Tells the underlay whether the new settings ask for video processing, which the display cannot do.
void SendPavoNotice(Device& device) {
  constexpr uint64_t kProcessing = 1;
  constexpr uint64_t kNotProcessing = 2;
  if (!device.GetResourceCollector().IsUnderlaySupported(device)) return;
  const bool processing = device.GetCapManager().IsVideoProcessingActive();
  ZylEventDispatcher::DispatchEvent({EventType::ControlNotice, &device, processing ? kProcessing : kNotProcessing});
}

}  // namespace

EventsVista& EventsVista::Of(Device& device) { return static_cast<EventsVista&>(device.GetAdapter().GetEvents()); }

std::span<const PollEventType> EventsVista::GetSupportedEvents() const {
  if (m_registry.IsOn(Setting::Palladium) || !m_registry.IsOn(Setting::RegisterForSupportedEvents)) return {};
  return kSupportedPollEvents;
}

void EventsVista::NotifyPollEventCb(Device& device, PollEventType type, const void* payload) {
  std::scoped_lock lock(m_hostMutex);
  if (IsQueueable(type)) {
    const CMCoreInterface* core = device.GetCapManager().GetCore();
    if (!ZYL_CHECK(core)) return;
    if (core->IsActive()) return NotifyPollEvent(device, type, payload);
  }
  NotifyPollEventDirectly(device, type, payload);
}

bool EventsVista::IsQueueable(PollEventType type) const {
  return m_registry.Raw(Setting::EnableVistaQueuedEvents) && m_registry.Raw(Setting::EnableZYLQueues) &&
         (type == PollEventType::PowerSettings || std::ranges::count(kSupportedPollEvents, type));
}

void EventsVista::NotifyPollEventDirectly(Device& device, PollEventType type, const void* payload) {
  const Event event = ReadEvent(type, payload);
  Take(device, event);
  Announce(device, event);
}

// Power and settings are taken at once, so that the control centre gets its answer; only the feature manager waits.
void EventsVista::NotifyPollEvent(Device& device, PollEventType type, const void* payload) {
  QueuesController* queues = QueuesOf(device);
  if (!ZYL_CHECK(queues)) return;
  const Event event = ReadEvent(type, payload);
  if (std::holds_alternative<std::monostate>(event)) return;

  const bool concernsSettings = type == PollEventType::PowerPolicy || type == PollEventType::VideoSettings;
  const bool takenNow = concernsSettings || type == PollEventType::PowerSettings;
  auto carrier = Make<ThreadObjectVista>();
  if (!ZYL_CHECK(carrier)) return;
  carrier->SetThreadData({.procedure =
                              [this, &device, event, takenNow] {
                                if (!takenNow) Take(device, event);
                                Announce(device, event);
                              },
                          .owner = &device});

  if (takenNow) Take(device, event);
  if (type == PollEventType::PowerPolicy) {
    if (CMCoreInterface* core = device.GetCapManager().GetCore()) core->UpdateAvailableModes(device);
    (void)device.GetPavoManager().ReportFeatureLists(device);
  }
  if (concernsSettings) SendPavoNotice(device);
  (void)queues->PostItem(std::move(carrier), QueueId::HostEvents);
}

EventsVista::Event EventsVista::ReadEvent(PollEventType type, const void* payload) {
  if (type == PollEventType::VideoSettings)
    return payload ? VideoSettingsEvent(Copy<LegacyVideoSettings>(payload)) : VideoSettingsEvent();
  const bool known = type == PollEventType::PowerSettings || std::ranges::count(kSupportedPollEvents, type);
  if (!known || !ZYL_CHECK(payload)) return {};

  switch (type) {
    case PollEventType::PowerPolicy: return Copy<PowerPolicyEvent>(payload);
    case PollEventType::DisplayPaths: {
      constexpr size_t kHeaderBytes = offsetof(DisplayPathsEvent, paths);
      uint32_t count = Copy<DisplayPathsEvent>(payload, kHeaderBytes).count;
      if (!ZYL_CHECK(count <= kMaxDisplayPaths)) count = kMaxDisplayPaths;
      auto displays = Copy<DisplayPathsEvent>(payload, kHeaderBytes + count * sizeof(DisplayPath));
      displays.count = count;
      return displays;
    }
    case PollEventType::Underlay: return Copy<UnderlayEvent>(payload);
    case PollEventType::Workload: return Copy<WorkloadEvent>(payload);
    default: return Copy<PowerSettings>(payload);
  }
}

// Stores what the event says with whoever keeps it.
void EventsVista::Take(Device& device, const Event& event) {
  VoltraneInterface& power = device.GetAdapter().GetPowerInterface();
  if (const auto* policy = std::get_if<PowerPolicyEvent>(&event)) {
    power.SetPollEventData(device, *policy);
  } else if (const auto* legacy = std::get_if<VideoSettingsEvent>(&event)) {
    // A step that fails leaves the earlier values, with which the others can go on.
    PAVOManager& manager = device.GetPavoManager();
    if (*legacy) manager.SetPavoSettings(**legacy);
    (void)manager.ReadFeatureValues(device);
    (void)manager.QueryWebVideoProfile(device);
    (void)manager.ReportFeatureLists(device);
  } else if (const auto* displays = std::get_if<DisplayPathsEvent>(&event)) {
    std::scoped_lock lock(m_displayMutex);
    m_displays = *displays;
  } else if (const auto* underlay = std::get_if<UnderlayEvent>(&event)) {
    m_underlayActive = underlay->flags & UnderlayEvent::kActive;
  } else if (const auto* settings = std::get_if<PowerSettings>(&event)) {
    m_onMains = settings->onMains;
    power.SetPowerSourceOverride(PowerSourceOverride{settings->videoPlayback});
  }
}

void EventsVista::Announce(Device& device, const Event& event) {
  CmStrategy& strategy = device.GetCmStrategy();
  if (std::holds_alternative<PowerPolicyEvent>(event) || std::holds_alternative<PowerSettings>(event)) {
    strategy.NotifyPowerEvent(device);
  } else if (std::holds_alternative<VideoSettingsEvent>(event)) {
    strategy.NotifyPavoEvent(device);
  } else if (std::holds_alternative<DisplayPathsEvent>(event)) {
    strategy.NotifyTargetInfoEvent(device);
  } else if (std::holds_alternative<UnderlayEvent>(event)) {
    strategy.NotifyUnderlayEvent(device);
  } else if (const auto* workload = std::get_if<WorkloadEvent>(&event)) {
    if (workload->size == sizeof(WorkloadEvent) && workload->value)
      strategy.NotifyWorkloadEvent(device, workload->value);
  }
}

// Runs under the dispatcher's lock, which the host's events take after m_hostMutex: so it must not take that one.
void EventsVista::HandleEvent(const ZylEvent& event) {
  if (event.type != EventType::PowerNotice || !ZYL_CHECK(event.device)) return;
  Device& device = *event.device;
  const auto* settings = reinterpret_cast<const PowerSettings*>(static_cast<uintptr_t>(event.data));
  if (IsQueueable(PollEventType::PowerSettings)) {
    const CMCoreInterface* core = device.GetCapManager().GetCore();
    if (ZYL_CHECK(core) && core->IsActive()) return NotifyPollEvent(device, PollEventType::PowerSettings, settings);
  }
  NotifyPollEventDirectly(device, PollEventType::PowerSettings, settings);
}

void EventsVista::AttachDevice(Device& device) {
  if (m_registry.Raw(Setting::EnableEventDispatcher))
    ZylEventDispatcher::RegisterEvent(*this, &device, EventType::PowerNotice);
}

void EventsVista::DetachDevice(Device& device) {
  if (m_registry.Raw(Setting::EnableEventDispatcher))
    ZylEventDispatcher::UnRegisterEvent(*this, &device, EventType::PowerNotice);
  // A power notice may have been queued since the host discarded the device's events.
  NotifyDeviceRemoved(device);
}

void EventsVista::NotifyVideoProcess(Device& device) {
  if (QueuesController* queues = QueuesOf(device))
    queues->TriggerQueueAndWaitForCompletion(QueueId::HostEvents, &device);
}

void EventsVista::NotifyVideoProcessEnd(Device& device) {
  if (QueuesController* queues = QueuesOf(device)) queues->TriggerQueue(QueueId::HostEvents);
}

void EventsVista::NotifyDeviceRemoved(Device& device) {
  if (QueuesController* queues = QueuesOf(device)) queues->TriggerQueueCleanUp(QueueId::HostEvents, &device);
}

void EventsVista::NotifyIdle(Device& device) {
  if (QueuesController* queues = QueuesOf(device))
    queues->TriggerQueueCleanUp(QueueId::HostEvents, nullptr, /*discardAll=*/true);
}

std::vector<DisplayPath> EventsVista::GetDisplayPaths() const {
  std::scoped_lock lock(m_displayMutex);
  return {m_displays.paths.begin(), m_displays.paths.begin() + m_displays.count};
}

}  // namespace zyl
