// An application as a script of steps: the seeds that run a sound script after each setup, and the loop that takes
// the steps that an input names.
#pragma once

#include <vector>

#include "fuzz/support/rig.h"

namespace zyl::fuzz {

// Each setup, then the script.
inline std::vector<Bytes> SeedsOf(const Bytes& script, std::vector<Bytes> setups = SoundSeeds(0)) {
  for (Bytes& seed : setups) seed.insert(seed.end(), script.begin(), script.end());
  return setups;
}

// Up to so many of the steps that the input names, each of which the driver may refuse.
template <typename Step>
void TakeSteps(Input& input, auto& session) {
  constexpr size_t kSeededSteps = 40;
  for (size_t steps = 0; steps < kSeededSteps && !input.IsEmpty(); ++steps)
    Attempt([&] { session.Take(static_cast<Step>(input.Below(static_cast<size_t>(Step::kCount)))); });
}

// A session of the application on the rig's host, for as long as the input names steps.
template <typename Session, typename Step>
void RunSession(Rig& rig, Input& input) {
  Attempt([&] {
    Session session(rig.GetHost(), input);
    TakeSteps<Step>(input, session);
  });
}

}  // namespace zyl::fuzz
