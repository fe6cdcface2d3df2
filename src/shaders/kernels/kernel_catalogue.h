// The one catalogue of the compute runtime's kernels: number, name, program, and the tables that hold each.
#pragma once

#include <optional>
#include <vector>

#include "shaders/kernels/kernel_id.h"
#include "shaders/shader_descriptor.h"

namespace zyl {

// Kernels come in the same sets as the shaders, each for the same chips.
using KernelTable = ShaderTable;

// A name can stand at two numbers, in different programs.
struct KernelEntry {
  KernelId id;
  const char* name;
  uint32_t program;
};

// Nothing where the table does not define the kernel.
std::optional<KernelEntry> DescribeKernel(KernelTable table, KernelId id);

// A kernel that the table's binaries hold but that the table gives no number; nothing for any other.
std::optional<KernelEntry> DescribeUnnumberedKernel(KernelTable table, KernelId id);

// The kernels in the table's binary of a program; none where it has no such binary.
std::vector<KernelEntry> KernelsOfBinary(KernelTable table, uint32_t program);

}  // namespace zyl
