// Kernel devices that are opened by name and driven by control codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zyl::platform {

// Handles can come from another process, so they are plain numbers.
enum class DeviceHandle : uint64_t { None = 0 };

DeviceHandle OpenDevice(const char* name);
void CloseDevice(DeviceHandle device);
bool ControlDevice(DeviceHandle device, uint32_t code, std::span<const std::byte> input, std::span<std::byte> output);

}  // namespace zyl::platform
