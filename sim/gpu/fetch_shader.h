// An interpreter for fetch shaders, the only code that the driver generates as real instructions.
#pragma once

#include <array>

#include "sim/gpu/descriptors.h"

namespace zyl::sim::gpu {

using VectorRegisters = std::array<uint32_t, 256>;

// Runs the code at `address` for one vertex. The scalar registers start as the vertex stage's user data.
VectorRegisters RunFetchShader(const Job& job, GpuAddress address, uint32_t vertexIndex);

}  // namespace zyl::sim::gpu
