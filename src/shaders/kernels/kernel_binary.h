// The KernelBinaryFile of each built-in program, made from the catalogue. The runtime parses it like any other.
#pragma once

#include <cstddef>
#include <vector>

#include "shaders/kernels/chunks.h"
#include "shaders/kernels/kernel_catalogue.h"
#include "shaders/kernels/kernel_interface.h"

namespace zyl {

// Empty where the table has no binary for the program.
std::vector<std::byte> BuildKernelBinary(KernelTable table, uint32_t program);

// Two of the chunks inside a kernel's.
void WriteArgument(ChunkWriter& out, const KernelArgument& argument);
void WriteCodeAndState(ChunkWriter& out, KernelTable table, const KernelInterface& kernel);

}  // namespace zyl
