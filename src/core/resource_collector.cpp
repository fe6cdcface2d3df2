/*
 * Underlay support needs the registry setting, the adapter's extension and the description's flag
 * together; a display's size is cut from the host layer's GetDisplayInfo, and absent when that is.
 */
#include "core/resource_collector.h"

#include "core/device.h"

namespace zyl {

bool ResourceCollector::IsUnderlaySupported(const Device& device) const {
  return device.GetRegistryValue(Setting::UnderlayHWSupport) != 0 && device.GetAdapter().HasExtension() &&
         m_description.underlayPresent;
}

std::optional<DisplaySize> ResourceCollector::GetDisplayMode(uint32_t display) const {
  const auto info = GetDisplayInfo(display);
  return info ? std::optional(DisplaySize{info->width, info->height}) : std::nullopt;
}

}  // namespace zyl
