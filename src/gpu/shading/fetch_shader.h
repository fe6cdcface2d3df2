// Fetch shaders: the few instructions that load a vertex into the registers where its vertex shader expects it.
#pragma once

#include <optional>

#include "gpu/shading/shader_variant.h"
#include "gpu/shading/vertex_layout.h"

namespace zyl {

struct FetchShader {
  FixedList<uint32_t, 256> words;  // empty for a vertex shader without a vertex buffer
  uint32_t highestScalar = 0;
  uint32_t highestVector = 0;
};

// Gives nothing when the code would not fit.
std::optional<FetchShader> GenerateFetchShader(ShaderGeneration generation, const ShaderDescriptor& shader,
                                               VertexLayout layout);

// Raises the vertex shader's register allocation to cover its fetch shader's.
void UpdateVsRegs(ShaderDescriptor& shader, const FetchShader& fetch);

}  // namespace zyl
