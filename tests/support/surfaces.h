// Pictures in the driver's own surfaces, for tests that call a filter directly.
#pragma once

#include "core/surface/surface.h"
#include "sim/host/picture.h"

namespace zyl::test {

// The surface's format must have the picture's planes. The decode engine's layouts need the setting
// DxxOverrideAllocationSize, on a chip before family 141.
SurfacePtr ToSurface(Device& device, const sim::Picture& picture, SurfaceFormatId format);
sim::Picture FromSurface(Device& device, Surface& surface, sim::Format format);

}  // namespace zyl::test
