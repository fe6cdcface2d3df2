/*
 * Decides which round of a failure sweep comes next and makes one allocation or callback fail in
 * it. Next() picks the round, Arm() sets the failure before the step, and Disarm() lifts it and
 * records in m_struck whether it was met, which the following Next() reads to go on or end.
 */
#include "support/failure_sweep.h"

#include <ostream>
#include <utility>

#include "platform/control.h"
#include "sim/kernel/kernel.h"

namespace zyl::test {

void PrintTo(Failing failing, std::ostream* pStream) { *pStream << NameOf(failing); }

const char* NameOf(Failing failing) { return failing == Failing::Allocations ? "Allocations" : "Callbacks"; }

std::vector<SweepShare> SharesOf(uint32_t shares, uint32_t rounds) {
  std::vector<SweepShare> all;
  // Three shares of 10 rounds become {1, 10}, {11, 10} and {21, 0}.
  for (uint32_t share = 0; share < shares; ++share)
    all.push_back({1 + share * rounds, share + 1 < shares ? rounds : 0});
  return all;
}

bool FailureSweep::Next() {
  m_trace.reset();
  // The exchange also clears the flag, so each round must earn the next through Run().
  if (m_round >= m_first && !std::exchange(m_struck, false)) {
    EXPECT_GT(m_round, 1u) << "The step has nothing that can fail";
    return false;
  }
  // A share with first 11 and count 10 ends after round 20.
  if (m_count != 0 && m_round == m_first - 1 + m_count) return false;
  ++m_round;
  m_trace.emplace(__FILE__, __LINE__,
                  testing::Message() << (m_failing == Failing::Allocations ? "allocation " : "callback ") << m_round);
  return true;
}

void FailureSweep::Arm(sim::Kernel& kernel) {
  // Callbacks are numbered from 0, rounds from 1.
  if (m_failing == Failing::Callbacks) return kernel.Failures().FailCallback(m_round - 1);
  m_allocationsBefore = platform::control::AllocationCount();
  platform::control::FailAllocation(m_round);
}

void FailureSweep::Disarm(sim::Kernel& kernel) {
  if (m_failing == Failing::Callbacks) {
    kernel.Failures().Disarm();
    m_struck = kernel.Failures().HasStruck();
  } else {
    platform::control::FailAllocation(0);
    // In round 3, a step that made two allocations never reached the failing one, which ends the
    // sweep.
    m_struck = platform::control::AllocationCount() - m_allocationsBefore >= m_round;
  }
}

}  // namespace zyl::test
