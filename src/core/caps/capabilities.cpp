/*
 * Looks up a capability's field through the table; unknown capabilities read as 0.
 */
#include "core/caps/capabilities.h"

#include "core/caps/capability_table.h"

namespace zyl {

uint32_t ModeRecord::Get(Capability capability) const {
  const CapabilityRow* row = FindCapability(capability);
  return row ? this->*row->field : 0;
}

}  // namespace zyl
