// The older encode engine's thin path, which a client drives through the driver's channel code 105: a session
// package with the client's context, then an initialisation, a close or a job that names three surfaces with three
// parameter words. The stand-in checks each buffer and hands the command to a listener; what a job does is the
// engine's and the client's, and is not simulated.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "sim/kernel/engine.h"

namespace zyl::sim {

struct EncrCommand {
  enum class Kind { Initialize, Close, Job };
  Kind kind = Kind::Initialize;
  uint32_t context = 0;
  std::array<uint32_t, 3> parameters{};
  std::array<GpuAddress, 3> surfaces{};  // output, first input, second input
  size_t bytes = 0;
};

using EncrListener = std::function<void(const EncrCommand&)>;

bool IsEncrCommand(std::span<const uint32_t> words);
void RunEncrCommand(const Submission& submission, const EncrListener& listener);

}  // namespace zyl::sim
