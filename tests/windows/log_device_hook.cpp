#include "windows/log_device_hook.h"

#include "platform/control.h"
#include "platform/win32/win32.h"
#include "zyl/log_device.h"
// It needs the Windows headers before it.
#include <dbghelp.h>

#include <atomic>
#include <cstring>

namespace zyl {
namespace {

std::atomic<platform::control::DeviceDriver*> g_pLogDevice;

// An event stands for the open device, so that the driver has a real handle to close.
HANDLE WINAPI OpenLogDevice(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE) {
  const bool exists = g_pLogDevice && std::strcmp(name, kLogDeviceName) == 0;
  if (!exists || access != (GENERIC_READ | GENERIC_WRITE) || disposition != OPEN_EXISTING) return INVALID_HANDLE_VALUE;
  return CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

BOOL WINAPI ControlLogDevice(HANDLE, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize, DWORD*,
                             OVERLAPPED*) {
  platform::control::DeviceDriver* pDevice = g_pLogDevice;
  return pDevice && pDevice->Control(code, {static_cast<const std::byte*>(input), inputSize},
                                     {static_cast<std::byte*>(output), outputSize});
}

void ReplaceImport(HMODULE module, const char* name, void* replacement) {
  const auto original = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name));
  ULONG bytes = 0;
  auto* table = static_cast<void**>(ImageDirectoryEntryToData(module, TRUE, IMAGE_DIRECTORY_ENTRY_IAT, &bytes));
  DWORD protection = 0;
  VirtualProtect(table, bytes, PAGE_READWRITE, &protection);
  for (void*& import : std::span(table, bytes / sizeof(void*)))
    if (import == original) import = replacement;
}

}  // namespace

void platform::control::InstallDevice(const std::string& /*name*/, DeviceDriver* driver) { g_pLogDevice = driver; }

void test::HookLogDevice() {
  HMODULE driver = GetModuleHandleA("zyl64.dll");
  ReplaceImport(driver, "CreateFileA", reinterpret_cast<void*>(&OpenLogDevice));
  ReplaceImport(driver, "DeviceIoControl", reinterpret_cast<void*>(&ControlLogDevice));
}

}  // namespace zyl
