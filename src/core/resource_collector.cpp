#include "core/resource_collector.h"

#include "core/device.h"

namespace zyl {

bool ResourceCollector::IsUnderlaySupported(const Device& device) const {
  return device.GetRegistryValue(Setting::UnderlayHWSupport) != 0 && device.GetAdapter().HasExtension() &&
         m_description.underlayPresent;
}

}  // namespace zyl
