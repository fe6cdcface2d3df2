#include "platform/device_io.h"

#include "platform/displays.h"
#include "platform/win32/win32.h"

namespace zyl::platform {
namespace {

std::optional<DisplayMode> ReadMode(const std::string& displayName, DWORD index) {
  DEVMODEA mode{.dmSize = sizeof mode};
  if (!EnumDisplaySettingsExA(displayName.c_str(), index, &mode, 0)) return std::nullopt;
  return DisplayMode{mode.dmPelsWidth, mode.dmPelsHeight, mode.dmDisplayFrequency, mode.dmBitsPerPel,
                     mode.dmDisplayFlags};
}

}  // namespace

DeviceHandle OpenDevice(const char* name) {
  Handle device = Own(CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  return DeviceHandle{reinterpret_cast<uint64_t>(device.release())};
}

void CloseDevice(DeviceHandle device) { CloseHandle(reinterpret_cast<HANDLE>(device)); }

bool ControlDevice(DeviceHandle device, uint32_t code, std::span<const std::byte> input, std::span<std::byte> output) {
  DWORD returned = 0;
  return DeviceIoControl(reinterpret_cast<HANDLE>(device), code, const_cast<std::byte*>(input.data()),
                         static_cast<DWORD>(input.size()), output.data(), static_cast<DWORD>(output.size()), &returned,
                         nullptr);
}

std::vector<DisplayDevice> EnumerateDisplays() {
  std::vector<DisplayDevice> displays;
  DISPLAY_DEVICEA device{.cb = sizeof device};
  for (DWORD index = 0; EnumDisplayDevicesA(nullptr, index, &device, 0); ++index)
    displays.push_back({device.DeviceName, (device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0});
  return displays;
}

std::optional<DisplayMode> CurrentDisplayMode(const std::string& displayName) {
  return ReadMode(displayName, ENUM_CURRENT_SETTINGS);
}

std::vector<DisplayMode> EnumerateDisplayModes(const std::string& displayName) {
  std::vector<DisplayMode> modes;
  while (auto mode = ReadMode(displayName, static_cast<DWORD>(modes.size()))) modes.push_back(*mode);
  return modes;
}

std::optional<std::string> DisplayOfWindow(uint64_t window) {
  MONITORINFOEXA info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoA(MonitorFromWindow(reinterpret_cast<HWND>(window), MONITOR_DEFAULTTONEAREST), &info))
    return std::nullopt;
  return info.szDevice;
}

}  // namespace zyl::platform
