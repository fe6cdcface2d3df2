#include "encode/framework/output_manager.h"

#include "runtime/check.h"

namespace zyl {

SarnOutputManager::~SarnOutputManager() { ZYL_CHECK(!m_pThread, "Memory leak"); }

Status SarnOutputManager::Start(uint32_t capacity) {
  if (m_started) return Status::Ok;
  HeapArray<uint32_t> fences(capacity);
  auto pThread = Make<ThreadObjectVista>();
  auto pWake = Make<EventObjectVista>(false);
  if (!fences || !pThread || !pWake) return Status::Fail;
  {
    const std::scoped_lock lock(m_mutex);
    m_fences = std::move(fences);
    m_write = m_read = 0;
  }
  m_pWake = std::move(pWake);
  m_pThread = std::move(pThread);
  if (!m_pThread->BeginThread([this] { Process(); })) {
    m_pThread.reset();
    m_pWake.reset();
    return Status::Fail;
  }
  m_started = true;
  return Status::Ok;
}

void SarnOutputManager::Post(uint32_t fenceValue) {
  if (!m_started) return;
  const std::scoped_lock lock(m_mutex);
  // More pictures in flight than the ring holds: the oldest values must not be overwritten.
  if ((m_write + 1) % m_fences.size() == m_read && !ZYL_CHECK(Grow(), "The fence ring is full.")) return;
  m_fences[m_write] = fenceValue;
  m_write = (m_write + 1) % m_fences.size();
  m_pWake->Set();
}

// Twice the room, the values in flight kept in their order.
bool SarnOutputManager::Grow() {
  HeapArray<uint32_t> grown(m_fences.size() * 2);
  if (!grown) return false;
  uint32_t count = 0;
  for (uint32_t at = m_read; at != m_write; at = (at + 1) % m_fences.size()) grown[count++] = m_fences[at];
  m_fences = std::move(grown);
  m_read = 0;
  m_write = count;
  return true;
}

bool SarnOutputManager::Stop() {
  if (!m_pThread) {
    m_started = false;
    return true;
  }
  m_pThread->RequestStop();
  m_pWake->Set();
  // The wait has no limit: the worker has ended when it returns, also when it ended before the wait began, which
  // the thread object reports as not having been running.
  static_cast<void>(m_pThread->WaitForExit());
  m_pThread.reset();
  m_pWake.reset();
  {
    const std::scoped_lock lock(m_mutex);
    m_fences = {};
    m_write = m_read = 0;
  }
  m_started = false;
  return true;
}

void SarnOutputManager::OnOutput() {
  if (m_notification.pFunction) m_notification.pFunction(m_notification.pContext);
}

bool SarnOutputManager::TakeValue(uint32_t& value) {
  const std::scoped_lock lock(m_mutex);
  if (m_read == m_write) return false;
  value = m_fences[m_read];
  m_read = (m_read + 1) % m_fences.size();
  return true;
}

void SarnOutputManager::Process() {
  ThreadObjectVista& thread = *m_pThread;
  while (!thread.IsStopRequested()) {
    m_pWake->Wait();
    if (thread.IsStopRequested()) break;
    m_pWake->Reset();
    // Everything posted while the last picture was waited for or announced is taken now, not at the next post.
    uint32_t value = 0;
    while (!thread.IsStopRequested() && TakeValue(value)) {
      if (m_ring.WaitForFence(value) != Status::Ok) {
        ReportAssertion({"SarnOutputManager::Process", __FILE__, __LINE__}, "Failing to wait for fence!");
      }
      OnOutput();
    }
  }
}

}  // namespace zyl
