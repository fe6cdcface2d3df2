// The semaphores with which the Direct3D 9 host hands a surface from one engine to another.
#pragma once

#include <cstdint>
#include <memory>

namespace zyl {

// The host's device and its semaphore callbacks, any of which may be missing.
struct HostSemaphores {
  static constexpr uint32_t kNotImplemented = 120;
  using Operation = uint32_t (*)(uint64_t hostDevice, uint64_t context, uint32_t count, const uint64_t* semaphores);

  uint64_t hostDevice = 0;
  uint64_t (*create)(uint64_t hostDevice, uint32_t maximumCount, uint32_t initialCount) = nullptr;
  uint32_t (*destroy)(uint64_t hostDevice, uint64_t semaphore) = nullptr;
  Operation wait = nullptr;
  Operation signal = nullptr;
};

// One semaphore, whose count never passes 1.
class SyncObjectVista {
 public:
  // Null when the host gives no semaphore.
  static std::unique_ptr<SyncObjectVista> Create(const HostSemaphores& host);

  explicit SyncObjectVista(const HostSemaphores& host) : m_host(host) {}
  SyncObjectVista(const SyncObjectVista&) = delete;
  SyncObjectVista& operator=(const SyncObjectVista&) = delete;
  ~SyncObjectVista() { UMDDestroySynchronizationObject(); }

  void Signal(uint64_t context);
  // False when there was no signal to wait for.
  bool Wait(uint64_t context);

 private:
  bool UMDCreateSemaphore();
  void UMDDestroySynchronizationObject();

  const HostSemaphores m_host;
  uint64_t m_handle = 0;
  bool m_signalled = false;
};

// A surface's pair, one for the graphics engine's work and one for the video engines'.
// It must go before the host's device does.
struct SynchronizationVista {
  static std::unique_ptr<SynchronizationVista> Create(const HostSemaphores& host);

  // Each waits for its own object or, when that has no signal, for the other.
  bool WaitFirst(uint64_t context) { return first->Wait(context) || second->Wait(context); }
  bool WaitSecond(uint64_t context) { return second->Wait(context) || first->Wait(context); }

  std::unique_ptr<SyncObjectVista> first;
  std::unique_ptr<SyncObjectVista> second;
};

}  // namespace zyl
