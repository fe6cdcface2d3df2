/*
 * A nonzero value of the current capability selects the alternate filter variant.
 */
#include "core/blt/cached_filter.h"

#include "core/caps/cap_manager.h"
#include "core/device.h"

namespace zyl {

bool WantsAlternateFilters(Device& device) { return device.GetCapManager().QueryCurrent(Capability::Smrhd) != 0; }

}  // namespace zyl
