// The Direct3D 11 host's callbacks. All devices of the process share one set.
#pragma once

#include "zyl/d3d11/callbacks.h"

namespace zyl {

// Stores nothing, and answers false, when a required callback is missing.
[[nodiscard]] bool StoreDxxCallbacks(const ZylDxxHostCallbacks& callbacks);

// Once a device exists, the required ones are never null.
const ZylDxxHostCallbacks& DxxCallbacks();

}  // namespace zyl
