// An application as a script of steps: the seeds that run a sound script after each setup, and the loop that takes
// the steps that an input names.
#pragma once

#include <initializer_list>
#include <vector>

#include "fuzz/support/rig.h"

namespace zyl::fuzz {

// A sound script as a seed's bytes: each step, followed by the bytes of its choices.
template <typename Step>
class Script {
 public:
  Script& Then(Step step, std::initializer_list<uint8_t> choices = {}) {
    m_bytes.push_back(static_cast<uint8_t>(step));
    return With(choices);
  }
  // More choices of the step before.
  Script& With(std::initializer_list<uint8_t> choices) {
    m_bytes.insert(m_bytes.end(), choices);
    return *this;
  }

  const Bytes& GetBytes() const { return m_bytes; }

 private:
  Bytes m_bytes;
};

// Each setup, then the script.
template <typename Step>
std::vector<Bytes> SeedsOf(const Script<Step>& script, std::vector<Bytes> setups = SoundSeeds(0)) {
  const Bytes& steps = script.GetBytes();
  for (Bytes& seed : setups) seed.insert(seed.end(), steps.begin(), steps.end());
  return setups;
}

// Up to so many of the steps that the input names, each of which the driver may refuse.
template <typename Step>
void TakeSteps(Input& input, auto& session) {
  constexpr size_t kSeededSteps = 40;
  for (size_t steps = 0; steps < kSeededSteps && !input.IsEmpty(); ++steps)
    Attempt([&] { session.Take(static_cast<Step>(input.Below(static_cast<size_t>(Step::kCount)))); });
}

// A session of the application on the rig's host, opened where it has to be, for as long as the input names steps.
template <typename Session, typename Step>
void RunSession(Rig& rig, Input& input) {
  Attempt([&] {
    Session session(rig.GetHost(), input);
    if constexpr (requires { session.Open(); }) session.Open();
    TakeSteps<Step>(input, session);
  });
}

// The same on a fresh machine of the setup that the input begins with.
template <typename Session, typename Step>
void RunSession(Input& input) {
  Rig rig(input.Raw<Setup>());
  RunSession<Session, Step>(rig, input);
}

}  // namespace zyl::fuzz
