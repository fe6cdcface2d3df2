// The overlay's colour controls, between the application's fixed scales and the display's own.
#pragma once

#include "zyl/d3d9/overlay.h"
#include "zyl/result.h"

namespace zyl {

class Device;

HResult GetOverlayColorControls(Device& device, d3d9::OverlayColorArgs& args);
// Passes over values out of range and controls that the display lacks; at least one must remain.
HResult SetOverlayColorControls(Device& device, const d3d9::OverlayColorArgs& args);

}  // namespace zyl
