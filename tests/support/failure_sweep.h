// Repeats a step, failing its first allocation or host callback, then its second, and so on until none is left:
//
//   for (FailureSweep sweep(Failing::Callbacks); sweep.Next();) {
//     const Status status = sweep.Run(kernel(), [&] { return ...; });
//     ...
//   }
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <vector>

#include "runtime/scope_exit.h"

namespace zyl::sim {
class Kernel;
}

namespace zyl::test {

enum class Failing { Allocations, Callbacks };
void PrintTo(Failing failing, std::ostream* pStream);

// A share of a sweep that is too long for one test: the rounds from `first`, at most `count` of them. The last share
// of a step has no count, so that rounds the step gains later are still swept.
struct SweepShare {
  uint32_t first = 1;
  uint32_t count = 0;  // none: to the end
};

// A sweep shared out among `shares` tests of `rounds` rounds each, the last of them going on to the end.
std::vector<SweepShare> SharesOf(uint32_t shares, uint32_t rounds);

class FailureSweep {
 public:
  explicit FailureSweep(Failing failing, SweepShare share = {})
      : m_failing(failing), m_round(share.first - 1), m_first(share.first), m_count(share.count) {}

  // False after the round whose step met no failure, or after the share's last. The test fails if the step met none
  // in the first round of all.
  bool Next();

  // Once in each round. Nothing fails before or after the step.
  template <typename Step>
  auto Run(sim::Kernel& kernel, Step step) {
    Arm(kernel);
    const ScopeExit disarm([&] { Disarm(kernel); });
    return step();
  }

  // Whether this round's step met its failure.
  bool HasStruck() const { return m_struck; }

 private:
  void Arm(sim::Kernel& kernel);
  void Disarm(sim::Kernel& kernel);

  Failing m_failing;
  uint32_t m_round = 0;  // from 1
  uint32_t m_first = 1;
  uint32_t m_count = 0;
  uint64_t m_allocationsBefore = 0;
  bool m_struck = false;
  std::optional<testing::ScopedTrace> m_trace;
};

}  // namespace zyl::test
