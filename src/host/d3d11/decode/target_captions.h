// Debug text on decoded pictures, which says how their surfaces were made.
#pragma once

namespace zyl {

class Device;
class SurfaceDxx;

bool WantsTargetCaptions(const Device& device);

// Prints those that the settings ask for. `resource` is the application's own.
void PrintTargetCaptions(Device& device, SurfaceDxx& target, const SurfaceDxx& resource);

}  // namespace zyl
