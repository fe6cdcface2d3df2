// The desktop's displays and their modes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zyl::platform {

struct DisplayDevice {
  std::string name;
  bool attachedToDesktop = true;
};

struct DisplayMode {
  static constexpr uint32_t kInterlaced = 2;

  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t refreshRate = 0;
  uint32_t bitsPerPixel = 32;
  uint32_t flags = 0;
};

std::vector<DisplayDevice> EnumerateDisplays();
std::optional<DisplayMode> CurrentDisplayMode(const std::string& displayName);
std::vector<DisplayMode> EnumerateDisplayModes(const std::string& displayName);

// The name of the display nearest to a window.
std::optional<std::string> DisplayOfWindow(uint64_t window);

}  // namespace zyl::platform
