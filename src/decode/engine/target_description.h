// Tells the engine where the planes of a decode target lie.
#pragma once

#include <cstdint>
#include <optional>

#include "zyl/decode_message.h"

namespace zyl {

class Device;
class Plane;
class Surface;

// The first plane of the frame or, where the fields are stacked, of the top field. Null for a surface without planes.
Plane* GetFirstPlane(const Surface& surface);

// From the bit order of a plane's tiling word to the engine's.
uint32_t RepackTileWord(uint32_t planeTileWord);

// Converts the target between the three NV12 layouts when HWKESTO_OverrideTiling asks for it.
void ApplyTilingOverride(Device& device, Surface& target);

// Nothing for a surface without a luma and a chroma plane. `thirdPlane` only matters for tiled NV12.
std::optional<engine::TargetDescription> DescribeTarget(const Device& device, const Surface& target, bool thirdPlane);
std::optional<engine::TargetDescription> DescribeDownscaledTarget(const Device& device, const Surface& target);

// Whether a codec with a third plane announces it for a target so described.
bool CanUseThirdPlane(const Surface& target, const engine::TargetDescription& description);

}  // namespace zyl
