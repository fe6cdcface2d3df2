/*
 * Keeps the underlay state current in two ways: Refresh asks the feature manager directly, and
 * HandleEvent takes over what the device's notices report. Both write the same atomic state, and
 * registration happens at most once until it is undone.
 */
#include "core/surface/underlay.h"

#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "runtime/settings.h"

namespace zyl {
namespace {

// Shared by registration and removal, so that the two stay matched.
constexpr EventType kNotices[] = {EventType::ControlNotice, EventType::CapabilityNotice};

bool AreNoticesSent(const Device& device) {
  const Registry& registry = device.GetRegistry();
  return registry.Raw(Setting::EnableEventDispatcher) != 0 && registry.Raw(Setting::EnableUnderlayEvents) != 0;
}

}  // namespace

bool Underlay::Refresh(Device& device) {
  RegisterEvents(device);
  const CMCoreInterface* core = device.GetCapManager().GetCore();
  // Without a core interface the state becomes Off, not Unknown.
  const bool on = core && core->IsUnderlayOn(device);
  m_state = on ? UnderlayState::On : UnderlayState::Off;
  return on;
}

void Underlay::RegisterEvents(Device& device) {
  // While notices are disabled m_registered stays false, so a later call tries again.
  if (m_registered || !AreNoticesSent(device)) return;
  for (EventType type : kNotices) ZylEventDispatcher::RegisterEvent(*this, &device, type);
  m_registered = true;
}

void Underlay::UnregisterEvents(Device& device) {
  if (!m_registered) return;
  for (EventType type : kNotices) ZylEventDispatcher::UnRegisterEvent(*this, &device, type);
  m_registered = false;
}

void Underlay::HandleEvent(const ZylEvent& event) {
  if (!event.device) return;
  const auto state = static_cast<UnderlayState>(event.data);
  if (event.type == EventType::ControlNotice) m_state = state;
  // This notice also updates the reported state, so the two agree afterwards; a control notice
  // leaves the reported state alone.
  if (event.type == EventType::CapabilityNotice) m_state = m_reportedState = state;
}

}  // namespace zyl
