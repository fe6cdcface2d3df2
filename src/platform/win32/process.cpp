#include "platform/process.h"

#include "platform/event_log.h"
#include "platform/win32/win32.h"
// These need the Windows headers before them.
#include <cpuid.h>
#include <tlhelp32.h>

#include <cstring>
#include <vector>

namespace zyl::platform {
namespace {

// The start of a package's identity; its texts lie behind it.
struct PackageId {
  uint32_t reserved;
  uint32_t architecture;
  uint64_t version;
  const char16_t* name;
};

class Win32EventLog final : public EventLog {
 public:
  explicit Win32EventLog(HANDLE handle) : m_handle(handle) {}
  ~Win32EventLog() override { CloseEventLog(m_handle); }

  void Report(EventSeverity severity, uint16_t category, uint32_t eventId, const char* text,
              std::span<const std::byte> data) override {
    constexpr WORD kTypes[] = {EVENTLOG_ERROR_TYPE, EVENTLOG_WARNING_TYPE, EVENTLOG_INFORMATION_TYPE};
    ReportEventA(m_handle, kTypes[static_cast<int>(severity)], category, eventId, nullptr, 1,
                 static_cast<DWORD>(data.size()), &text, const_cast<std::byte*>(data.data()));
  }

 private:
  HANDLE m_handle;
};

std::optional<PROCESSENTRY32> FindProcess(HANDLE snapshot, DWORD id) {
  PROCESSENTRY32 entry{.dwSize = sizeof entry};
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    if (entry.th32ProcessID == id) return entry;
  return std::nullopt;
}

bool VersionEquals(OSVERSIONINFOEXA wanted, std::initializer_list<DWORD> fields) {
  wanted.dwOSVersionInfoSize = sizeof wanted;
  DWORD mask = 0;
  DWORDLONG conditions = 0;
  for (DWORD field : fields) {
    mask |= field;
    conditions = VerSetConditionMask(conditions, field, VER_EQUAL);
  }
  return VerifyVersionInfoA(&wanted, mask, conditions);
}

}  // namespace

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

std::string ProcessImagePath() {
  std::array<char, 4 * MAX_PATH> path{};
  DWORD length = path.size();
  return QueryFullProcessImageNameA(GetCurrentProcess(), 0, path.data(), &length) ? path.data() : "";
}

uint32_t ParentProcessId() {
  const Handle snapshot = Own(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  const auto self = snapshot ? FindProcess(snapshot.get(), GetCurrentProcessId()) : std::nullopt;
  return self ? self->th32ParentProcessID : 0;
}

std::string ParentProcessImageName() {
  const Handle snapshot = Own(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  const uint32_t parentId = ParentProcessId();
  const auto parent = snapshot && parentId ? FindProcess(snapshot.get(), parentId) : std::nullopt;
  return parent ? parent->szExeFile : "";
}

std::optional<std::string> PackageName() {
  const SystemFunction<LONG WINAPI(HANDLE, uint32_t*, void*)> getPackageId("kernel32.dll", "GetPackageId");
  uint32_t size = 0;
  if (!getPackageId || getPackageId(GetCurrentProcess(), &size, nullptr) != ERROR_INSUFFICIENT_BUFFER)
    return std::nullopt;
  std::vector<PackageId> buffer(size / sizeof(PackageId) + 1);
  if (getPackageId(GetCurrentProcess(), &size, buffer.data()) != ERROR_SUCCESS || !buffer[0].name) return std::nullopt;
  return Narrow(buffer[0].name);
}

std::optional<std::string> EnvironmentVariable(const char* name) {
  std::string value(GetEnvironmentVariableA(name, nullptr, 0), '\0');
  if (value.empty()) return std::nullopt;
  const DWORD length = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
  return length < value.size() ? std::optional(value.substr(0, length)) : std::nullopt;
}

bool IsWindowsVersion(uint32_t major, uint32_t minor) {
  return VersionEquals({.dwMajorVersion = major, .dwMinorVersion = minor}, {VER_MAJORVERSION, VER_MINORVERSION});
}

bool IsServicePackZero() { return VersionEquals({}, {VER_SERVICEPACKMAJOR}); }

bool IsWow64() {
  const SystemFunction<BOOL WINAPI(HANDLE, BOOL*)> isWow64("kernel32.dll", "IsWow64Process");
  BOOL answer = FALSE;
  return isWow64 && isWow64(GetCurrentProcess(), &answer) && answer;
}

bool IsDesktopCompositionEnabled() {
  const SystemFunction<HRESULT WINAPI(BOOL*)> isEnabled("dwmapi.dll", "DwmIsCompositionEnabled");
  BOOL answer = FALSE;
  return isEnabled && SUCCEEDED(isEnabled(&answer)) && answer;
}

std::array<uint32_t, 4> Cpuid(uint32_t leaf, uint32_t subleaf) {
  std::array<uint32_t, 4> registers{};
  __cpuid_count(leaf, subleaf, registers[0], registers[1], registers[2], registers[3]);
  return registers;
}

void WriteToDebugger(const char* text) { OutputDebugStringA(text); }

std::string Narrow(std::u16string_view text) {
  text = text.substr(0, text.find(u'\0'));
  auto convert = [&](char* out, size_t capacity) {
    return WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(text.data()), static_cast<int>(text.size()),
                               out, static_cast<int>(capacity), nullptr, nullptr);
  };
  std::string narrow(convert(nullptr, 0), '\0');
  convert(narrow.data(), narrow.size());
  return narrow;
}

std::u16string Widen(std::string_view text) {
  std::u16string wide(text.size(), u'\0');
  const int size = static_cast<int>(text.size());
  wide.resize(MultiByteToWideChar(CP_ACP, 0, text.data(), size, reinterpret_cast<wchar_t*>(wide.data()), size));
  return wide;
}

std::unique_ptr<EventLog> EventLog::Open(const std::string& source) {
  HANDLE handle = OpenEventLogA(nullptr, source.c_str());
  return handle ? std::make_unique<Win32EventLog>(handle) : nullptr;
}

}  // namespace zyl::platform
