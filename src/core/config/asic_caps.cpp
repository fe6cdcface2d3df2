/*
 * Corrects a chip's encode capabilities for particular boards, redirects the memory pool of some
 * buffer kinds and picks the video core to encode on. The corrections change `m_encode` in place,
 * so capabilities read before `ApplyWorkarounds` can differ from those read after it.
 */
#include "core/config/asic_caps.h"

#include <algorithm>

#include "core/resource_collector.h"

namespace zyl {
namespace {

// Both ends belong to the range.
constexpr bool InRange(uint32_t value, uint32_t first, uint32_t last) { return value >= first && value <= last; }

bool LacksExtendedRateControl(uint16_t deviceId, uint32_t revision) {
  return (deviceId == 0x1636 && InRange(revision, 225, 227)) || (deviceId == 0x1638 && InRange(revision, 225, 226));
}

bool CanEncode(const EngineInstance& instance) {
  constexpr uint32_t kThirdGeneration = 3;
  constexpr uint32_t kRunning = 1;
  return instance.info.type == kThirdGeneration && instance.info.state == kRunning && !instance.lacksEncoder;
}

}  // namespace

void AsicCaps::ApplyWorkarounds(const ResourceCollector& collector) {
  const uint32_t revision = collector.GetPciRevision();
  switch (m_workarounds) {
    case AsicWorkarounds::None: break;
    case AsicWorkarounds::VirtualFunctionId:
      if (collector.GetHardwareId() == kVirtualFunctionDeviceId) m_encode.virtualFunction = true;
      break;
    case AsicWorkarounds::CorvashLateIds:
      if (LacksExtendedRateControl(collector.GetHardwareId(), revision)) m_encode.extendedRateControl = false;
      break;
    case AsicWorkarounds::LussenRevisions:
      // The second pair of ranges lies within the first: revision 45 only counts as early, while
      // revision 55 also loses extended rate control.
      if (InRange(revision, 40, 59) || InRange(revision, 192, 207)) m_encode.earlyRevision = true;
      if (InRange(revision, 50, 59) || InRange(revision, 200, 207)) m_encode.extendedRateControl = false;
      break;
  }
}

uint32_t AsicCaps::MapMemoryKind(int32_t kind, uint32_t pool) const {
  constexpr uint32_t kPreferVisible = 5;
  // Pool 0 is passed through even for these kinds. Kind 2 with pool 3 becomes 5 on a chip that
  // remaps.
  const bool readByCpu = kind == 2 || kind == 5 || kind == 37;
  return m_remapsMemoryKinds && readByCpu && pool != 0 ? kPreferVisible : pool;
}

void AsicCaps::SelectInstance(std::span<const EngineInstance> instances) {
  if (!m_encode.selectsInstance) return;
  // The position in the span is the instance number. If no core qualifies, the earlier selection
  // stays, which is 0 at first.
  if (auto found = std::find_if(instances.begin(), instances.end(), CanEncode); found != instances.end())
    m_selectedInstance = static_cast<uint32_t>(found - instances.begin());
}

}  // namespace zyl
