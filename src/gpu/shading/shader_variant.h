// What tells one chip's shader manager from another's.
#pragma once

#include <cstdint>

#include "core/surface/surface_control_data.h"
#include "shaders/shader_descriptor.h"

namespace zyl {

// The numbers are those that the compute runtime reads; they are not in order of age.
enum class ShaderGeneration : uint32_t {
  Moravel = 1,
  Jorvale = 2,
  Ruskel = 3,
  Sindrel = 4,
  Ostvald = 5,
  Lussen10 = 6,
  Lussen21 = 7,
};

constexpr bool IsLussen(ShaderGeneration generation) { return generation >= ShaderGeneration::Lussen10; }

// Where the export block for a new target format comes from.
enum class ExportPatchMode : uint8_t {
  CopyOnGpu,        // from the variants uploaded behind the code
  WriteFromStream,  // from the command stream
};

enum class CodeUpload : uint8_t {
  Staged,  // through a staging buffer, copied by the GPU
  Direct,  // by the CPU
};

struct ShaderManagerVariant {
  ShaderGeneration generation;
  ShaderTable table;
  ExportPatchMode exportPatchMode;
  CodeUpload upload;
  MemoryPool codePool;
};

}  // namespace zyl
