#include "platform/files.h"

#include <fcntl.h>
#include <io.h>

#include <array>
#include <utility>

#include "platform/win32/win32.h"

namespace zyl::platform {
namespace {

class Win32Library final : public Library {
 public:
  explicit Win32Library(HMODULE module) : m_module(module) {}
  ~Win32Library() override {
    if (m_module) FreeLibrary(m_module);
  }

  void* DetachModule() override { return std::exchange(m_module, nullptr); }

 private:
  void* Address(const char* name) const override { return reinterpret_cast<void*>(GetProcAddress(m_module, name)); }

  HMODULE m_module;
};

std::unique_ptr<Library> Load(const std::string& name, DWORD flags) {
  HMODULE module = LoadLibraryExA(name.c_str(), nullptr, flags);
  return module ? std::make_unique<Win32Library>(module) : nullptr;
}

}  // namespace

File OpenFile(const std::string& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

File OpenFileToAppendAlone(const std::string& path) {
  HANDLE handle =
      CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND);
  if (descriptor < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  File file(_fdopen(descriptor, "ab"));
  if (!file) _close(descriptor);
  return file;
}

bool CreateFolder(const std::string& path) {
  return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::string SystemFolder() {
  std::array<char, MAX_PATH + 1> path{};
  GetSystemDirectoryA(path.data(), MAX_PATH);
  return std::string(path.data()) + '\\';
}

std::string TemporaryFolder() {
  std::array<char, MAX_PATH + 2> path{};
  GetTempPathA(MAX_PATH + 1, path.data());
  return path.data();
}

std::unique_ptr<Library> Library::Open(const std::string& path) { return Load(path, 0); }

void Library::UnloadModule(void* module) {
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

// The flag came with AddDllDirectory; a system without it can only search as it always does.
std::unique_ptr<Library> Library::OpenSystem(const std::string& name) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  return Load(name, kernel && GetProcAddress(kernel, "AddDllDirectory") ? LOAD_LIBRARY_SEARCH_SYSTEM32 : 0);
}

}  // namespace zyl::platform
