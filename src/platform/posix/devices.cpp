/*
 * Answers device, adapter and display queries from state set through the control interface. Device
 * calls share one locked table: OpenDevice turns a name into a number, and ControlDevice takes
 * that number back to the name and then to the driver. Adapter and display queries search the
 * system facts by PCI location or display name and return copies, so that no result points into
 * locked state.
 */
#include <algorithm>
#include <map>

#include "platform/device_io.h"
#include "platform/displays.h"
#include "platform/graphics_kernel.h"
#include "platform/posix/stand_in.h"

namespace zyl::platform {
namespace {

struct DeviceState {
  std::map<std::string, control::DeviceDriver*> drivers;
  // Maps to the name, not the driver, so that installing or removing a driver also affects handles
  // that are already open.
  std::map<DeviceHandle, std::string> open;
  // Raised before use: the first handle is 1, and 0 stays free for None.
  uint64_t lastHandle = 0;
};
using Devices = Locked<DeviceState>;

// Works on its own copy of the adapter, so later changes to the facts do not reach an adapter that
// is already open.
class PosixKernelAdapter final : public KernelAdapter {
 public:
  explicit PosixKernelAdapter(control::DisplayAdapter adapter) : m_adapter(std::move(adapter)) {}

  bool QueryPrivateInfo(std::span<std::byte>) override { return m_adapter.hasPrivateInfo; }
  // An empty function would throw when called, so an adapter without one just fails the escape.
  bool Escape(std::span<std::byte> data) override { return m_adapter.escape && m_adapter.escape(data); }

 private:
  control::DisplayAdapter m_adapter;
};

std::optional<control::DisplayAdapter> FindAdapter(PciLocation location) {
  Facts facts;
  auto adapter = std::ranges::find(facts->adapters, location, &control::DisplayAdapter::location);
  return adapter == facts->adapters.end() ? std::nullopt : std::optional(*adapter);
}

std::optional<control::Display> FindDisplay(const std::string& name) {
  Facts facts;
  auto display = std::ranges::find(facts->displays, name, [](const auto& each) { return each.device.name; });
  return display == facts->displays.end() ? std::nullopt : std::optional(*display);
}

}  // namespace

DeviceHandle OpenDevice(const char* name) {
  Devices devices;
  // An unknown name gains a null entry here, which reads the same as a removed device.
  if (!devices->drivers[name]) return DeviceHandle::None;
  return devices->open.emplace(DeviceHandle{++devices->lastHandle}, name).first->first;
}

void CloseDevice(DeviceHandle device) { Devices()->open.erase(device); }

// The lock is held through the call, so that a driver is never removed while it runs.
bool ControlDevice(DeviceHandle device, uint32_t code, std::span<const std::byte> input, std::span<std::byte> output) {
  Devices devices;
  auto open = devices->open.find(device);
  control::DeviceDriver* driver = open == devices->open.end() ? nullptr : devices->drivers[open->second];
  // Control must not call back into the device functions: the lock is not recursive, and this
  // thread holds it.
  return driver && driver->Control(code, input, output);
}

void control::InstallDevice(const std::string& name, DeviceDriver* driver) { Devices()->drivers[name] = driver; }

size_t control::OpenDeviceCount() { return Devices()->open.size(); }

std::optional<std::string> FindDisplayDriverKey(PciLocation location) {
  auto adapter = FindAdapter(location);
  return adapter ? std::optional(adapter->driverKey) : std::nullopt;
}

std::unique_ptr<KernelAdapter> KernelAdapter::Open(PciLocation location) {
  auto adapter = FindAdapter(location);
  return adapter ? std::make_unique<PosixKernelAdapter>(*adapter) : nullptr;
}

std::optional<DisplaySource> QueryDisplaySource(const std::string& displayName) {
  auto display = FindDisplay(displayName);
  // `adapterClosed` keeps its default of true, since nothing was opened that could stay open.
  return display ? std::optional(DisplaySource{display->sourceId}) : std::nullopt;
}

std::vector<DisplayDevice> EnumerateDisplays() {
  Facts facts;
  std::vector<DisplayDevice> devices;
  for (const control::Display& display : facts->displays) devices.push_back(display.device);
  return devices;
}

std::optional<DisplayMode> CurrentDisplayMode(const std::string& displayName) {
  auto display = FindDisplay(displayName);
  return display ? std::optional(display->current) : std::nullopt;
}

std::vector<DisplayMode> EnumerateDisplayModes(const std::string& displayName) {
  // An unknown display gives an empty list, like one without modes.
  return FindDisplay(displayName).value_or(control::Display()).modes;
}

// There are no windows here, so the first display is the nearest to any.
std::optional<std::string> DisplayOfWindow(uint64_t) {
  Facts facts;
  return facts->displays.empty() ? std::nullopt : std::optional(facts->displays.front().device.name);
}

}  // namespace zyl::platform
