// The vertices of the composition programs: one rectangle for each pass, with a coordinate pair for each texture.
#pragma once

#include <span>

#include "vp/compositor/pass.h"
#include "vp/filters/base/work_surface.h"

namespace zyl {

inline constexpr uint32_t kVerticesPerRectangle = 4;

// Pass k gets the vertices from k * kVerticesPerRectangle on. The buffer is made anew when it is too small.
Status UpdateVertexBuffer(Device& device, WorkSurface& buffer, const Surface& target, std::span<const PcomPass> passes);

// Source pixels for each pixel of the output, along the source's axes.
PointF InputScale(const PcomInput& input, const RectF& dest);

}  // namespace zyl
