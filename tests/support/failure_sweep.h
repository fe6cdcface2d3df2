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

#include "runtime/scope_exit.h"

namespace zyl::sim {
class Kernel;
}

namespace zyl::test {

enum class Failing { Allocations, Callbacks };
void PrintTo(Failing failing, std::ostream* pStream);

class FailureSweep {
 public:
  explicit FailureSweep(Failing failing) : m_failing(failing) {}

  // False after the round whose step met no failure. The test fails if that was the first.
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
  uint64_t m_allocationsBefore = 0;
  bool m_struck = false;
  std::optional<testing::ScopedTrace> m_trace;
};

}  // namespace zyl::test
