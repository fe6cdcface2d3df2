// The command processor: walks a command buffer packet by packet, to its last word.
#pragma once

#include <span>

#include "sim/gpu/job.h"

namespace zyl::sim::gpu {

// Throws a Fault, which names the packet, at the first one that is malformed or cannot be carried out.
void RunCommands(Job& job, std::span<const uint32_t> words);
// Passes over all but the end-of-pipe events, which write the time stamps.
void RunEventsOnly(Job& job, std::span<const uint32_t> words);

}  // namespace zyl::sim::gpu
