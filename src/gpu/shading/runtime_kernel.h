// Compute kernels that come from a container instead of the table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/surface/surface.h"
#include "shaders/shader_descriptor.h"

namespace zyl {

// A kernel's code and set-up, as the compute runtime hands them over.
struct KernelRecord {
  static constexpr uint32_t kComputeType = 5;
  static constexpr uint32_t kUserDataKind = 6;

  uint32_t type = kComputeType;
  uint32_t kind = kUserDataKind;  // matters only with user data
  uint32_t scratchDwordsPerThread = 0;
  std::array<uint32_t, 5> registers{};  // the two resource words, then the threads in x, y and z
  std::span<const UserDataElement> userData;
  std::span<const std::byte> code;
};

// A kernel's code in GPU memory: made by its first dispatch and kept by the caller until ReleaseKernel.
struct KernelState {
  SurfacePtr code;
};

struct KernelGrid {
  std::array<uint32_t, 3> groups{1, 1, 1};
  std::array<uint32_t, 3> threads{1, 1, 1};
};

}  // namespace zyl
