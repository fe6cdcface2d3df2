// Between the Direct3D 9 host's formats and rectangles and the driver's.
#pragma once

#include "core/geometry.h"
#include "core/surface/formats.h"
#include "zyl/d3d9/types.h"

namespace zyl {

// These give `Invalid` and `Unknown` for a format that the other side does not have. They are no inverses.
SurfaceFormatId D3dFormatToFormatId(d3d9::Format format);
d3d9::Format FormatIdToD3dFormat(SurfaceFormatId format);
// The format in which the host is asked to make one of the driver's own surfaces.
d3d9::Format CreationFormatOf(SurfaceFormatId format);

constexpr RectF ToRectF(const d3d9::Rect& rect) { return ToRectF(Rect{rect.left, rect.top, rect.right, rect.bottom}); }

constexpr d3d9::Rect ToHostRect(const RectF& rect) {
  const Rect whole = Truncate(rect);
  return {whole.left, whole.top, whole.right, whole.bottom};
}

}  // namespace zyl
