// What the code of every kernel expects of its launch, whatever its arguments are.
#pragma once

#include "shaders/shader_descriptor.h"

namespace zyl {

inline constexpr UserDataElement kKernelUserData[] = {
    {.dataClass = DataClass::ResourceTable, .startUserReg = 0, .regCount = 2},
    {.dataClass = DataClass::SamplerTable, .startUserReg = 2, .regCount = 2},
    {.dataClass = DataClass::UavTable, .startUserReg = 4, .regCount = 2},
    {.dataClass = DataClass::ConstBufferTable, .startUserReg = 6, .regCount = 2},
};

}  // namespace zyl
