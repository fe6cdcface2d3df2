// The one catalogue of programs, from which every generation's table is filled.
#pragma once

#include <optional>

#include "shaders/shader_descriptor.h"

namespace zyl {

// The record of `id` in `table`, or nothing where the table has no such program.
std::optional<ShaderDescriptor> DescribeShader(ShaderTable table, ShaderId id);

// How the list of installed programs shows that record.
ShaderSlotState SlotStateOf(const ShaderDescriptor& shader);

}  // namespace zyl
