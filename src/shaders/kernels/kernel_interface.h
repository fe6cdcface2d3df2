// What a kernel's binary declares beyond its name. Each family of kernels lists its own in a header of this folder.
#pragma once

#include <span>

#include "shaders/kernels/kernel_arguments.h"
#include "shaders/kernels/kernel_id.h"

namespace zyl {

struct KernelInterface {
  KernelId id = KernelId::None;
  std::span<const KernelArgument> arguments{};
  Uint3 requiredGroupSize{};  // all 0: any
  uint32_t localBytes = 0;
};

// A kernel that no family lists has no arguments.
KernelInterface InterfaceOf(KernelId id);

// Whether `Arguments` is the description that the kernel's binary was made from.
template <template <class> class Arguments>
bool TakesArguments(KernelId id) {
  return InterfaceOf(id).arguments.data() == kArgumentsOf<Arguments>.data();
}

}  // namespace zyl
