// Between the Direct3D 11 host's formats and the driver's.
#pragma once

#include "core/surface/formats.h"
#include "zyl/d3d11/resources.h"

namespace zyl {

// Each gives its enumeration's 0 where there is no counterpart.
SurfaceFormatId ToSurfaceFormat(DxgiFormat format);
DxgiFormat ToDxgiFormat(SurfaceFormatId format);
SurfaceFormatId ToSurfaceFormat(dxx::BufferType type);
dxx::BufferType ToBufferType(SurfaceFormatId format);

}  // namespace zyl
