// Repeats a step, failing its first allocation or host callback, then its second, and so on until none is left:
//
//   for (FailureSweep sweep(Failing::Callbacks); sweep.Next();) {
//     const Status status = sweep.Run(kernel(), [&] { return ...; });
//     ...
//   }
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/scope_exit.h"

namespace zyl::sim {
class Kernel;
}

namespace zyl::test {

enum class Failing { Allocations, Callbacks };
void PrintTo(Failing failing, std::ostream* pStream);
// "Allocations" or "Callbacks", as test names have it.
const char* NameOf(Failing failing);

// Both, as values of a test's parameter.
inline auto EveryFailing() { return testing::Values(Failing::Allocations, Failing::Callbacks); }

// The name of a test over a case that has a `name`, and what fails in it: "Case_Allocations".
template <typename Case>
std::string NameOf(const testing::TestParamInfo<std::tuple<Case, Failing>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + NameOf(std::get<1>(info.param));
}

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

// The step under the sweep's failure, or as it is where there is no sweep.
template <typename Step>
auto RunUnder(FailureSweep* pSweep, sim::Kernel& kernel, Step step) {
  return pSweep ? pSweep->Run(kernel, step) : step();
}

// Under each failure of a sweep over allocations and of one over callbacks, `run(&sweep)` ends with what
// `matches(expected)` accepts, `expected` being what `run(nullptr)` ends with.
template <typename Run, typename Matches>
void ExpectEachFailureEndsAlike(Run run, Matches matches) {
  const auto expected = run(nullptr);
  for (Failing failing : {Failing::Allocations, Failing::Callbacks})
    for (FailureSweep sweep(failing); sweep.Next();) EXPECT_THAT(run(&sweep), matches(expected));
}

}  // namespace zyl::test
