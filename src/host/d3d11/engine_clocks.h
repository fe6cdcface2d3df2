// The clocks that an engine is given when its scheduler context is made.
#pragma once

#include "core/cmd/engine.h"
#include "runtime/status.h"
#include "zyl/d3d11/nodes.h"

namespace zyl {

class Device;

// Succeeds without a request where the engine needs none.
Status RequestEngineClocks(Device& device, Engine engine, dxx::Node node);

}  // namespace zyl
