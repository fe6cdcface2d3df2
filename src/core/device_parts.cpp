#include "core/device_parts.h"

#include "core/device.h"
#include "core/resource_collector.h"
#include "core/surface/surface_control_data.h"
#include "platform/clock.h"

namespace zyl {

// Family 135 has so little video memory that system memory serves every purpose better.
MemoryPool MemoryManager::GetHeapType(const Device& device, MemoryPool requested) {
  const bool overridden = device.GetRegistry().IsOn(Setting::OverrideMemoryHeapType) &&
                          device.GetResourceCollector().GetFamilyId() == family::kVennick;
  const bool named = requested >= MemoryPool::System && requested <= MemoryPool::PreferCached;
  return overridden && named ? MemoryPool::PreferSystem : requested;
}

FrameTimeTracker::FrameTimeTracker() : lastCounter(static_cast<int64_t>(platform::PerformanceCounter())) {
  frameTimes.fill(0.01667f);  // a little longer than a 60 Hz frame
}

void DeviceValueList::ListUpdateValue(const void* cell, uint32_t value) {
  for (uint32_t& candidate : m_cells) {
    if (&candidate == cell) candidate = value;
  }
}

}  // namespace zyl
