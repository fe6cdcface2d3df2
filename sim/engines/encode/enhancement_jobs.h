// The encode hardware's enhancement engine, as far as the driver can see it. Its commands are rows of 256-byte
// packages: a session package, then an initialisation with the picture's configuration, a job on three surfaces and
// the session's picture, or a close. The stand-in checks every package, keeps the session in its session buffer
// and, for a job, writes the job's number into the status buffer once it is done. What a job does to the pictures is
// the engine's own business and is not simulated.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/kernel/engine.h"

namespace zyl::sim {

struct EnhancementCommand {
  enum class Kind { Initialize, Job, Close };
  Kind kind = Kind::Initialize;
  uint32_t jobNumber = 0;  // of the task package; 0 for a close
  std::vector<uint32_t> words;
};

using EnhancementListener = std::function<void(const EnhancementCommand&)>;

// `coding` false: the job's number is written all the same, as the driver waits for it.
void RunEnhancementJobs(const Submission& submission, const EnhancementListener& listener);

}  // namespace zyl::sim
