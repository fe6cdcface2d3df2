#include "platform/thread.h"

#include <process.h>
#include "platform/shared_memory.h"
#include "platform/win32/win32.h"

namespace zyl::platform {
namespace {

class Win32Thread final : public Thread {
 public:
  explicit Win32Thread(Handle handle) : m_handle(std::move(handle)) {}

  bool Wait(uint32_t timeoutMs) override { return WaitForSingleObject(m_handle.get(), timeoutMs) == WAIT_OBJECT_0; }
  void SetPriority(ThreadPriority priority) override { SetThreadPriority(m_handle.get(), static_cast<int>(priority)); }
  bool Terminate(uint32_t exitCode) override { return TerminateThread(m_handle.get(), exitCode); }
  bool Suspend() override { return SuspendThread(m_handle.get()) != static_cast<DWORD>(-1); }
  bool Resume() override { return ResumeThread(m_handle.get()) != static_cast<DWORD>(-1); }

 private:
  Handle m_handle;
};

struct ThreadStart {
  Thread::Procedure procedure;
  void* argument;

  static unsigned __stdcall Main(void* self) {
    const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(self));
    start->procedure(start->argument);
    return 0;
  }
};

class Win32NamedMutex final : public NamedMutex {
 public:
  explicit Win32NamedMutex(Handle handle) : m_handle(std::move(handle)) {}

  bool TryLock(uint32_t timeoutMs) override {
    const DWORD result = WaitForSingleObject(m_handle.get(), timeoutMs);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  }
  void unlock() override { ReleaseMutex(m_handle.get()); }

 private:
  Handle m_handle;
};

class Win32SharedMemory final : public SharedMemory {
 public:
  Win32SharedMemory(Handle mapping, std::span<std::byte> view) : m_mapping(std::move(mapping)), m_view(view) {}
  ~Win32SharedMemory() override { UnmapViewOfFile(m_view.data()); }

  std::span<std::byte> Bytes() override { return m_view; }

 private:
  Handle m_mapping;
  std::span<std::byte> m_view;
};

}  // namespace

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

std::unique_ptr<Thread> Thread::Start(Procedure procedure, void* argument) {
  auto start = std::make_unique<ThreadStart>(procedure, argument);
  Handle handle(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ThreadStart::Main, start.get(), 0, nullptr)));
  if (!handle) return nullptr;
  start.release();  // the thread owns it now
  return std::make_unique<Win32Thread>(std::move(handle));
}

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name) {
  Handle handle(CreateMutexA(nullptr, FALSE, name.c_str()));
  return handle ? std::make_unique<Win32NamedMutex>(std::move(handle)) : nullptr;
}

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name, size_t bytes) {
  Handle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, bytes >> 32,
                                    static_cast<DWORD>(bytes), name.c_str()));
  void* view = mapping ? MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, bytes) : nullptr;
  if (!view) return nullptr;
  return std::make_unique<Win32SharedMemory>(std::move(mapping), std::span(static_cast<std::byte*>(view), bytes));
}

}  // namespace zyl::platform
