// Launches the composition programs. The textures, constants and targets of each follow from its stack of layers.
#pragma once

#include "gpu/shading/vertex_layout.h"
#include "vp/compositor/pass.h"
#include "vp/filters/base/work_surface.h"

namespace zyl::PelvarPcomProgram {

// Draws the rectangles with the inputs of `pass`.
Status RunShader(Device& device, const PcomOutput& output, const PcomPass& pass, const RectangleList& rectangles);

// One surface into another, for the blit filter, which keeps the vertex buffer.
struct Conversion {
  Surface& dst;
  Surface& src;
  RectF dstRect;
  RectF srcRect;
  const CscMatrix& matrix;
  uint32_t alpha = kOpaqueAlpha;
};

// Two-plane video into XRGB, with the gamma curve.
Status Run160(Device& device, WorkSurface& vertexBuffer, const Conversion& conversion);
// 32-bit RGB into NV12, by a matrix from RGB to YUV.
Status Run262(Device& device, WorkSurface& vertexBuffer, const Conversion& conversion);

}  // namespace zyl::PelvarPcomProgram
