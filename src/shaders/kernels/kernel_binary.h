// The KernelBinaryFile of each built-in program, made from the catalogue. The runtime parses it like any other.
#pragma once

#include <cstddef>
#include <vector>

#include "shaders/kernels/kernel_catalogue.h"

namespace zyl {

// Empty where the table has no binary for the program.
std::vector<std::byte> BuildKernelBinary(KernelTable table, uint32_t program);

}  // namespace zyl
