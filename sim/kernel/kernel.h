// The simulated kernel driver of one chip. A host stands on it; engines are attached to its scheduler.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/kernel/chip.h"
#include "sim/kernel/control_centre.h"
#include "sim/kernel/escapes.h"
#include "sim/kernel/faults.h"
#include "sim/kernel/scheduler.h"
#include "sim/kernel/video_memory.h"
#include "zyl/poll_events.h"

namespace zyl::sim {

class LogDevice;

struct Display {
  uint32_t width = 1920;
  uint32_t height = 1080;
  uint32_t refreshRate = 60;
  uint32_t quarterTurns = 0;
};

class Kernel {
 public:
  explicit Kernel(const Chip& chip);
  ~Kernel();

  const Chip& GetChip() const { return m_chip; }
  // A test may change these before the driver starts.
  HostAdapterInfo& HostInfo() { return m_hostInfo; }
  KernelAdapterInfo& KernelInfo() { return m_kernelInfo; }

  VideoMemory& Memory() { return m_memory; }
  Scheduler& GetScheduler() { return m_scheduler; }
  Escapes& GetEscapes() { return m_escapes; }
  ControlCentre& GetControlCentre() { return m_controlCentre; }
  FailureInjector& Failures() { return m_failures; }
  LogDevice& GetLogDevice() { return *m_pLogDevice; }

  // A setting of the driver, which reads them when an adapter starts. They go with this object.
  void SetSetting(std::string_view name, uint32_t value);
  void SetSetting(std::string_view name, std::string_view text);

  // A host listens for each of its devices. Events are delivered on the thread that raises them.
  using PollListener = std::function<void(PollEventType, const void* payload)>;
  void AddPollListener(const void* owner, PollListener listener);
  void RemovePollListener(const void* owner);
  void RaisePollEvent(PollEventType type, const void* payload);
  void AnnounceVideoSettings() { RaisePollEvent(PollEventType::VideoSettings, nullptr); }
  // There is one default Display to begin with.
  void SetDisplays(std::vector<Display> displays);
  std::vector<Display> Displays() const;

  Faults& GetFaults() { return m_faults; }
  // Assertions of the driver that contain `text` are no faults; an empty text admits them all.
  void AllowAssertions(std::string text);
  // The faults and the driver's unexpected assertions since the last call.
  std::vector<std::string> TakeFaults();
  // Adds a fault for each allocation, context, session and synchronisation object that is still alive.
  void ReportLeaks();

 private:
  void ServeAdapterQueries();
  void ServeDisplayQueries();
  void ServeSessions();
  void ServeSharedBuffer();

  const Chip m_chip;
  HostAdapterInfo m_hostInfo;
  KernelAdapterInfo m_kernelInfo;
  Faults m_faults;
  FailureInjector m_failures;
  VideoMemory m_memory{m_faults};
  Scheduler m_scheduler{m_chip, m_memory, m_faults};
  Escapes m_escapes{m_faults};
  ControlCentre m_controlCentre{m_escapes};
  std::unique_ptr<LogDevice> m_pLogDevice;
  std::vector<Display> m_displays{Display{}};
  std::shared_ptr<const Allocation> m_pSharedBuffer;  // registered by the display-mode encoder
  std::vector<std::string> m_allowedAssertions;

  std::recursive_mutex m_listenerMutex;
  std::vector<std::pair<const void*, PollListener>> m_listeners;
};

}  // namespace zyl::sim
