#include "host/common/events/synchronization_vista.h"

#include "runtime/check.h"
#include "runtime/memory.h"

namespace zyl {

std::unique_ptr<SyncObjectVista> SyncObjectVista::Create(const HostSemaphores& host) {
  auto object = Make<SyncObjectVista>(host);
  return ZYL_CHECK(object && object->UMDCreateSemaphore()) ? std::move(object) : nullptr;
}

bool SyncObjectVista::UMDCreateSemaphore() {
  constexpr uint32_t kMaximumCount = 0x0FFFFFFF;
  if (!ZYL_CHECK(m_host.create)) return false;
  m_handle = m_host.create(m_host.hostDevice, kMaximumCount, 0);
  return ZYL_CHECK(m_handle);
}

void SyncObjectVista::UMDDestroySynchronizationObject() {
  if (m_handle && ZYL_CHECK(m_host.destroy))
    ZYL_CHECK(m_host.destroy(m_host.hostDevice, m_handle) != HostSemaphores::kNotImplemented);
}

void SyncObjectVista::Signal(uint64_t context) {
  Wait(context);  // takes an unclaimed signal back
  if (ZYL_CHECK(m_host.signal))
    ZYL_CHECK(m_host.signal(m_host.hostDevice, context, 1, &m_handle) != HostSemaphores::kNotImplemented);
  m_signalled = true;
}

bool SyncObjectVista::Wait(uint64_t context) {
  if (!m_signalled) return false;
  if (ZYL_CHECK(m_host.wait))
    ZYL_CHECK(m_host.wait(m_host.hostDevice, context, 1, &m_handle) != HostSemaphores::kNotImplemented);
  m_signalled = false;
  return true;
}

std::unique_ptr<SynchronizationVista> SynchronizationVista::Create(const HostSemaphores& host) {
  auto pair = Make<SynchronizationVista>();
  if (pair) pair->first = SyncObjectVista::Create(host);
  if (pair && pair->first) pair->second = SyncObjectVista::Create(host);
  return ZYL_CHECK(pair && pair->second) ? std::move(pair) : nullptr;
}

}  // namespace zyl
