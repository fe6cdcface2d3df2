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

// The bits of a sampler that the code states itself.
namespace sampler_literal {
inline constexpr uint32_t kAddressMask = 0xE;
inline constexpr uint32_t kRepeat = 0x2;
inline constexpr uint32_t kClampToEdge = 0x4;
inline constexpr uint32_t kClamp = 0x6;
inline constexpr uint32_t kMirroredRepeat = 0x8;
inline constexpr uint32_t kFilterMask = 0x30;
inline constexpr uint32_t kNearest = 0x10;
inline constexpr uint32_t kLinear = 0x20;
}  // namespace sampler_literal

}  // namespace zyl
