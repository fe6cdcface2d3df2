// Each group of the Direct3D 9 host's entries writes itself into its table.
#pragma once

#include "host/common/entry_point.h"
#include "zyl/d3d9/device.h"

namespace zyl {

void FillSurfaceEntries(VistaUmdFuncs& funcs);
void FillBlitEntries(VistaUmdFuncs& funcs);

void FillDecodeEntries(VistaDeviceFuncs& funcs);
void FillVideoProcessEntries(VistaDeviceFuncs& funcs);
void FillOverlayEntries(VistaDeviceFuncs& funcs);

}  // namespace zyl
