// The other side of the stand-ins for services that Linux lacks. The simulator and the tests drive them from here;
// the driver never includes this. The Windows back end talks to the real services and defines none of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/device_io.h"
#include "platform/displays.h"
#include "platform/event_log.h"
#include "platform/graphics_kernel.h"
#include "platform/power.h"

namespace zyl::platform::control {

// Puts the registry, the event log, the system's facts and the failure counters back as they were at start.
void Reset();

// The `n`-th allocation from now fails, once; 0 calls that off.
void FailAllocation(uint64_t n);
uint64_t AllocationCount();

// Moves every clock forward, and returns when the timers that fell due have run.
void AdvanceClock(uint32_t milliseconds);
// A frozen clock moves only by AdvanceClock and by sleeping.
void FreezeClock(bool frozen);
size_t LiveTimerCount();

struct EventLogEntry {
  std::string source;
  EventSeverity severity = EventSeverity::Error;
  uint16_t category = 0;
  uint32_t eventId = 0;
  std::string text;
  std::vector<std::byte> data;
};
std::vector<EventLogEntry> TakeEventLog();
std::string TakeDebuggerOutput();

// What answers for a kernel device.
class DeviceDriver {
 public:
  virtual ~DeviceDriver() = default;
  virtual bool Control(uint32_t code, std::span<const std::byte> input, std::span<std::byte> output) = 0;
};
// A null driver removes the device.
void InstallDevice(const std::string& name, DeviceDriver* driver);
size_t OpenDeviceCount();

// A null symbol table removes the library.
using SymbolTable = std::map<std::string, void*>;
void InstallLibrary(const std::string& name, const SymbolTable* symbols);

struct Display {
  DisplayDevice device;
  uint32_t sourceId = 0;
  DisplayMode current;
  std::vector<DisplayMode> modes;
};

struct DisplayAdapter {
  PciLocation location;
  std::string driverKey;
  bool hasPrivateInfo = true;
  std::function<bool(std::span<std::byte> data)> escape;
};

struct SystemFacts {
  std::optional<std::string> imagePath;  // in place of the real one
  std::string parentImageName = "explorer.exe";
  std::optional<std::string> packageName;
  std::optional<std::string> systemFolder;  // by default /usr/share/zyl
  uint32_t windowsMajor = 10;
  uint32_t windowsMinor = 0;
  bool wow64 = false;
  bool desktopComposition = true;
  std::string hypervisor;  // a 12-character signature; by default there is none

  std::vector<Display> displays = {{{R"(\\.\DISPLAY1)"}, 0, {1920, 1080, 60}, {{1280, 720, 60}, {1920, 1080, 60}}}};
  std::vector<DisplayAdapter> adapters;

  PowerStatus power = {.acLine = 1, .batteryPercent = 100};
  std::optional<Guid> powerScheme = MakeGuid("381b4222-f694-41f0-9685-ff5bb260df2e");  // balanced
  std::optional<uint32_t> acPowerValueIndex = 0;
  std::optional<uint32_t> dcPowerValueIndex = 1;
  std::optional<Guid> refusedPowerSetting;  // registering for it fails
};
SystemFacts GetSystemFacts();
void SetSystemFacts(SystemFacts facts);

// Calls those who registered for the setting, on this thread.
void SendPowerNotice(const Guid& setting, std::span<const std::byte> data);

}  // namespace zyl::platform::control
