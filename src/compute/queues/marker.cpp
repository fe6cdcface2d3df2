/*
 * Ties a place in the shader timer's ring to a question the CPU can ask: has the GPU got that far?
 * A marker keeps just the timer and a position, both taken when it is made. IsReached reads the
 * end stamp in that slot and, if it is unwritten, compares the position with the ring's next one.
 * Wait repeats that test.
 */
#include "compute/queues/marker.h"

#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/performance.h"
#include "platform/clock.h"

namespace zyl {

CompletionMarker CompletionMarker::Now(const Device& device) {
  const ShaderTimer* pTimer = device.GetPerformance().GetShaderTimer();
  if (!pTimer) return {};
  // Before the first launch there is no stamp that the GPU would ever write.
  if (const auto next = pTimer->GetNext(); next.slot == 0 && next.generation == 0) return {};

  CompletionMarker marker;
  marker.m_pTimer = pTimer;
  marker.m_position = pTimer->GetLast();
  return marker;
}

CompletionMarker CompletionMarker::First(const Device& device) {
  CompletionMarker marker;
  marker.m_pTimer = device.GetPerformance().GetShaderTimer();
  return marker;
}

bool CompletionMarker::IsReached() const {
  if (!m_pTimer || m_pTimer->GetPair(m_position.slot).end != ShaderTimer::kUnwritten) return true;
  // Once the ring has come round to the slot, the unwritten stamp is a newer launch's.
  const auto [slot, generation] = m_position;
  // With next at slot 3 of generation 5, slot 1 of generation 5 and slot 7 of generation 4 are
  // still pending, but slot 1 of generation 4 has been reused and counts as reached.
  const ShaderTimer::Position next = m_pTimer->GetNext();
  const bool stillOurs =
      (generation == next.generation && slot < next.slot) || (generation == next.generation - 1 && slot > next.slot);
  return !stillOurs;
}

void CompletionMarker::Wait(Device& device, uint32_t pollMilliseconds) const {
  if (IsReached()) return;
  // Launches left in an unsubmitted buffer would never write their stamps, and the loop below
  // would not end.
  device.GetGraphicsCmdBuf().Flush();
  while (!IsReached()) platform::Sleep(pollMilliseconds);
}

CompletionMarker::Times CompletionMarker::GetTimes() const {
  const ShaderTimer::Pair pair = m_pTimer ? m_pTimer->GetPair(m_position.slot) : ShaderTimer::Pair{};
  if (pair.end == ShaderTimer::kUnwritten) return {};
  return {ShaderTimer::ConvertTicks(pair.start), ShaderTimer::ConvertTicks(pair.end)};
}

}  // namespace zyl
