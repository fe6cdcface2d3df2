/*
 * Times GPU work by having the command stream write a start and an end stamp into a ring of pairs
 * that stays mapped for the CPU. Begin hands out the next slot and End closes it, while any thread
 * may poll the pairs under the mutex.
 */
#include "diagnostics/shader_timer.h"

#include <algorithm>
#include <utility>

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "platform/clock.h"

namespace zyl {

Status ShaderTimer::Create(Device& device) {
  constexpr uint32_t kRowBytes = 256;
  // The ring is 4096 pairs of 16 bytes, laid out as 256 rows of 256 bytes.
  m_pRing = MakeSurface(device, kRowBytes, kSlotCount * sizeof(Pair) / kRowBytes, SurfaceFormatId::X8,
                        {.pool = MemoryPool::Cached});
  if (!m_pRing) return Status::Fail;
  ZYL_TRY(m_mapping.emplace(device, *m_pRing, lock_flag::kNoFlush).GetStatus());
  std::fill_n(Pairs(), kSlotCount, Pair{});
  return Status::Ok;
}

void ShaderTimer::Begin(Device& device) {
  End(device);
  {
    std::scoped_lock lock(m_mutex);
    m_openSlot = m_next.slot;
    // Clearing the slot under the same lock that hands it out keeps a poller from taking the
    // stamps of the previous lap for new ones.
    Pairs()[m_next.slot] = {};
    if (++m_next.slot == kSlotCount) m_next = {0, m_next.generation + 1};
  }
  // Stamps are addressed in 64-bit words: slot 5 starts at word 10 and ends at word 11.
  device.GetGraphicsCmdBuf().WriteTimestamp(*m_pRing, 2 * *m_openSlot);
}

void ShaderTimer::End(Device& device) {
  if (const auto slot = std::exchange(m_openSlot, std::nullopt))
    device.GetGraphicsCmdBuf().WriteTimestamp(*m_pRing, 2 * *slot + 1);
}

ShaderTimer::Position ShaderTimer::GetNext() const {
  std::scoped_lock lock(m_mutex);
  return m_next;
}

ShaderTimer::Position ShaderTimer::GetLast() const {
  const Position next = GetNext();
  // After a wrap the next position is {0, 1}, so the last one is {4095, 0}.
  return next.slot != 0 ? Position{next.slot - 1, next.generation} : Position{kSlotCount - 1, next.generation - 1};
}

ShaderTimer::Pair ShaderTimer::GetPair(uint32_t slot) const {
  std::scoped_lock lock(m_mutex);
  const volatile Pair& pair = Pairs()[slot % kSlotCount];
  const uint64_t end = pair.end;  // first: the GPU writes it last
  return {pair.start, end};
}

double ShaderTimer::ConvertTicks(uint64_t ticks) {
  return static_cast<double>(ticks) / static_cast<double>(platform::PerformanceFrequency());
}

}  // namespace zyl
