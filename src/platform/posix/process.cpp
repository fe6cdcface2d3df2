#include "platform/process.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/event_log.h"
#include "platform/posix/stand_in.h"

namespace zyl::platform {
namespace {

struct Output {
  std::vector<control::EventLogEntry> eventLog;
  std::string debugger;
};

class PosixEventLog final : public EventLog {
 public:
  explicit PosixEventLog(std::string source) : m_source(std::move(source)) {}

  void Report(EventSeverity severity, uint16_t category, uint32_t eventId, const char* text,
              std::span<const std::byte> data) override {
    // Text and data are copied, so the caller's buffers may go after the call.
    Locked<Output>()->eventLog.push_back({m_source, severity, category, eventId, text, {data.begin(), data.end()}});
  }

 private:
  std::string m_source;
};

}  // namespace

uint32_t CurrentProcessId() { return getpid(); }

std::string ProcessImagePath() {
  if (auto path = Facts()->imagePath) return *path;
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // readlink adds no terminating null, so its length bounds the string; on failure it is -1 and
  // the path comes back empty.
  return length > 0 ? std::string(path, length) : std::string();
}

uint32_t ParentProcessId() { return static_cast<uint32_t>(getppid()); }
std::string ParentProcessImageName() { return Facts()->parentImageName; }

std::optional<std::string> PackageName() { return Facts()->packageName; }

std::optional<std::string> EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

bool IsWindowsVersion(uint32_t major, uint32_t minor) {
  Facts facts;
  return facts->windowsMajor == major && facts->windowsMinor == minor;
}

bool IsServicePackZero() { return true; }
bool IsWow64() { return Facts()->wow64; }
bool IsDesktopCompositionEnabled() { return Facts()->desktopComposition; }

// Only the hypervisor's leaves are answered, so that results do not depend on the machine that runs the simulator.
std::array<uint32_t, 4> Cpuid(uint32_t leaf, uint32_t) {
  constexpr uint32_t kHypervisorLeaf = 0x40000000;
  std::array<uint32_t, 4> registers{};
  // Twelve characters fill registers 1 to 3 exactly. A signature of any other length counts as
  // none and leaves zeros.
  if (Facts facts; leaf == kHypervisorLeaf && facts->hypervisor.size() == 12) {
    registers[0] = kHypervisorLeaf + 2;
    std::memcpy(&registers[1], facts->hypervisor.data(), 12);
  }
  return registers;
}

void WriteToDebugger(const char* text) { Locked<Output>()->debugger += text; }

// The narrow character set is Latin-1.
std::string Narrow(std::u16string_view text) {
  std::string narrow;
  // Stops at the first null, or takes everything when there is none. U+00E9 becomes the byte E9,
  // while U+20AC becomes '?'.
  for (char16_t c : text.substr(0, text.find(u'\0'))) narrow += c <= 0xFF ? static_cast<char>(c) : '?';
  return narrow;
}

std::u16string Widen(std::string_view text) {
  std::u16string wide;
  // Without the cast, a signed char of E9 would widen to U+FFE9 instead of U+00E9.
  for (char c : text) wide += static_cast<unsigned char>(c);
  return wide;
}

std::unique_ptr<EventLog> EventLog::Open(const std::string& source) { return std::make_unique<PosixEventLog>(source); }

// The swap happens under the lock, so an entry that arrives meanwhile is either taken now or kept
// for the next call.
std::vector<control::EventLogEntry> control::TakeEventLog() { return std::exchange(Locked<Output>()->eventLog, {}); }
std::string control::TakeDebuggerOutput() { return std::exchange(Locked<Output>()->debugger, {}); }

control::SystemFacts control::GetSystemFacts() { return *Facts(); }
void control::SetSystemFacts(SystemFacts facts) { *Facts() = std::move(facts); }

void control::Reset() {
  // The steps lock for themselves, so the caller must not hold the registry, the facts or the
  // output.
  ResetRegistry();
  SetSystemFacts({});
  *Locked<Output>() = {};
  FailAllocation(0);
  FreezeClock(false);
}

}  // namespace zyl::platform
