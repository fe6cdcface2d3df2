// The factory's compositor.

#include "chips/chip_factory.h"
#include "runtime/memory.h"
#include "vp/compositor/moravel/moravel_pcom.h"
#include "vp/compositor/pelvar/pelvar_pcom.h"

namespace zyl {

// Follows EnablePCOMShaders and the family, not the setting of the filters; from Lussen on the
// result is the Moravel compositor.
Owned<PcomInterface> ChipFactory::CreatePcom(Device& device) const {
  if (UsesComputeCompositor(device)) return Make<MoravelPcom>();
  return Make<PelvarPcom>();
}

}  // namespace zyl
