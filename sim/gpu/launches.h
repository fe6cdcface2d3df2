// The two kinds of launch, run with the state that the registers hold.
#pragma once

#include <span>

#include "sim/gpu/job.h"

namespace zyl::sim::gpu {

// Every three indices make a rectangle; the one or two left over are ignored.
void DrawRectangles(const Job& job, std::span<const uint32_t> indices);

void DispatchGroups(const Job& job, Uint3 groups);

}  // namespace zyl::sim::gpu
